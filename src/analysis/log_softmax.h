#pragma once

#include <span>

namespace kiv {

// out[i] = scores[i] − max − log(Σ exp(scores[j] − max)): the log-probabilities of one set of raw
// scores (out as long as scores). Eight exponentials at a time where the CPU has AVX2 and FMA, each
// within two units in the last place of expf, and their sum in eight running parts, so the results
// may differ from a value-by-value sum by a few units in the last place.
void logSoftmax(std::span<const float> scores, std::span<float> out);

}  // namespace kiv
