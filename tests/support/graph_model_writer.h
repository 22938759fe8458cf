/*
 * Collects graph nodes, signature entries and weight bytes in memory, then writes them out as a
 * model.json and a binary shard. The manifest holds no byte offsets, so weights are found by order
 * and size alone: entries in weights_ and bytes in shard_ must be added in step. The static
 * helpers build the tagged attribute values that op takes.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace kiv::test {

// Writes small graph models (model.json and one weight shard) for the runtime's tests.
class GraphModelWriter final {
public:
    // Adds both a graph node and a signature input; ":0" names the node's first output tensor.
    void placeholder(const QString& name, const std::vector<std::int64_t>& shape) {
        nodes_.append(QJsonObject{{"name", name}, {"op", "Placeholder"},
                                  {"attr", QJsonObject{{"dtype", QJsonObject{{"type", "DT_FLOAT"}}}, {"shape", QJsonObject{{"shape", shapeJson(shape)}}}}}});
        inputs_[name] = QJsonObject{{"name", name + ":0"}, {"dtype", "DT_FLOAT"}, {"tensorShape", shapeJson(shape)}};
    }
    // Values must match the shape's product: {2, 3} takes 6 floats, 24 bytes. Another count would
    // shift the bytes of every later weight.
    void floats(const QString& name, const std::vector<std::int64_t>& shape, const std::vector<float>& values) {
        constant(name, shape, "float32", "DT_FLOAT");
        shard_.append(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * 4));
    }
    // Adds a weight, unlike the static overload below, which only builds an attribute value.
    void ints(const QString& name, const std::vector<std::int64_t>& shape, const std::vector<std::int32_t>& values) {
        constant(name, shape, "int32", "DT_INT32");
        shard_.append(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * 4));
    }
    // Inputs are node names in the operation's argument order; they are written as given, without
    // a check that such nodes exist.
    void op(const QString& name, const QString& op, const QStringList& inputs, const QJsonObject& attributes = {}) {
        nodes_.append(QJsonObject{{"name", name}, {"op", op}, {"input", QJsonArray::fromStringList(inputs)}, {"attr", attributes}});
    }
    void output(const QString& name) { outputs_[name] = QJsonObject{{"name", name + ":0"}, {"dtype", "DT_FLOAT"}}; }

    // Writes model.json and the shard (cut to shardBytes when given) into folder.
    void write(const QString& folder, qsizetype shardBytes = -1, const QString& shardName = "group1-shard1of1.bin") const {
        // A negative shardBytes writes the whole shard and 0 an empty one; the manifest still
        // lists the weights in full, so a cut shard ends too early for them.
        QDir().mkpath(folder);
        const QJsonObject root{
            {"format", "graph-model"},
            {"modelTopology", QJsonObject{{"node", nodes_}}},
            {"signature", QJsonObject{{"inputs", inputs_}, {"outputs", outputs_}}},
            {"weightsManifest", QJsonArray{QJsonObject{{"paths", QJsonArray{shardName}}, {"weights", weights_}}}}};
        QFile json(folder + "/model.json");
        json.open(QIODevice::WriteOnly);
        json.write(QJsonDocument(root).toJson());
        // The file name is fixed, while shardName goes only into the manifest: another name there
        // yields a model whose shard can't be found.
        QFile shard(folder + "/group1-shard1of1.bin");
        shard.open(QIODevice::WriteOnly);
        shard.write(shardBytes < 0 ? shard_ : shard_.left(shardBytes));
    }

    static QJsonObject ints(const std::vector<std::int64_t>& values) {
        QJsonArray list;
        // 64-bit integers are decimal strings in protobuf's JSON form, so {1, 2} becomes {"list":
        // {"i": ["1", "2"]}}.
        for (const std::int64_t v : values) list.append(QString::number(v));
        return QJsonObject{{"list", QJsonObject{{"i", list}}}};
    }
    static QJsonObject integer(std::int64_t v) { return QJsonObject{{"i", QString::number(v)}}; }
    // Byte strings are base64 in that form: "SAME" becomes "U0FNRQ==".
    static QJsonObject text(const QByteArray& v) { return QJsonObject{{"s", QString::fromLatin1(v.toBase64())}}; }
    static QJsonObject texts(const QList<QByteArray>& values) {
        QJsonArray list;
        for (const QByteArray& v : values) list.append(QString::fromLatin1(v.toBase64()));
        return QJsonObject{{"list", QJsonObject{{"s", list}}}};
    }

    // A change here reaches the manifest alone; the Const node and the shard's bytes stay as they
    // were.
    QJsonArray weights_;  // open for tests that spoil an entry

private:
    // {2, 3} gives two dim entries with sizes "2" and "3"; an empty shape gives an empty list,
    // which means a scalar.
    static QJsonObject shapeJson(const std::vector<std::int64_t>& shape) {
        QJsonArray dims;
        for (const std::int64_t d : shape) dims.append(QJsonObject{{"size", QString::number(d)}});
        return QJsonObject{{"dim", dims}};
    }
    // Describes a weight twice under one name: in the manifest, with plain numbers as its shape,
    // and as a Const node whose tensor carries no data. The caller must append the bytes before
    // adding another weight.
    void constant(const QString& name, const std::vector<std::int64_t>& shape, const QString& dtype, const QString& type) {
        QJsonArray dims;
        for (const std::int64_t d : shape) dims.append(qint64(d));
        weights_.append(QJsonObject{{"name", name}, {"shape", dims}, {"dtype", dtype}});
        nodes_.append(QJsonObject{{"name", name}, {"op", "Const"},
                                  {"attr", QJsonObject{{"dtype", QJsonObject{{"type", type}}},
                                                       {"value", QJsonObject{{"tensor", QJsonObject{{"dtype", type}, {"tensorShape", shapeJson(shape)}}}}}}}});
    }

    QJsonArray nodes_;
    QJsonObject inputs_;
    QJsonObject outputs_;
    // The weights' raw bytes end to end, in the host's byte order and without padding.
    QByteArray shard_;
};

}  // namespace kiv::test
