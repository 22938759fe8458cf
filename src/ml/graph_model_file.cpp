/*
 * Turns a model folder into nodes linked by index. The work goes in passes: nodes are created and
 * their names mapped to positions, then input names become positions, then weight bytes are cut
 * from the shards into the Const nodes, and last the signature's inputs and outputs are matched to
 * nodes. The later passes rest on the name map, so nodes may not be reordered or dropped once it
 * is built. A misfit found on the way throws ModelError, and no partly filled model is returned.
 */
#include "ml/graph_model_file.h"

#include "ml/model_error.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>
#include <map>

namespace kiv::ml {
namespace {

QByteArray readWhole(const QString& path, const QString& what) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw ModelError(QStringLiteral("%1 cannot be read: %2").arg(what, file.errorString()));
    return file.readAll();
}

// Weight manifests say "float32" where node attributes say "DT_FLOAT"; mapping both to one DType
// lets attachWeights compare them. Other names give nullopt, and the caller decides whether that
// is an error.
std::optional<DType> dtypeNamed(const QString& name) {
    if (name == "float32" || name == "DT_FLOAT") return DType::float32;
    if (name == "int32" || name == "DT_INT32") return DType::int32;
    return std::nullopt;
}

// A whole number of model.json: a JSON number, or the decimal text that graph exports write for 64-bit
// values; absent is 0, as such exports leave out zeros. Anything else, a fraction or a number past the
// 64-bit range among them, is a load error.
std::int64_t integerOf(const QJsonValue& v) {
    if (v.isUndefined()) return 0;
    bool ok = false;
    qint64 n = 0;
    // Text must be a decimal number in full: "12a", an empty text or a value past 64 bits leaves
    // ok false. Null, true and false match neither branch and fail the same way.
    if (v.isString()) {
        n = v.toString().toLongLong(&ok);
    } else if (v.isDouble()) {
        // toInteger gives its fallback for what no qint64 holds: two fallbacks tell that apart from a real 0.
        n = v.toInteger(0);
        // For 2.5 the two calls give 0 and 1, so ok is false; for a real 0 both give 0.
        ok = n == v.toInteger(1);
    }
    if (!ok) {
        const QByteArray json = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        throw ModelError(QStringLiteral("model.json: %1 is not a whole number").arg(QString::fromUtf8(json.mid(1, json.size() - 2))));
    }
    return n;
}

Shape shapeOf(const QJsonObject& tensorShape) {
    Shape shape;
    for (const QJsonValue dim : tensorShape.value("dim").toArray()) shape.push_back(integerOf(dim.toObject().value("size")));
    return shape;
}

// The number of values a weight's shape holds. Each dimension is at most 2^31, but their product can pass
// any size, so it is checked before it becomes a count; a zero dimension makes an empty weight.
std::int64_t weightCount(const QString& name, const Shape& shape) {
    // Four bytes a value make at most 2^62 bytes, which a signed 64-bit size still holds.
    constexpr std::int64_t largestCount = std::int64_t(1) << 60;
    for (const std::int64_t d : shape)
        if (d < 0 || d > (std::int64_t(1) << 31))
            throw ModelError(QStringLiteral("node \"%1\": weight dimension %2 is invalid").arg(name).arg(d));
    // This has to come before the loop below, which divides by each dimension.
    if (std::find(shape.begin(), shape.end(), 0) != shape.end()) return 0;
    std::int64_t count = 1;
    for (const std::int64_t d : shape) {
        // Dividing first keeps the product from overflowing: for three dimensions of 2^30 the
        // count reaches 2^60 after two, and 2^60 > 2^60 / 2^30 stops the third. An empty shape
        // skips the loop and counts one value, a scalar.
        if (count > largestCount / d)
            throw ModelError(QStringLiteral("node \"%1\": the weight shape holds more values than any shard").arg(name));
        count *= d;
    }
    return count;
}

// Keys absent from the JSON leave their fields empty, which is how GraphNode's readers tell a
// missing attribute or another kind from a real 0 or an empty text.
Attribute attributeOf(const QJsonObject& json) {
    Attribute a;
    if (json.contains("i")) a.integer = integerOf(json.value("i"));
    if (json.contains("f")) a.real = json.value("f").toDouble();
    if (json.contains("b")) a.flag = json.value("b").toBool();
    if (json.contains("s")) a.text = QByteArray::fromBase64(json.value("s").toString().toLatin1()).toStdString();
    if (json.contains("type")) a.type = json.value("type").toString();
    if (json.contains("shape")) a.shape = shapeOf(json.value("shape").toObject());
    if (json.contains("list")) {
        const QJsonObject list = json.value("list").toObject();
        // Both lists are set even when one or both have no entries, so an empty list reads as an
        // empty list of either kind and not as a missing attribute.
        std::vector<std::int64_t> integers;
        for (const QJsonValue v : list.value("i").toArray()) integers.push_back(integerOf(v));
        std::vector<std::string> texts;
        for (const QJsonValue v : list.value("s").toArray())
            texts.push_back(QByteArray::fromBase64(v.toString().toLatin1()).toStdString());
        a.integers = std::move(integers);
        a.texts = std::move(texts);
    }
    return a;
}

QString nodeNameOf(const QString& reference) {
    const qsizetype colon = reference.lastIndexOf(':');
    return colon < 0 ? reference : reference.left(colon);
}

// A shard is named by a plain file name in the model's own folder; anything else is refused.
QString shardPath(const QString& folder, const QString& name) {
    if (name.isEmpty() || name.contains('/') || name.contains('\\') || name == "." || name == "..")
        throw ModelError(QStringLiteral("weight shard \"%1\" is not a file name in the model folder").arg(name));
    return folder + "/" + name;
}

// Within a group the shards are joined in their listed order and the weights are cut from the
// result one after another. Position comes from the order of the entries alone, so a weight may
// start in one shard and end in the next.
void attachWeights(const QString& folder, const QJsonArray& manifest, std::vector<GraphNode>& nodes,
                   const std::map<QString, int>& index) {
    for (const QJsonValue groupValue : manifest) {
        const QJsonObject group = groupValue.toObject();
        QByteArray bytes;
        for (const QJsonValue path : group.value("paths").toArray()) {
            const QString name = path.toString();
            bytes += readWhole(shardPath(folder, name), QStringLiteral("weight shard \"%1\"").arg(name));
        }
        // Byte offset of the next weight: after a float weight of shape [2, 3] it moves from 0 to
        // 24.
        qsizetype at = 0;
        for (const QJsonValue weightValue : group.value("weights").toArray()) {
            const QJsonObject weight = weightValue.toObject();
            const QString name = weight.value("name").toString();
            const auto found = index.find(name);
            if (found == index.end()) throw ModelError(QStringLiteral("weight \"%1\" belongs to no node").arg(name));
            GraphNode& node = nodes[std::size_t(found->second)];
            if (node.op != "Const") throw ModelError(QStringLiteral("node \"%1\" (%2) cannot hold weights").arg(name, node.op));
            if (weight.contains("quantization"))
                throw ModelError(QStringLiteral("node \"%1\": quantised weights are not supported").arg(name));
            const QString dtypeName = weight.value("dtype").toString();
            const auto dtype = dtypeNamed(dtypeName);
            if (!dtype) throw ModelError(QStringLiteral("node \"%1\": weight type %2 is not supported").arg(name, dtypeName));
            Shape shape;
            for (const QJsonValue d : weight.value("shape").toArray()) shape.push_back(integerOf(d));
            const std::int64_t count = weightCount(name, shape);
            // Both types that dtypeNamed knows take four bytes a value; a type of another width
            // would need its own factor here.
            const qsizetype size = qsizetype(count) * 4;
            if (at + size > bytes.size())
                throw ModelError(QStringLiteral("node \"%1\": the weight shards end %2 bytes short of its weights")
                                     .arg(name).arg(at + size - bytes.size()));
            // The types are compared as DType, so "DT_FLOAT" agrees with "float32". A declared
            // type that dtypeNamed does not know gives nullopt, which equals no weight type and is
            // refused.
            const Attribute* declaredType = node.attributes.contains("dtype") ? &node.attributes.at("dtype") : nullptr;
            if (declaredType && declaredType->type && dtypeNamed(*declaredType->type) != dtype)
                throw ModelError(QStringLiteral("node \"%1\": weights of type %2, the node declares %3").arg(name, dtypeName, *declaredType->type));
            // read() has put the declared shape here. An empty one is not compared, as it stands
            // for a missing shape as well as for a scalar.
            if (node.constant && !node.constant->shape.empty() && node.constant->shape != shape)
                throw ModelError(QStringLiteral("node \"%1\": the weights' shape differs from the node's").arg(name));
            // An empty weight has no storage to copy into: memcpy may not be given its null pointer.
            if (*dtype == DType::float32) {
                FloatStorage values(static_cast<std::size_t>(count));
                if (size > 0) std::memcpy(values.data(), bytes.constData() + at, std::size_t(size));
                node.constant = Tensor::ofFloats(shape, std::move(values));
            } else {
                std::vector<std::int32_t> values(static_cast<std::size_t>(count));
                if (size > 0) std::memcpy(values.data(), bytes.constData() + at, std::size_t(size));
                node.constant = Tensor::ofInts(shape, std::move(values));
            }
            node.attributes.erase("value");
            at += size;
        }
    }
}

// QJsonObject iterates in key order, so features are sorted by their signature key and not by
// their place in the file. GraphProgram::run matches its tensors to inputs by that position. The
// key itself is dropped: a feature takes its node's name.
std::vector<GraphModelFile::Feature> featuresOf(const QJsonObject& signature, const std::map<QString, int>& index) {
    std::vector<GraphModelFile::Feature> features;
    for (auto it = signature.begin(); it != signature.end(); ++it) {
        const QJsonObject info = it.value().toObject();
        const QString name = nodeNameOf(info.value("name").toString());
        const auto found = index.find(name);
        if (found == index.end()) throw ModelError(QStringLiteral("feature \"%1\" names no node").arg(name));
        features.push_back({name, found->second, shapeOf(info.value("tensorShape").toObject())});
    }
    return features;
}

}  // namespace

GraphModelFile GraphModelFile::read(const QString& folder) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(readWhole(folder + "/model.json", "model.json"), &parseError);
    if (document.isNull() || !document.isObject())
        throw ModelError(QStringLiteral("model.json is not a graph model: %1").arg(parseError.errorString()));
    const QJsonObject root = document.object();
    const QJsonArray nodeList = root.value("modelTopology").toObject().value("node").toArray();
    if (nodeList.isEmpty()) throw ModelError(QStringLiteral("model.json has no nodes"));

    GraphModelFile file;
    std::map<QString, int> index;
    for (const QJsonValue value : nodeList) {
        const QJsonObject json = value.toObject();
        GraphNode node;
        node.name = json.value("name").toString();
        node.op = json.value("op").toString();
        if (node.name.isEmpty() || index.contains(node.name))
            throw ModelError(QStringLiteral("node \"%1\" has no name or appears twice").arg(node.name));
        const QJsonObject attributes = json.value("attr").toObject();
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            node.attributes[it.key().toStdString()] = attributeOf(it.value().toObject());
        if (node.op == "Const") {
            const QJsonObject tensor = attributes.value("value").toObject().value("tensor").toObject();
            // Only the declared shape is known yet. A tensor with neither floats nor ints marks
            // the node as waiting for its weights, and float32 is a provisional type that
            // attachWeights replaces along with the rest.
            node.constant = Tensor{DType::float32, shapeOf(tensor.value("tensorShape").toObject()), {}, {}};
        }
        index[node.name] = int(file.nodes.size());
        file.nodes.push_back(std::move(node));
    }
    // Inputs are resolved once every node is known; control inputs ("^name") order nothing here.
    for (qsizetype n = 0; n < nodeList.size(); ++n) {
        GraphNode& node = file.nodes[std::size_t(n)];
        for (const QJsonValue input : nodeList[n].toObject().value("input").toArray()) {
            const QString reference = input.toString();
            if (reference.startsWith('^')) continue;
            const qsizetype colon = reference.lastIndexOf(':');
            // A node has one value when the graph runs, so "split" and "split:0" are accepted and
            // "split:1" is refused.
            if (colon >= 0 && reference.mid(colon + 1) != "0")
                throw ModelError(QStringLiteral("node \"%1\" (%2): input \"%3\" is not a first output").arg(node.name, node.op, reference));
            const auto found = index.find(nodeNameOf(reference));
            if (found == index.end())
                throw ModelError(QStringLiteral("node \"%1\" (%2): input \"%3\" names no node").arg(node.name, node.op, reference));
            // A node may name one that comes later in the list; cycles are left for
            // GraphProgram::stepsFor to find.
            node.inputs.push_back(found->second);
        }
    }
    attachWeights(folder, root.value("weightsManifest").toArray(), file.nodes, index);
    for (const GraphNode& node : file.nodes)
        if (node.op == "Const" && !node.constant->floats && !node.constant->ints)
            throw ModelError(QStringLiteral("node \"%1\" (Const) has no weights").arg(node.name));

    const QJsonObject signature = root.value("signature").toObject();
    file.inputs = featuresOf(signature.value("inputs").toObject(), index);
    file.outputs = featuresOf(signature.value("outputs").toObject(), index);
    // Without inputs in the signature, the placeholders become the inputs in node order, with an
    // empty shape that the next loop fills in where the node declares one.
    if (file.inputs.empty())
        for (std::size_t n = 0; n < file.nodes.size(); ++n)
            if (file.nodes[n].op == "Placeholder") file.inputs.push_back({file.nodes[n].name, int(n), {}});
    for (GraphModelFile::Feature& input : file.inputs) {
        const GraphNode& node = file.nodes[std::size_t(input.node)];
        if (node.op != "Placeholder") throw ModelError(QStringLiteral("input \"%1\" is not a placeholder").arg(input.name));
        // The signature's shape wins and the node's own is a fallback. If neither gives one it
        // stays empty, and GraphProgram then makes no trial run.
        if (input.shape.empty() && node.attributes.contains("shape") && node.attributes.at("shape").shape)
            input.shape = *node.attributes.at("shape").shape;
        const Attribute* type = node.attributes.contains("dtype") ? &node.attributes.at("dtype") : nullptr;
        if (type && type->type && dtypeNamed(*type->type) != DType::float32)
            throw ModelError(QStringLiteral("input \"%1\": only float32 inputs are supported").arg(input.name));
    }
    if (file.outputs.empty()) throw ModelError(QStringLiteral("model.json names no outputs"));
    return file;
}

}  // namespace kiv::ml
