#include "analysis/log_softmax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kiv {
namespace {

std::vector<float> logSoftmaxOf(const std::vector<float>& scores) {
    std::vector<float> out(scores.size(), 12345.0f);
    logSoftmax(scores, out);
    return out;
}

// Rows of every length around the eight-wide steps, with scores spread from a little to far past
// where exp underflows, against the same sums in double precision.
TEST(LogSoftmax, CloseToDoublePrecision) {
    std::mt19937 random(11);
    for (const float spread : {0.01f, 5.0f, 40.0f, 300.0f}) {
        std::uniform_real_distribution<float> score(-spread, spread);
        for (std::size_t length : {1u, 2u, 7u, 8u, 9u, 16u, 83u, 84u, 85u}) {
            SCOPED_TRACE(testing::Message() << "spread " << spread << ", length " << length);
            std::vector<float> scores(length);
            for (float& s : scores) s = score(random) + 3.0f;
            double m = -INFINITY;
            for (const float s : scores) m = std::max(m, double(s));
            double sum = 0;
            for (const float s : scores) sum += std::exp(double(s) - m);
            const std::vector<float> out = logSoftmaxOf(scores);
            double probability = 0;
            for (std::size_t i = 0; i < length; ++i) {
                const double expected = double(scores[i]) - m - std::log(sum);
                // A few units in the last place of the largest score or of the result: x − z rounds at that size.
                EXPECT_NEAR(out[i], expected, 4e-7 * std::max({1.0, std::abs(expected), std::abs(m)})) << "at " << i;
                probability += std::exp(double(out[i]));
            }
            EXPECT_NEAR(probability, 1, 1e-6 * std::max(1.0, std::abs(m)));
        }
    }
}

// Scores the network should never give still come out as the library's value-by-value sums do:
// −∞ has no chance, and a NaN or +∞ anywhere makes the whole row NaN.
TEST(LogSoftmax, NonFiniteScores) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t at : {0u, 5u, 8u, 83u}) {
        SCOPED_TRACE(at);
        std::vector<float> scores(84, 0.0f);
        scores[at] = -inf;
        std::vector<float> out = logSoftmaxOf(scores);
        EXPECT_EQ(out[at], -inf);
        EXPECT_NEAR(out[(at + 1) % 84], -std::log(83.0f), 1e-6);
        for (const float bad : {nan, inf}) {
            scores[at] = bad;
            out = logSoftmaxOf(scores);
            for (std::size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(std::isnan(out[i])) << bad << " at " << i;
        }
    }
    std::vector<float> empty;
    logSoftmax(empty, empty);
}

}  // namespace
}  // namespace kiv
