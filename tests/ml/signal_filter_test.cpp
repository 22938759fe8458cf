/*
 * Filters made-up signals with one fused multiply-add per tap and expects both library filters to
 * return the same bits. The expected sums are built once per shape, then compared with the
 * in-order filter and with the across-positions filter at each available vector width. Where
 * vectorWidths() is empty, only the in-order filter is compared.
 */
#include "ml/convolution_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kiv::ml {
namespace {

// Both signal filters against a plain tap-by-tap fused sum, to the bit: strides of the constant-Q
// filters and the halving filters, one output and many, positions that do not fill whole vectors.
TEST(ConvolutionKernels, SignalFiltersGiveTheTapByTapSumsExactly) {
    struct Shape { std::int64_t positions, stride, k, o; };
    const Shape shapes[] = {{172, 256, 256, 36}, {172, 64, 256, 36}, {21922, 2, 2, 1}, {600, 2, 31, 1},
                            {1, 1, 5, 3}, {17, 3, 7, 5}, {129, 1, 33, 2}, {44, 4, 9, 1}, {39, 2, 6, 4}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.positions << " positions, stride " << shape.stride << ", " << shape.k
                                        << " taps, " << shape.o << " outputs");
        // Just long enough for the last position's last tap: 172 positions at stride 256 with 256
        // taps need 171 * 256 + 256 = 44032 samples.
        std::vector<float> signal(std::size_t((shape.positions - 1) * shape.stride + shape.k));
        std::vector<float> filter(std::size_t(shape.k * shape.o));
        for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = std::sin(float(i) * 0.731f) * (1 + float(i % 7));
        for (std::size_t i = 0; i < filter.size(); ++i) filter[i] = std::cos(float(i) * 0.173f) / float(1 + i % 5);
        std::vector<float> expected(std::size_t(shape.positions * shape.o));
        for (std::int64_t p = 0; p < shape.positions; ++p)
            for (std::int64_t j = 0; j < shape.o; ++j) {
                float sum = 0;
                // std::fma rounds once per tap, so a separate multiply and add, or another tap
                // order, could change the last bits.
                for (std::int64_t t = 0; t < shape.k; ++t)
                    sum = std::fma(signal[std::size_t(p * shape.stride + t)], filter[std::size_t(t * shape.o + j)], sum);
                expected[std::size_t(p * shape.o + j)] = sum;
            }
        // Starts at -1 rather than 0, so that an output left unwritten does not pass for a small
        // sum.
        std::vector<float> inOrder(expected.size(), -1.0f);
        filterSignalInOrder(signal.data(), shape.positions, shape.stride, filter.data(), shape.k, shape.o, inOrder.data());
        EXPECT_EQ(inOrder, expected);
        for (const VectorWidth width : vectorWidths()) {
            SCOPED_TRACE(int(width));
            std::vector<float> across(expected.size(), -1.0f);
            filterSignalAcrossPositions(signal.data(), shape.positions, shape.stride, filter.data(), shape.k, shape.o, across.data(), width);
            EXPECT_EQ(across, expected);
        }
    }
}

}  // namespace
}  // namespace kiv::ml
