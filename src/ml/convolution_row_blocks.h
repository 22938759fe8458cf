#pragma once

#include "ml/convolution_kernels.h"

namespace kiv::ml {

// A stride-1 convolution of three filter rows and eight outputs (g.kh == 3, g.o == 8, no dilation, c even,
// padLeft at least 0), several output rows at a time on AVX2 with FMA. Winograd's F(4, 3) down the
// image filters six combinations of six input rows with six combinations of the filter rows for four
// output rows, where the plain sums filter twelve rows, so half the multiply-adds go (F(2, 3) for two
// rows left over: four for six). The sums come in another order than the row-by-row kernels', within a
// few float roundings of theirs. No bias, no activation; filter
// is HWIO. False, with nothing written, when the geometry is not one of these or the CPU lacks AVX2.
bool convolveThreeRowsEightInRowBlocks(const DirectConvolution& g, const float* input, const float* filter, float* out);

}  // namespace kiv::ml
