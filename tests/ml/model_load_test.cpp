/*
 * Writes small graph models to scratch folders, spoils one thing in each, and checks that loading
 * fails with a ModelError whose text names the node or file at fault. scaleModel() is the sound
 * starting point: tests add a bad node or replace a weight entry before write(), and loadError()
 * turns the outcome into text. The GraphModelFile tests call the file reader directly, without
 * building a runnable model. The BundledModel tests cover the layer above, which finds its folder
 * through a lookup callback and hands out the model it loaded.
 */
#include "diagnostics/capture_error.h"
#include "ml/bundled_model.h"
#include "ml/graph_model_file.h"
#include "ml/model.h"
#include "ml/model_error.h"
#include "support/graph_model_writer.h"
#include "support/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kiv {
namespace {

using test::GraphModelWriter;

// Computes y = x × [1, 2, 3, 4]. Its one weight, scale, is four float32 values, or 16 bytes of
// shard, and the byte counts expected further down rest on that size.
GraphModelWriter scaleModel() {
    GraphModelWriter w;
    w.placeholder("x", {1, 4});
    w.floats("scale", {4}, {1, 2, 3, 4});
    w.op("scaled", "Mul", {"x", "scale"});
    w.op("y", "Identity", {"scaled"});
    w.output("y");
    return w;
}

// The load error, which must name what went wrong; empty when the load succeeded.
QString loadError(const QString& folder) {
    // Only a ModelError becomes text. Any other exception leaves this helper and fails the calling
    // test, so a load that breaks in some other way cannot pass for a proper load error.
    try {
        ml::Model::load(folder);
        return {};
    } catch (const ml::ModelError& error) {
        return error.description();
    }
}

TEST(ModelLoad, AGoodModelLoads) {
    test::ScratchDir dir;
    scaleModel().write(dir.path());
    EXPECT_EQ(loadError(dir.path()), QString());
}

TEST(ModelLoad, ErrorsNameWhatIsWrong) {
    struct Case {
        const char* story;
        GraphModelWriter model;
        qsizetype shardBytes;
        const char* mentions;
    };
    GraphModelWriter unknownOp = scaleModel();
    unknownOp.op("odd", "Erf", {"x"});
    unknownOp.output("odd");
    GraphModelWriter wrongType = scaleModel();
    wrongType.ints("count", {1}, {4});
    // QJsonArray hands out values, not references, so the entry is changed as a copy and put back
    // with replace(). It is the last entry because ints() was the last weight added. An int32 and
    // a float32 both take 4 bytes, so the shard length still fits and only the type disagrees.
    QJsonObject spoiled = wrongType.weights_.last().toObject();
    spoiled["dtype"] = "float32";  // the node says int32
    wrongType.weights_.replace(wrongType.weights_.size() - 1, spoiled);
    GraphModelWriter wrongShape = scaleModel();
    wrongShape.floats("other", {3}, {1, 2, 3});
    // x is [1, 4] and other is [3]: the last axes are 4 and 3, and broadcasting needs them equal
    // or one of them 1.
    wrongShape.op("bad", "AddV2", {"x", "other"});
    wrongShape.output("bad");
    GraphModelWriter wrongInputs = scaleModel();
    // Transpose takes the permutation as a second input, which is left out here.
    wrongInputs.op("lonely", "Transpose", {"x"});
    wrongInputs.output("lonely");
    GraphModelWriter missingInput = scaleModel();
    // Unlike the other added nodes this one is not made an output; its input must be resolved and
    // refused all the same.
    missingInput.op("dangling", "Neg", {"nowhere"});
    // The short shard holds 10 of the 16 bytes that scale needs, hence 6 bytes short.
    const Case cases[] = {
        {"unknown operation", unknownOp, -1, "\"odd\" (Erf): unknown operation"},
        {"short shard", scaleModel(), 10, "\"scale\": the weight shards end 6 bytes short"},
        {"type differs from the node's", wrongType, -1, "\"count\""},
        {"shapes that do not broadcast", wrongShape, -1, "\"bad\" (AddV2): shapes cannot be broadcast"},
        {"too few inputs", wrongInputs, -1, "\"lonely\" (Transpose): 1 inputs do not fit"},
        {"input naming no node", missingInput, -1, "\"dangling\" (Neg): input \"nowhere\" names no node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        test::ScratchDir dir;
        c.model.write(dir.path(), c.shardBytes);
        EXPECT_TRUE(loadError(dir.path()).contains(QString::fromUtf8(c.mentions))) << loadError(dir.path()).toStdString();
    }
}

TEST(ModelLoad, MissingFilesAreLoadErrors) {
    // The order matters: first no folder, then a folder without model.json, then a full model with
    // its shard taken away. Writing the model earlier would spoil the second check.
    test::ScratchDir dir;
    EXPECT_TRUE(loadError(dir.file("absent")).contains("does not exist"));
    EXPECT_TRUE(loadError(dir.path()).contains("model.json"));
    scaleModel().write(dir.path());
    QFile::remove(dir.file("group1-shard1of1.bin"));
    EXPECT_TRUE(loadError(dir.path()).contains("group1-shard1of1.bin"));
}

// A shard is a file of the model's own folder; a path that climbs out of it is refused.
TEST(ModelLoad, ShardOutsideTheModelFolderIsRefused) {
    test::ScratchDir dir;
    scaleModel().write(dir.file("model"), -1, "../secret.bin");
    QFile secret(dir.file("secret.bin"));
    secret.open(QIODevice::WriteOnly);
    // The file exists and holds exactly the 16 bytes that scale needs, so a loader that followed
    // the path would succeed and the check below would fail.
    secret.write(QByteArray(16, '\0'));
    secret.close();
    EXPECT_TRUE(loadError(dir.file("model")).contains("not a file name in the model folder"));
}

// Weight shapes come from the file: a product past any shard or a number no integer holds is a load error,
// never a wrapped count or a std::length_error.
TEST(GraphModelFile, WeightShapesThatCannotBe) {
    struct Case {
        const char* story;
        QJsonArray shape;
        const char* mentions;
    };
    // The cast comes before the shift because 1 << 31 does not fit a 32-bit int.
    const qint64 big = qint64(1) << 31;
    // 65536 four times is 2^64, which wraps to 0 in 64 bits. [2^31, 4] is 2^33 values or
    // 34359738368 bytes; scale uses the first 16 of the 32 bytes written, leaving 16 for w, so
    // 34359738352 are missing. That case also shows that 2^31 itself passes as a dimension, while
    // 2^31 + 1 does not.
    const Case cases[] = {
        {"product wraps to 0", {65536, 65536, 65536, 65536}, "\"w\": the weight shape holds more values than any shard"},
        {"product past 2^63", {big, big, big}, "\"w\": the weight shape holds more values than any shard"},
        {"product past any allocation", {big, big}, "\"w\": the weight shape holds more values than any shard"},
        {"large but possible", {big, 4}, "\"w\": the weight shards end 34359738352 bytes short"},
        {"dimension past 2^31", {big + 1}, "\"w\": weight dimension 2147483649 is invalid"},
        {"negative dimension", {4, -1}, "\"w\": weight dimension -1 is invalid"},
        {"dimension no integer holds", {1e300}, "1e+300 is not a whole number"},
        {"fraction", {2.5}, "2.5 is not a whole number"},
        {"text", {"4x"}, "\"4x\" is not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        GraphModelWriter w = scaleModel();
        w.floats("w", {4}, {1, 2, 3, 4});
        QJsonObject spoiled = w.weights_.last().toObject();
        spoiled["shape"] = c.shape;
        w.weights_.replace(w.weights_.size() - 1, spoiled);
        test::ScratchDir dir;
        w.write(dir.path());
        try {
            ml::GraphModelFile::read(dir.path());
            ADD_FAILURE() << "read a weight of shape " << QJsonDocument(c.shape).toJson().toStdString();
        } catch (const ml::ModelError& error) {
            EXPECT_TRUE(error.description().contains(QString::fromUtf8(c.mentions))) << error.description().toStdString();
        }
    }
}

// A dimension of 0 is valid, unlike a negative one: the weight must still arrive as a constant,
// with a count of 0 and an empty value vector.
TEST(GraphModelFile, ZeroSizedWeightsAreEmpty) {
    GraphModelWriter w = scaleModel();
    w.floats("none", {0, 4}, {});
    w.ints("nothing", {3, 0}, {});
    test::ScratchDir dir;
    w.write(dir.path());
    const ml::GraphModelFile file = ml::GraphModelFile::read(dir.path());
    int empty = 0;
    for (const ml::GraphNode& node : file.nodes) {
        if (node.name != "none" && node.name != "nothing") continue;
        SCOPED_TRACE(node.name.toStdString());
        ASSERT_TRUE(node.constant.has_value());
        EXPECT_EQ(node.constant->count(), 0);
        // A constant keeps its values in floats or in ints, depending on its type, so the one that
        // is set is measured.
        EXPECT_EQ(node.constant->floats ? node.constant->floats->size() : node.constant->ints->size(), 0u);
        ++empty;
    }
    EXPECT_EQ(empty, 2);
}

// Uses the real note model with the second half of its shard cut off. The message must still begin
// with the node whose weight ran past the end.
TEST(ModelLoad, TruncatedNoteModelShard) {
    const QString source = ml::BundledModel::defaultLocation("BasicPitch").value_or(QString());
    ASSERT_FALSE(source.isEmpty());
    test::ScratchDir dir;
    ASSERT_TRUE(QFile::copy(source + "/model.json", dir.file("model.json")));
    QFile shard(source + "/group1-shard1of1.bin");
    ASSERT_TRUE(shard.open(QIODevice::ReadOnly));
    QFile cut(dir.file("group1-shard1of1.bin"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(shard.read(shard.size() / 2));
    cut.close();
    const QString error = loadError(dir.path());
    EXPECT_TRUE(error.contains("the weight shards end")) << error.toStdString();
    EXPECT_TRUE(error.startsWith("node \"")) << error.toStdString();
}

TEST(BundledModel, MissingResourceGivesTheBundleError) {
    // The lookup finds nothing, so load() throws a CaptureError naming the resource, not the
    // ModelError that a damaged folder gives.
    ml::BundledModel model("BasicPitch", [] { return std::optional<QString>(); });
    try {
        model.load();
        FAIL() << "loaded a missing model";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error, CaptureError("BasicPitch.mlmodelc is missing from the app bundle"));
        EXPECT_EQ(error.description(), "BasicPitch.mlmodelc is missing from the app bundle failed");
    }
}

TEST(BundledModel, LooksUpOnceLoadsOnceAndRetriesAFailedLoad) {
    test::ScratchDir dir;
    int lookups = 0;
    ml::BundledModel model("Scale", [&]() -> std::optional<QString> {
        ++lookups;
        return dir.file("Scale.mlmodelc");
    });
    // The lookup has already given a path here, but no folder exists at it. The failure must not
    // be remembered, while the path is: the next load succeeds once the model is written there,
    // and the lookup count stays at 1.
    EXPECT_THROW(model.load(), ml::ModelError);  // nothing there yet
    scaleModel().write(dir.file("Scale.mlmodelc"));
    const auto first = model.load();
    EXPECT_EQ(model.load(), first);
    EXPECT_EQ(lookups, 1);
}

}  // namespace
}  // namespace kiv
