/*
 * Builds small graphs with GraphModelWriter, loads them from a scratch folder and compares their
 * predictions with values worked out by plain loops or by hand. oneInput() wraps the numbers as a
 * named input, prediction() runs the graph, and outputOf() picks out the array to check. Several
 * graphs hold chains of nodes that can be run as one step, next to close variants that differ in
 * one respect, and both kinds must give the numbers of the steps done one by one. The last tests
 * check the array and feature containers on their own.
 */
#include "ml/model.h"
#include "ml/model_error.h"
#include "support/graph_model_writer.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv {
namespace {

using test::GraphModelWriter;

// The shape must have room for all the values: std::copy writes as many as it is given and does
// not look at the array's size.
ml::FeatureProvider oneInput(const QString& name, const std::vector<std::int64_t>& shape, const std::vector<float>& values) {
    ml::MultiArray array(shape, ml::MultiArrayDataType::float32);
    std::copy(values.begin(), values.end(), array.float32Data());
    return ml::FeatureProvider({{name, ml::FeatureValue(array)}});
}

// A missing output, or one that is no array, throws and so fails the test, which lets callers use
// the result without checking it.
ml::MultiArray outputOf(const ml::FeatureProvider& output, const QString& name) {
    const ml::FeatureValue* value = output.featureValue(name);
    if (!value || !value->multiArrayValue()) throw std::runtime_error("missing output");
    return *value->multiArrayValue();
}

// A one-dimensional convolution over time, as a chord model over spectrum frames has it:
// [1, frames, channels] -> ExpandDims -> Conv2D with a [1, k, in, out] filter, SAME -> bias, ReLU -> Squeeze.
GraphModelWriter conv1dModel(const std::vector<float>& filter, const std::vector<float>& bias) {
    // The frame count is left open as -1. ExpandDims at axis 1 makes [1, 1, frames, 2], an image
    // one row high, so the [1, 3, 2, 2] filter slides along the frames; Squeeze removes the same
    // axis again. num_args is 1 because one input, the bias, follows the value and the filter.
    GraphModelWriter w;
    w.placeholder("x", {1, -1, 2});
    w.ints("axis", {}, {1});
    w.floats("filter", {1, 3, 2, 2}, filter);
    w.floats("bias", {2}, bias);
    w.op("expanded", "ExpandDims", {"x", "axis"});
    w.op("conv", "_FusedConv2D", {"expanded", "filter", "bias"},
         {{"strides", GraphModelWriter::ints({1, 1, 1, 1})}, {"padding", GraphModelWriter::text("SAME")},
          {"data_format", GraphModelWriter::text("NHWC")}, {"fused_ops", GraphModelWriter::texts({"BiasAdd", "Relu"})},
          {"num_args", GraphModelWriter::integer(1)}});
    w.op("squeezed", "Squeeze", {"conv"}, {{"squeeze_dims", GraphModelWriter::ints({1})}});
    w.op("y", "Identity", {"squeezed"});
    w.output("y");
    return w;
}

TEST(ModelRuntime, OneDimensionalConvolutionOverAnyNumberOfFrames) {
    const std::vector<float> filter{0.5f, -1.0f, 0.25f, 2.0f, 1.0f, 0.0f, -0.5f, 1.5f, -2.0f, 0.75f, 0.1f, 0.2f};
    const std::vector<float> bias{0.1f, -0.3f};
    test::ScratchDir dir;
    conv1dModel(filter, bias).write(dir.path());
    const auto model = ml::Model::load(dir.path());
    EXPECT_EQ(model->inputNames(), QStringList{"x"});
    EXPECT_EQ(model->outputNames(), QStringList{"y"});
    // One loaded model serves all the lengths. With 1 frame only the middle tap reads data, with 2
    // each frame lacks one neighbour, and 5 and 9 also have inner frames where all three taps
    // count.
    for (const int frames : {1, 2, 5, 9}) {
        SCOPED_TRACE(frames);
        std::vector<float> x(std::size_t(frames) * 2);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(float(i) * 0.7f) * 2.0f;
        const ml::MultiArray y = outputOf(model->prediction(oneInput("x", {1, frames, 2}, x)), "y");
        ASSERT_EQ(y.shape(), (std::vector<std::int64_t>{1, frames, 2}));
        for (int t = 0; t < frames; ++t) {
            for (int o = 0; o < 2; ++o) {
                // The sum starts from the bias, and the ReLU is applied to the total when it is
                // compared. Clamping before the bias was added would give other numbers.
                float sum = bias[o];
                for (int k = 0; k < 3; ++k) {
                    const int at = t + k - 1;  // SAME: one frame of zeros each side
                    if (at < 0 || at >= frames) continue;
                    // The filter is laid out as [tap, input channel, output]: tap 2, channel 1,
                    // output 0 is at (2 × 2 + 1) × 2 + 0 = 10, the value 0.1.
                    for (int c = 0; c < 2; ++c) sum += x[std::size_t(at * 2 + c)] * filter[std::size_t((k * 2 + c) * 2 + o)];
                }
                EXPECT_NEAR(y.float32Data()[t * 2 + o], std::max(sum, 0.0f), 1e-5f) << "frame " << t << " output " << o;
            }
        }
    }
}

// Residual connections: a convolution plus the value it read (folded into the convolution by the
// runtime), plus a constant that broadcasts, and a convolution with a second reader that must stay as it is.
TEST(ModelRuntime, ResidualAdditionsOfConvolutions) {
    const std::vector<float> filter{0.5f, -1.0f, 0.25f, 2.0f, 1.0f, 0.0f, -0.5f, 1.5f, -2.0f, 0.75f, 0.1f, 0.2f};
    const std::vector<float> bias{0.1f, -0.3f};
    GraphModelWriter w;
    w.placeholder("x", {1, -1, 2});
    w.ints("axis", {}, {1});
    w.floats("filter", {1, 3, 2, 2}, filter);
    w.floats("bias", {2}, bias);
    w.floats("offsets", {2}, {10.0f, 20.0f});
    w.op("expanded", "ExpandDims", {"x", "axis"});
    // All three convolutions share input, filter and bias, so they compute the same numbers, and a
    // difference between the outputs can only come from how the addition after each is handled.
    const auto conv = [&](const QString& name) {
        w.op(name, "_FusedConv2D", {"expanded", "filter", "bias"},
             {{"strides", GraphModelWriter::ints({1, 1, 1, 1})}, {"padding", GraphModelWriter::text("SAME")},
              {"data_format", GraphModelWriter::text("NHWC")}, {"fused_ops", GraphModelWriter::texts({"BiasAdd", "Relu"})},
              {"num_args", GraphModelWriter::integer(1)}});
    };
    conv("conv"), conv("broadcastConv"), conv("sharedConv");
    // The convolution is the second operand here and the first in the two additions below, so both
    // operand orders are covered.
    w.op("residual", "AddV2", {"expanded", "conv"});
    // The two offsets are added by output channel, 10 to the first and 20 to the second, at every
    // frame; this addend does not have the convolution's shape.
    w.op("broadcast", "AddV2", {"broadcastConv", "offsets"});
    w.op("shared", "AddV2", {"sharedConv", "expanded"});
    // sharedConv is an output in its own right as well as an operand of shared. That second reader
    // needs the plain result, so the addition must not be written into it.
    for (const QString name : {"residual", "broadcast", "shared", "sharedConv"}) {
        w.op(name + "Squeezed", "Squeeze", {name}, {{"squeeze_dims", GraphModelWriter::ints({1})}});
        w.op(name + "Out", "Identity", {name + "Squeezed"});
        w.output(name + "Out");
    }
    test::ScratchDir dir;
    w.write(dir.path());
    const auto model = ml::Model::load(dir.path());
    const int frames = 7;
    std::vector<float> x(std::size_t(frames) * 2);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(float(i) * 0.7f) * 2.0f;
    const ml::FeatureProvider output = model->prediction(oneInput("x", {1, frames, 2}, x));
    for (int t = 0; t < frames; ++t)
        for (int o = 0; o < 2; ++o) {
            float sum = bias[std::size_t(o)];
            for (int k = 0; k < 3; ++k) {
                const int at = t + k - 1;
                if (at < 0 || at >= frames) continue;
                for (int c = 0; c < 2; ++c) sum += x[std::size_t(at * 2 + c)] * filter[std::size_t((k * 2 + c) * 2 + o)];
            }
            // The addition comes after the ReLU, so the sum may be negative where the input is.
            // Adding the input before the clamp would lose those values.
            const float convolved = std::max(sum, 0.0f), input = x[std::size_t(t * 2 + o)];
            const int i = t * 2 + o;
            EXPECT_NEAR(outputOf(output, "residualOut").float32Data()[i], convolved + input, 1e-5f) << i;
            EXPECT_NEAR(outputOf(output, "broadcastOut").float32Data()[i], convolved + (o == 0 ? 10.0f : 20.0f), 1e-5f) << i;
            EXPECT_NEAR(outputOf(output, "sharedOut").float32Data()[i], convolved + input, 1e-5f) << i;
            // Were the input folded into sharedConv, this value would be convolved + input, and
            // the check would fail wherever the input is not near 0.
            EXPECT_NEAR(outputOf(output, "sharedConvOut").float32Data()[i], convolved, 1e-5f) << i;
        }
}

// A convolution of a value joined to itself: across the row with a filter one wider than the row
// (around a circle), across the row with a narrower filter, and down the image; the runtime reads the
// value once where it can. Checked against plain loops over the joined value.
TEST(ModelRuntime, ConvolutionsOfAValueJoinedToItself) {
    struct Case {
        const char* name;
        int axis;
        std::int64_t kh, kw;
    };
    // Rows are 4 wide and 8 when joined. The 5-tap filter then gives 8 − 5 + 1 = 4 outputs, each
    // reading its own column twice and the others once; the 3-tap one gives 6. Axis −2 of four is
    // axis 2, so the second case also covers counting from the end. Joined downwards, 3 rows
    // become 6 and a filter 2 high gives 5.
    const Case cases[] = {{"circle", 2, 1, 5}, {"narrow", -2, 1, 3}, {"down", 1, 2, 3}};
    const std::int64_t h = 3, w = 4, c = 2, o = 3;
    GraphModelWriter writer;
    writer.placeholder("x", {1, h, w, c});
    for (const Case& k : cases) {
        const QString name = QString::fromLatin1(k.name);
        std::vector<float> filter(std::size_t(k.kh * k.kw * c * o));
        for (std::size_t i = 0; i < filter.size(); ++i) filter[i] = std::cos(float(i) * 0.3f);
        writer.floats(name + "Filter", {k.kh, k.kw, c, o}, filter);
        writer.floats(name + "Bias", {o}, {0.1f, -0.2f, 0.3f});
        writer.ints(name + "Axis", {}, {k.axis});
        // The same node is named twice, so both halves are equal by construction.
        writer.op(name + "Joined", "ConcatV2", {"x", "x", name + "Axis"});
        // BiasAdd is the only fused step: negative sums must come through unclamped.
        writer.op(name, "_FusedConv2D", {name + "Joined", name + "Filter", name + "Bias"},
                  {{"strides", GraphModelWriter::ints({1, 1, 1, 1})}, {"padding", GraphModelWriter::text("VALID")},
                   {"data_format", GraphModelWriter::text("NHWC")}, {"fused_ops", GraphModelWriter::texts({"BiasAdd"})},
                   {"num_args", GraphModelWriter::integer(1)}});
        writer.op(name + "Out", "Identity", {name});
        writer.output(name + "Out");
    }
    test::ScratchDir dir;
    writer.write(dir.path());
    const auto model = ml::Model::load(dir.path());
    std::vector<float> x(std::size_t(h * w * c));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(float(i) * 0.9f) + 0.5f;
    const ml::FeatureProvider output = model->prediction(oneInput("x", {1, h, w, c}, x));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Both 2 and −2 mean the column axis, so the test is against 1, the row axis.
        const bool across = k.axis != 1;
        const std::int64_t jh = across ? h : 2 * h, jw = across ? 2 * w : w;  // the joined value's rows and columns
        // The joined value is never built: the remainder sends an index in the second half back to
        // the first. With w = 4, column 6 reads column 2. On the axis that was not joined the
        // index stays below the size, so the remainder changes nothing.
        const auto joined = [&](std::int64_t y, std::int64_t xx, std::int64_t ch) { return x[std::size_t(((y % h) * w + xx % w) * c + ch)]; };
        const ml::MultiArray y = outputOf(output, QString::fromLatin1(k.name) + "Out");
        // VALID padding keeps the filter inside the value, so an axis shrinks by the filter's size
        // less one. For the downward case that is 6 − 2 + 1 = 5 rows and 4 − 3 + 1 = 2 columns.
        const std::int64_t oh = jh - k.kh + 1, ow = jw - k.kw + 1;
        ASSERT_EQ(y.shape(), (std::vector<std::int64_t>{1, oh, ow, o}));
        std::vector<float> filter(std::size_t(k.kh * k.kw * c * o));
        // Must be the same formula as the one that filled the written filter above, since the
        // expected sums are built from it.
        for (std::size_t i = 0; i < filter.size(); ++i) filter[i] = std::cos(float(i) * 0.3f);
        const float bias[] = {0.1f, -0.2f, 0.3f};
        for (std::int64_t oy = 0; oy < oh; ++oy)
            for (std::int64_t ox = 0; ox < ow; ++ox)
                for (std::int64_t j = 0; j < o; ++j) {
                    // The reference adds up in double, so its own rounding is negligible beside
                    // the tolerance of 1e-4.
                    double sum = bias[j];
                    for (std::int64_t ky = 0; ky < k.kh; ++ky)
                        for (std::int64_t kx = 0; kx < k.kw; ++kx)
                            for (std::int64_t ch = 0; ch < c; ++ch)
                                sum += double(joined(oy + ky, ox + kx, ch)) * filter[std::size_t(((ky * k.kw + kx) * c + ch) * o + j)];
                    EXPECT_NEAR(y.float32Data()[(oy * ow + ox) * o + j], sum, 1e-4) << oy << " " << ox << " " << j;
                }
    }
}

// A 1 × 1 convolution of rows regrouped as a position's channels, as a chord model lays a pitch
// class's octaves side by side: [1, A, K × W, C] -> [A, K, W, C] -> [A, W, K, C] -> [1, A, W, K × C].
// Other regroupings (another permutation, a batch axis kept apart) take the same graph without the
// rows read in place; every one must equal the three steps done by hand.
TEST(ModelRuntime, ConvolutionsOfRegroupedRows) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> first, perm, second;
        bool relu;
    };
    const std::int64_t a = 3, k = 4, w = 5, c = 2, o = 9;
    // The input holds 3 × 20 × 2 = 120 values. For the first case −1 stands for 120 / (4 × 5 × 2)
    // = 3, the turned shape is [3, 5, 4, 2], and the second shape gives 3 × 5 positions of 8
    // channels. The last case has 3 positions of 40 channels instead, which is why filters are
    // sized per case.
    const Case cases[] = {
        {"octaves", {-1, k, w, c}, {0, 2, 1, 3}, {1, -1, w, k * c}, true},
        {"noActivation", {-1, k, w, c}, {0, 2, 1, 3}, {1, -1, w, k * c}, false},
        {"otherTurn", {-1, k, w, c}, {1, 0, 2, 3}, {1, -1, w, k * c}, true},  // [K, A, W, C]: rows of the blocks' first rows first
        {"batchApart", {a, k * w, 1, c}, {0, 2, 1, 3}, {a, 1, 1, k * w * c}, true},
    };
    GraphModelWriter writer;
    writer.placeholder("x", {1, a, k * w, c});
    // With bias(std::size_t(o)) the compiler would read a function declaration with a parameter
    // named o; the static_cast makes it a vector of o values.
    std::vector<float> filter(std::size_t(k * c * o)), bias(static_cast<std::size_t>(o));
    for (std::size_t i = 0; i < filter.size(); ++i) filter[i] = std::cos(float(i) * 0.3f);
    for (std::size_t i = 0; i < bias.size(); ++i) bias[i] = 0.1f * float(i % 4) - 0.15f;
    for (const Case& t : cases) {
        const QString name = QString::fromLatin1(t.name);
        const std::int64_t channels = t.second.back();
        std::vector<float> own(std::size_t(channels * o));
        // The 72 base values are 8 channels × 9 outputs. A case with 40 channels repeats them five
        // times, so channel 8 has the weights of channel 0; the expected sums below use the same
        // remainder.
        for (std::size_t i = 0; i < own.size(); ++i) own[i] = filter[i % filter.size()];
        writer.floats(name + "Filter", {1, 1, channels, o}, own);
        writer.floats(name + "Bias", {o}, bias);
        writer.ints(name + "First", {4}, t.first);
        writer.ints(name + "Perm", {4}, t.perm);
        writer.ints(name + "Second", {4}, t.second);
        writer.op(name + "Blocks", "Reshape", {"x", name + "First"});
        writer.op(name + "Turned", "Transpose", {name + "Blocks", name + "Perm"});
        writer.op(name + "Regrouped", "Reshape", {name + "Turned", name + "Second"});
        writer.op(name, "_FusedConv2D", {name + "Regrouped", name + "Filter", name + "Bias"},
                  {{"strides", GraphModelWriter::ints({1, 1, 1, 1})}, {"padding", GraphModelWriter::text("SAME")},
                   {"data_format", GraphModelWriter::text("NHWC")},
                   {"fused_ops", GraphModelWriter::texts(t.relu ? QList<QByteArray>{"BiasAdd", "Relu"} : QList<QByteArray>{"BiasAdd"})},
                   {"num_args", GraphModelWriter::integer(1)}});
        writer.op(name + "Out", "Identity", {name});
        writer.output(name + "Out");
    }
    test::ScratchDir dir;
    writer.write(dir.path());
    const auto model = ml::Model::load(dir.path());
    std::vector<float> x(std::size_t(a * k * w * c));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(float(i) * 0.7f) + 0.2f;
    const ml::FeatureProvider output = model->prediction(oneInput("x", {1, a, k * w, c}, x));
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // The first shape's four axes, turned, then read row-major as the second shape's positions.
        std::vector<std::int64_t> dims(t.first.begin(), t.first.end());
        // Resolves the open dimension as Reshape does: the value count divided by the product of
        // the other three.
        if (dims[0] == -1) dims[0] = std::int64_t(x.size()) / (dims[1] * dims[2] * dims[3]);
        std::vector<std::int64_t> turnedDims(4);
        // Axis d of the turned value is axis perm[d] of the source, so its size comes from there.
        for (int d = 0; d < 4; ++d) turnedDims[std::size_t(d)] = dims[std::size_t(t.perm[std::size_t(d)])];
        std::vector<float> regrouped(x.size());
        std::int64_t at = 0;
        for (std::int64_t i0 = 0; i0 < turnedDims[0]; ++i0)
            for (std::int64_t i1 = 0; i1 < turnedDims[1]; ++i1)
                for (std::int64_t i2 = 0; i2 < turnedDims[2]; ++i2)
                    for (std::int64_t i3 = 0; i3 < turnedDims[3]; ++i3) {
                        std::int64_t index[4] = {}, turnedIndex[4] = {i0, i1, i2, i3};
                        // Goes back from a turned position to its source. In the first case the
                        // turned index [0, 1, 2, 1] is the source index [0, 2, 1, 1], which is
                        // element ((0 × 4 + 2) × 5 + 1) × 2 + 1 = 23 of x. It lands at 13 of the
                        // regrouped values: position 1, channel 5.
                        for (int d = 0; d < 4; ++d) index[t.perm[std::size_t(d)]] = turnedIndex[d];
                        regrouped[std::size_t(at++)] = x[std::size_t(((index[0] * dims[1] + index[1]) * dims[2] + index[2]) * dims[3] + index[3])];
                    }
        const std::int64_t channels = t.second.back(), positions = std::int64_t(x.size()) / channels;
        const ml::MultiArray y = outputOf(output, QString::fromLatin1(t.name) + "Out");
        // Only the number of values is compared, because the cases end in different shapes: 15
        // positions × 9 outputs, or 3 × 9 when the batch axis is kept apart.
        ASSERT_EQ(y.count(), positions * o);
        for (std::int64_t p = 0; p < positions; ++p)
            for (std::int64_t j = 0; j < o; ++j) {
                double sum = bias[std::size_t(j)];
                for (std::int64_t ch = 0; ch < channels; ++ch)
                    sum += double(regrouped[std::size_t(p * channels + ch)]) * filter[std::size_t((ch * o + j) % std::int64_t(filter.size()))];
                // The filter is 1 × 1, so each position depends on its own channels alone and no
                // neighbours enter the sum.
                EXPECT_NEAR(y.float32Data()[p * o + j], t.relu ? std::max(sum, 0.0) : sum, 1e-4) << p << " " << j;
            }
    }
}

// Shape chains (Shape, StridedSlice, Pack) feeding a Reshape, a reflecting pad, a transpose and a
// reduction, checked against values worked out by hand.
TEST(ModelRuntime, ShapeChainsPadsSlicesAndReductions) {
    GraphModelWriter w;
    w.placeholder("x", {-1, 6});
    w.ints("begin", {1}, {0});
    w.ints("end", {1}, {1});
    w.ints("step", {1}, {1});
    w.ints("two", {}, {2});
    w.ints("three", {}, {3});
    // One pair for each axis, as values before and after: only the last axis grows, from 3 to 1 +
    // 3 + 2 = 6.
    w.ints("paddings", {3, 2}, {0, 0, 0, 0, 1, 2});
    w.ints("perm", {3}, {0, 2, 1});
    w.ints("axes", {1}, {2});
    w.op("shape", "Shape", {"x"});
    // Takes element 0 of the shape. Bit 0 of shrink_axis_mask drops the sliced axis, so the result
    // is a scalar like two and three, and Pack can join them into [batch, 2, 3].
    w.op("batch", "StridedSlice", {"shape", "begin", "end", "step"},
         {{"shrink_axis_mask", GraphModelWriter::integer(1)}, {"begin_mask", GraphModelWriter::integer(0)},
          {"end_mask", GraphModelWriter::integer(0)}, {"ellipsis_mask", GraphModelWriter::integer(0)},
          {"new_axis_mask", GraphModelWriter::integer(0)}});
    w.op("newShape", "Pack", {"batch", "two", "three"}, {{"axis", GraphModelWriter::integer(0)}});
    w.op("grid", "Reshape", {"x", "newShape"});
    w.op("padded", "MirrorPad", {"grid", "paddings"}, {{"mode", GraphModelWriter::text("REFLECT")}});
    w.op("turned", "Transpose", {"padded", "perm"});
    // After the turn the value is [batch, 6, 2], so summing axis 2 adds the two rows of each grid.
    // keep_dims is false, which leaves [batch, 6].
    w.op("sums", "Sum", {"turned", "axes"}, {{"keep_dims", QJsonObject{{"b", false}}}});
    w.op("y", "Identity", {"sums"});
    w.output("y");
    test::ScratchDir dir;
    w.write(dir.path());
    const auto model = ml::Model::load(dir.path());
    // x = [[1 2 3] [4 5 6]]; each row [a b c] reflects to [b a b c b a]; the sums run down the rows.
    const ml::MultiArray y = outputOf(model->prediction(oneInput("x", {1, 6}, {1, 2, 3, 4, 5, 6})), "y");
    ASSERT_EQ(y.shape(), (std::vector<std::int64_t>{1, 6}));
    // The first value is 2 + 5 = 7, the second 1 + 4 = 5 and the fourth 3 + 6 = 9.
    const float expected[] = {7, 5, 7, 9, 7, 5};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(y.float32Data()[i], expected[i]) << i;

    // A batch of two is not the shape the chain was worked out for: it runs again.
    const ml::MultiArray two = outputOf(model->prediction(oneInput("x", {2, 6}, {1, 2, 3, 4, 5, 6, 1, 1, 1, 1, 1, 1})), "y");
    ASSERT_EQ(two.shape(), (std::vector<std::int64_t>{2, 6}));
    // Element 6 is the first value of the second image, whose inputs are all 1, so 1 + 1 = 2.
    // Shapes kept from the run with a batch of one could not produce it.
    EXPECT_FLOAT_EQ(two.float32Data()[6], 2.0f);
}

TEST(ModelRuntime, InputOfAnotherShapeIsRefused) {
    test::ScratchDir dir;
    conv1dModel(std::vector<float>(12, 1.0f), {0, 0}).write(dir.path());
    const auto model = ml::Model::load(dir.path());
    // Each call is wrong in one way: three channels where the model declares two, a name the model
    // does not have, a number in place of an array, and a request for an output that does not
    // exist. The four frames are no fault, since that dimension is open.
    EXPECT_THROW(model->prediction(oneInput("x", {1, 4, 3}, std::vector<float>(12))), ml::ModelError);
    EXPECT_THROW(model->prediction(oneInput("other", {1, 4, 2}, std::vector<float>(8))), ml::ModelError);
    EXPECT_THROW(model->prediction(ml::FeatureProvider({{"x", ml::FeatureValue(1.0)}})), ml::ModelError);
    EXPECT_THROW(model->prediction(oneInput("x", {1, 4, 2}, std::vector<float>(8)), {QStringList{"nothing"}}), ml::ModelError);
}

TEST(MultiArray, ShapeStridesAndValues) {
    ml::MultiArray a({2, 3, 4}, ml::MultiArrayDataType::float32);
    EXPECT_EQ(a.strides(), (std::vector<std::int64_t>{12, 4, 1}));
    EXPECT_EQ(a.count(), 24);
    const std::int64_t index[] = {1, 2, 3};
    // The strides turn [1, 2, 3] into 1 × 12 + 2 × 4 + 3 = 23, the last of the 24 elements.
    a.setValue(index, 2.5);
    EXPECT_EQ(a.float32Data()[23], 2.5f);
    EXPECT_EQ(a.value(index), 2.5);
    // The first axis has size 2, so its indices end at 1.
    const std::int64_t outside[] = {2, 0, 0};
    EXPECT_THROW(a.value(outside), ml::ModelError);

    // The storage needed follows from the strides: the last element is at 2 × 1 + 1 × 3 = 5, which
    // makes 6 elements. The stride 0 on the first axis does no harm because that axis has size 1
    // and its index is always 0.
    ml::MultiArray columns({1, 3, 2}, ml::MultiArrayDataType::int32, {0, 1, 3});  // column-major inside
    EXPECT_EQ(columns.storageCount(), 6u);
    const std::int64_t last[] = {0, 2, 1};
    columns.setValue(last, 7);
    EXPECT_EQ(columns.int32Data()[5], 7);
    // The typed accessor gives null for another element type instead of reinterpreting the
    // storage.
    EXPECT_EQ(columns.float32Data(), nullptr);

    // The refused arrays are one with a negative dimension, one whose 2^90 elements overflow 64
    // bits, and one with a single stride for two axes.
    EXPECT_THROW(ml::MultiArray({2, -1}, ml::MultiArrayDataType::float32), ml::ModelError);
    EXPECT_THROW(ml::MultiArray({1 << 30, 1 << 30, 1 << 30}, ml::MultiArrayDataType::float32), ml::ModelError);
    EXPECT_THROW(ml::MultiArray({2, 2}, ml::MultiArrayDataType::float32, {1}), ml::ModelError);
}

TEST(FeatureProvider, NamesAndValues) {
    const ml::FeatureProvider provider({{"a", ml::FeatureValue(1.0)},
                                        {"b", ml::FeatureValue(ml::MultiArray({1}, ml::MultiArrayDataType::float64))}});
    EXPECT_EQ(provider.featureNames(), (QStringList{"a", "b"}));
    // The name exists but holds a number, so the array pointer is null; an unknown name gives a
    // null feature value instead. Callers have to check both, as outputOf() does.
    EXPECT_EQ(provider.featureValue("a")->multiArrayValue(), nullptr);
    ASSERT_NE(provider.featureValue("b")->multiArrayValue(), nullptr);
    EXPECT_EQ(provider.featureValue("c"), nullptr);
    EXPECT_THROW(ml::FeatureProvider({{"", ml::FeatureValue(1.0)}}), ml::ModelError);
}

}  // namespace
}  // namespace kiv
