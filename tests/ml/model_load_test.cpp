#include "diagnostics/capture_error.h"
#include "graph_model_writer.h"
#include "platform/ml/bundled_model.h"
#include "platform/ml/model.h"
#include "platform/ml/model_error.h"
#include "support/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kiv {
namespace {

using test::GraphModelWriter;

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
    QJsonObject spoiled = wrongType.weights_.last().toObject();
    spoiled["dtype"] = "float32";  // the node says int32
    wrongType.weights_.replace(wrongType.weights_.size() - 1, spoiled);
    GraphModelWriter wrongShape = scaleModel();
    wrongShape.floats("other", {3}, {1, 2, 3});
    wrongShape.op("bad", "AddV2", {"x", "other"});
    wrongShape.output("bad");
    GraphModelWriter wrongInputs = scaleModel();
    wrongInputs.op("lonely", "Transpose", {"x"});
    wrongInputs.output("lonely");
    GraphModelWriter missingInput = scaleModel();
    missingInput.op("dangling", "Neg", {"nowhere"});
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
    secret.write(QByteArray(16, '\0'));
    secret.close();
    EXPECT_TRUE(loadError(dir.file("model")).contains("not a file name in the model folder"));
}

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
    EXPECT_THROW(model.load(), ml::ModelError);  // nothing there yet
    scaleModel().write(dir.file("Scale.mlmodelc"));
    const auto first = model.load();
    EXPECT_EQ(model.load(), first);
    EXPECT_EQ(lookups, 1);
}

}  // namespace
}  // namespace kiv
