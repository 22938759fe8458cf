#pragma once

#include "ml/convolution_kernels.h"

namespace kiv::ml {

// Three rows of taps down the image with dilation dh, stride 1, padded with rows of zeros (padTop above,
// as many below as the oh outputs read), and any taps across the row: a residual block's convolution over
// time, or a front end's three frames by a run of notes. Done by minimal filtering: each
// run of outputs along one residue of the dilation is made from transformed inputs and filters, with
// fewer multiply-adds than taps × channels × outputs per position. The sums differ from convolveDirect's
// by rounding only (a few parts in a million of the values' size). Bias, ReLU and the residual as for
// convolveDirect; width is one of vectorWidths(), and every width gives the same values. With a cache,
// the filter's transforms are worked out once for the node. False, with nothing written, for any other
// convolution.
bool convolveThreeTapsMinimal(const DirectConvolution& g, const float* input, const float* filter, const float* bias, bool relu,
                              float* out, VectorWidth width, const float* residual = nullptr, const KernelCache* cache = nullptr);

// How many outputs of a run each transform gives: 2 (four multiplications per pair of outputs), 4
// (six per four) or 6 (eight per six). convolveThreeTapsMinimal uses 6 where that takes fewer products
// than 4 (not where the output's rows leave a last block of runs mostly past their end), else 4; all
// three are here for the tests.
bool convolveThreeTapsMinimal(const DirectConvolution& g, const float* input, const float* filter, const float* bias, bool relu,
                              float* out, VectorWidth width, const float* residual, int outputsPerTransform,
                              const KernelCache* cache = nullptr);

}  // namespace kiv::ml
