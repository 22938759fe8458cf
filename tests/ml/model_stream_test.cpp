// A model fed its frames piece by piece gives the frames of one prediction of the whole input: the real
// chord model, and a small graph of dilated convolutions with residual connections, in pieces of every
// size from one frame up; graphs whose frames mix cannot stream; misuse is an error.
#include "analysis/chord_analysis.h"
#include "ml/model.h"
#include "ml/model_error.h"
#include "support/graph_model_writer.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kiv {
namespace {

using test::GraphModelWriter;

// The copy runs by the length of values, not by the shape, so values must hold exactly as many
// floats as the shape multiplies out to: {1, 84, 300} takes 25200.
ml::MultiArray arrayOf(const std::vector<std::int64_t>& shape, const std::vector<float>& values) {
    ml::MultiArray array(shape, ml::MultiArrayDataType::float32);
    std::copy(values.begin(), values.end(), array.float32Data());
    return array;
}

// The input's frames [from, to) along axis, in the input's layout (rank 3 or 4, one batch).
ml::MultiArray framesOf(const ml::MultiArray& input, int axis, std::int64_t from, std::int64_t to) {
    // The part keeps every dimension but the one along axis. With from equal to to that dimension
    // is 0 and nothing is copied, which is how streamed() makes its piece without frames.
    std::vector<std::int64_t> shape = input.shape();
    shape[std::size_t(axis)] = to - from;
    ml::MultiArray part(shape, ml::MultiArrayDataType::float32);
    std::int64_t inner = 1, outer = 1;
    for (std::size_t d = std::size_t(axis) + 1; d < shape.size(); ++d) inner *= shape[d];
    for (std::size_t d = 0; d < std::size_t(axis); ++d) outer *= shape[d];
    const std::int64_t frames = input.shape()[std::size_t(axis)];
    // Each outer block holds all frames of the input, so the source steps by frames and the target
    // by the part's own length. For {1, 84, 300} along axis 2, outer is 84 and inner 1: frames 5
    // to 10 copy five floats from o * 300 + 5 to o * 5. For {1, 23, 3} along axis 1, outer is 1
    // and inner 3, and one run covers the piece.
    for (std::int64_t o = 0; o < outer; ++o)
        std::copy_n(input.float32Data() + (o * frames + from) * inner, (to - from) * inner, part.float32Data() + o * (to - from) * inner);
    return part;
}

// The output frames of a stream fed pieces of the given size, joined (frames on axis 1 of the output).
std::vector<float> streamed(const ml::Model& model, const QString& output, const ml::MultiArray& input, int axis, std::int64_t piece) {
    std::optional<ml::ModelStream> stream = model.stream(output);
    // An ASSERT macro needs a function returning void, so a missing stream is reported by an
    // exception, which fails the calling test.
    if (!stream) throw std::runtime_error("the model does not stream");
    std::vector<float> joined;
    // Appending is enough to join the pieces because, with one batch, the frames are the outermost
    // axis that varies; on a later axis the pieces would have to be interleaved.
    const auto add = [&joined](const ml::MultiArray& frames) {
        joined.insert(joined.end(), frames.float32Data(), frames.float32Data() + frames.count());
    };
    const std::int64_t frames = input.shape()[std::size_t(axis)];
    // The last piece is cut to what is left: 23 frames by 7 go in as 7, 7, 7 and 2. A piece must
    // be at least 1, or the loop would not advance.
    for (std::int64_t at = 0; at < frames; at += piece) {
        add(stream->push(framesOf(input, axis, at, std::min(frames, at + piece))));
        // A piece without frames changes nothing.
        if (at == 0) add(stream->push(framesOf(input, axis, at, at)));
    }
    // A convolution that reads later frames can't give its last outputs until it knows that the
    // input has ended. finish() hands those over, and without them joined would be shorter than
    // the whole prediction.
    add(stream->finish());
    return joined;
}

std::vector<float> predicted(const ml::Model& model, const QString& inputName, const QString& output, const ml::MultiArray& input) {
    // The reference the streams are measured against: the same input in a single prediction, with
    // its floats copied into a vector of their own.
    const ml::FeatureProvider result = model.prediction(ml::FeatureProvider({{inputName, ml::FeatureValue(input)}}));
    const ml::MultiArray& values = *result.featureValue(output)->multiArrayValue();
    return {values.float32Data(), values.float32Data() + values.count()};
}

void expectClose(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance) {
    // The lengths come first because the loop indexes both vectors by actual's size. A failed
    // ASSERT leaves only this function, so the caller goes on to its next piece size; the index
    // printed with a mismatch leads back to the frame.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) ASSERT_NEAR(actual[i], expected[i], tolerance) << i;
}

TEST(ModelStream, TheChordModelInPiecesGivesTheScoresOfOnePrediction) {
    const std::shared_ptr<const ml::Model> model = ChordAnalysis::loadChordModel();
    const std::int64_t frames = 300;
    std::vector<float> spectrum(std::size_t(84 * frames));
    // A fixed formula, so each run sees the same input. The absolute value is at most 46, which
    // keeps the logarithm between 0 and about 3.9.
    for (std::size_t i = 0; i < spectrum.size(); ++i) spectrum[i] = std::log1p(std::fabs(std::sin(float(i) * 0.013f) * 40.0f + float(i % 7)));
    const ml::MultiArray input = arrayOf({1, 84, frames}, spectrum);
    const std::vector<float> whole = predicted(*model, "spectrum", "chords", input);
    ASSERT_EQ(whole.size(), std::size_t(84 * frames));
    // Scores reach tens; the pieces differ from the whole by rounding only.
    for (const std::int64_t piece : {std::int64_t(1), std::int64_t(5), std::int64_t(64), std::int64_t(129), frames}) {
        SCOPED_TRACE(piece);
        // The frames are on axis 2 of this input, behind the 84 values, so every piece is gathered
        // from 84 separate runs. Pieces of 129 leave a last one of 42.
        expectClose(streamed(*model, "chords", input, 2, piece), whole, 2e-4f);
    }
}

QJsonObject convolutionAttributes(const char* padding, std::int64_t dilation, std::int64_t stride = 1) {
    // In NHWC order the second entry is the rows, so stride and dilation act down the frames,
    // which these graphs keep on that axis. num_args counts the inputs after the filter, here the
    // bias alone.
    return {{"strides", GraphModelWriter::ints({1, stride, 1, 1})},
            {"dilations", GraphModelWriter::ints({1, dilation, 1, 1})},
            {"padding", GraphModelWriter::text(padding)},
            {"data_format", GraphModelWriter::text("NHWC")},
            {"fused_ops", GraphModelWriter::texts({"BiasAdd", "Relu"})},
            {"num_args", GraphModelWriter::integer(1)}};
}

std::vector<float> weights(std::size_t count, float scale) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = std::cos(float(i) * 0.37f) * scale;
    return values;
}

// y: a 1 × 1 convolution of value regrouped by Reshape (first), Transpose (perm) and Reshape (last),
// into two outputs from `channels` channels.
void regroupedConvolution(GraphModelWriter& w, const QString& value, const std::vector<std::int32_t>& first,
                          const std::vector<std::int32_t>& perm, const std::vector<std::int32_t>& last, std::int64_t channels) {
    // The node names are fixed, so a graph can take this only once and must not use these names
    // itself. The caller still has to declare y as the output.
    w.ints("first", {std::int64_t(first.size())}, first);
    w.ints("perm", {std::int64_t(perm.size())}, perm);
    w.ints("last", {std::int64_t(last.size())}, last);
    // The filter is one row by one column, so each output row depends on one row of the regrouped
    // value; whether frames mix is decided by the regrouping alone. channels must equal the last
    // entry of last.
    w.floats("f", {1, 1, channels, 2}, weights(std::size_t(2 * channels), 0.5f));
    w.floats("b", {2}, {0.1f, -0.1f});
    w.op("blocks", "Reshape", {value, "first"});
    w.op("turned", "Transpose", {"blocks", "perm"});
    w.op("regrouped", "Reshape", {"turned", "last"});
    w.op("y", "_FusedConv2D", {"regrouped", "f", "b"}, convolutionAttributes("VALID", 1));
}

// Frames [1, frames, 3] → [1, frames, 1, 3] → convolutions down the frames: c1 (dilation 1) plus its
// input; c2 (dilation 4) of that plus the first input, so the addition waits for c2's frames; c4
// (dilation 1) of the same value as c2, which both read around their own; the difference of c4 and that
// sum, whose terms come at different frames; a 1 × 1 convolution and a Sub of a constant → [1, frames, 2].
GraphModelWriter dilatedModel() {
    GraphModelWriter w;
    // The -1 leaves the number of frames open; it is the axis a stream is cut along.
    w.placeholder("x", {1, -1, 3});
    w.ints("axis", {}, {2});
    w.floats("f1", {3, 1, 3, 3}, weights(27, 0.4f));
    w.floats("b1", {3}, {0.1f, -0.2f, 0.05f});
    w.floats("f2", {3, 1, 3, 3}, weights(27, -0.3f));
    w.floats("b2", {3}, {0.0f, 0.3f, -0.1f});
    w.floats("f3", {1, 1, 3, 2}, weights(6, 0.8f));
    w.floats("f4", {3, 1, 3, 3}, weights(27, 0.2f));
    w.floats("b4", {3}, {0.05f, 0.0f, -0.05f});
    w.floats("b3", {2}, {0.2f, 0.1f});
    w.floats("shift", {2}, {1.0f, -1.0f});
    w.ints("shape", {3}, {1, -1, 2});
    // Inserting an axis at 2 gives the convolution a single column, so filters of three rows and
    // one column read along the frames only.
    w.op("expanded", "ExpandDims", {"x", "axis"});
    w.op("c1", "_FusedConv2D", {"expanded", "f1", "b1"}, convolutionAttributes("SAME", 1));
    w.op("r1", "AddV2", {"expanded", "c1"});
    // With dilation 4, frame t reads r1 at t - 4, t and t + 4, and r1 itself reads one frame
    // further through c1. An output frame therefore needs the input up to t + 5 by this path, but
    // only up to t + 2 through c4.
    w.op("c2", "_FusedConv2D", {"r1", "f2", "b2"}, convolutionAttributes("SAME", 4));
    w.op("r2", "AddV2", {"c2", "expanded"});
    w.op("c4", "_FusedConv2D", {"r1", "f4", "b4"}, convolutionAttributes("SAME", 1));
    // The terms must be paired by frame, not by arrival: c4 can be ready three input frames before
    // r2, so its frames have to be kept until r2 catches up.
    w.op("difference", "Sub", {"c4", "r2"});
    w.op("c3", "_FusedConv2D", {"difference", "f3", "b3"}, convolutionAttributes("VALID", 1));
    w.op("shifted", "Sub", {"c3", "shift"});
    w.op("y", "Reshape", {"shifted", "shape"});
    w.output("y");
    return w;
}

TEST(ModelStream, DilatedConvolutionsInPiecesOfAnySize) {
    test::ScratchDir dir;
    dilatedModel().write(dir.path());
    const auto model = ml::Model::load(dir.path());
    // With 1 or 4 frames, the neighbours c2 reads four frames away all fall outside the input and
    // are padding; 23 frames also have some in the middle whose whole reach lies inside.
    for (const std::int64_t frames : {std::int64_t(1), std::int64_t(4), std::int64_t(23)}) {
        SCOPED_TRACE(frames);
        std::vector<float> x(std::size_t(3 * frames));
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(float(i) * 0.9f) * 1.5f;
        const ml::MultiArray input = arrayOf({1, frames, 3}, x);
        const std::vector<float> whole = predicted(*model, "x", "y", input);
        for (const std::int64_t piece : {std::int64_t(1), std::int64_t(2), std::int64_t(7), frames}) {
            SCOPED_TRACE(piece);
            expectClose(streamed(*model, "y", input, 1, piece), whole, 1e-5f);
        }
    }
}

// A 1 × 1 convolution of each frame's values regrouped ([1, frames, 4, 2] → [frames, 2, 4] → [1, frames,
// 1, 8]): the regrouping keeps frames apart, so it streams.
TEST(ModelStream, ARegroupingWithinEachFrameStreams) {
    GraphModelWriter w;
    w.placeholder("x", {1, -1, 4, 2});
    // Each frame's 4 by 2 values become 2 by 4 and then one row of 8, so values 0 to 7 of a frame
    // arrive in the order 0, 2, 4, 6, 1, 3, 5, 7. The frame count stays the leading dimension
    // until the last step.
    regroupedConvolution(w, "x", {-1, 4, 2}, {0, 2, 1}, {1, -1, 1, 8}, 8);
    w.output("y");
    test::ScratchDir dir;
    w.write(dir.path());
    const auto model = ml::Model::load(dir.path());
    const std::int64_t frames = 9;
    std::vector<float> x(std::size_t(8 * frames));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(float(i) * 0.7f);
    const ml::MultiArray input = arrayOf({1, frames, 4, 2}, x);
    const std::vector<float> whole = predicted(*model, "x", "y", input);
    for (const std::int64_t piece : {std::int64_t(1), std::int64_t(4), frames}) {
        SCOPED_TRACE(piece);
        expectClose(streamed(*model, "y", input, 1, piece), whole, 1e-6f);
    }
}

TEST(ModelStream, GraphsWhoseFramesMixDoNotStream) {
    struct Case {
        const char* story;
        std::vector<std::int64_t> shape;
        // The shape of the placeholder x; build adds the nodes that read x, the last of them named
        // y.
        std::function<void(GraphModelWriter&)> build;
    };
    const Case cases[] = {
        {"a sum over the frames", {1, -1, 3},
         [](GraphModelWriter& w) {
             w.ints("axes", {1}, {1});
             // One row stands for all frames, so no value of it is final before the last frame is
             // known.
             w.op("y", "Sum", {"x", "axes"}, {{"keep_dims", QJsonObject{{"b", true}}}});
         }},
        {"a stride down the frames", {1, -1, 3},
         [](GraphModelWriter& w) {
             w.ints("axis", {}, {2});
             w.floats("f", {3, 1, 3, 3}, weights(27, 0.4f));
             w.floats("b", {3}, {0, 0, 0});
             w.op("expanded", "ExpandDims", {"x", "axis"});
             // Stride 2 gives one output row for two frames, 9 becoming 5, so outputs no longer
             // match inputs one to one.
             w.op("y", "_FusedConv2D", {"expanded", "f", "b"}, convolutionAttributes("SAME", 1, 2));
         }},
        {"frames across the convolution's rows", {1, 1, -1, 3},
         [](GraphModelWriter& w) {
             w.floats("f", {1, 3, 3, 3}, weights(27, 0.4f));
             w.floats("b", {3}, {0, 0, 0});
             // The open axis is the columns here, and the filter is one row by three columns.
             w.op("y", "_FusedConv2D", {"x", "f", "b"}, convolutionAttributes("SAME", 1));
         }},
        {"two open axes", {1, -1, -1}, [](GraphModelWriter& w) { w.op("y", "Identity", {"x"}); }},
        {"a regrouping of frames that lie behind another axis", {1, -1, 4, 2},
         [](GraphModelWriter& w) {
             w.ints("across", {4}, {2, 1, 0, 3});
             w.op("behind", "Transpose", {"x", "across"});
             // The transpose puts the axis of 4 in front, so the blocks run through all frames of
             // its first entry before the second. A row of 8 takes four blocks in turn: row 0
             // holds frames 0 to 3 of the first entry, not one frame's values.
             regroupedConvolution(w, "behind", {-1, 1, 2}, {0, 1, 2}, {1, -1, 1, 8}, 8);
         }},
        {"a regrouping that deals out frames", {1, -1, 4, 2},
         [](GraphModelWriter& w) { regroupedConvolution(w, "x", {-1, 4, 2}, {1, 0, 2}, {1, -1, 4, 2}, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        GraphModelWriter w;
        w.placeholder("x", c.shape);
        c.build(w);
        w.output("y");
        test::ScratchDir dir;
        w.write(dir.path());
        // Such a graph still loads and stream() returns an empty optional; an exception from
        // either would fail the test.
        EXPECT_FALSE(ml::Model::load(dir.path())->stream("y").has_value());
    }
}

TEST(ModelStream, MisuseIsAnError) {
    test::ScratchDir dir;
    dilatedModel().write(dir.path());
    const auto model = ml::Model::load(dir.path());
    // An output the graph doesn't have throws, unlike a graph that can't stream, which gives an
    // empty optional.
    EXPECT_THROW(model->stream("z"), ml::ModelError);

    std::optional<ml::ModelStream> stream = model->stream("y");
    ASSERT_TRUE(stream.has_value());
    // Four values a frame where the model takes three, then two batches where it takes one. Both
    // are refused without feeding the stream, as the empty result of finish() below shows.
    EXPECT_THROW(stream->push(arrayOf({1, 2, 4}, std::vector<float>(8, 1.0f))), ml::ModelError);
    EXPECT_THROW(stream->push(arrayOf({2, 2, 3}, std::vector<float>(12, 1.0f))), ml::ModelError);
    // Nothing fed: nothing out.
    EXPECT_EQ(stream->finish().shape(), (std::vector<std::int64_t>{1, 0, 2}));
    // This piece has the right shape, so only the finished stream can be the reason for the error.
    EXPECT_THROW(stream->push(arrayOf({1, 2, 3}, std::vector<float>(6, 1.0f))), ml::ModelError);
    EXPECT_THROW(stream->finish(), ml::ModelError);
}

}  // namespace
}  // namespace kiv
