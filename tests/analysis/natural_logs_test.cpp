#include "analysis/natural_logs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace kiv {
namespace {

// Counts the values whose logs differ in any bit from std::log's (NaN matching NaN), printing the first few.
std::int64_t differences(const std::vector<float>& values) {
    std::vector<float> logs = values;
    naturalLogs(logs);
    std::int64_t count = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float expected = std::log(values[i]);
        const bool same = std::isnan(expected) ? std::isnan(logs[i]) : std::bit_cast<std::uint32_t>(expected) == std::bit_cast<std::uint32_t>(logs[i]);
        if (!same && ++count <= 3) ADD_FAILURE() << std::hexfloat << values[i] << ": " << logs[i] << " instead of " << expected;
    }
    return count;
}

std::vector<float> fromBits(std::uint32_t first, std::uint32_t last, std::uint32_t step) {
    std::vector<float> values;
    for (std::uint64_t b = first; b <= last; b += step) values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(b)));
    return values;
}

// Every float of [1, 2), every interval of the table at every exponent, and the values a spectrogram
// gives it (1 + 100 × magnitude): the same bits as the library's logf.
TEST(NaturalLogs, SameBitsAsTheLibrary) {
    struct Case {
        const char* name;
        std::vector<float> values;
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<float> magnitude(0.0f, 300.0f);
    std::vector<float> spectrum(100003);
    for (float& v : spectrum) v = 1.0f + 100.0f * magnitude(random) * magnitude(random) / 300.0f;
    const std::vector<Case> cases = {
        {"all of [1, 2)", fromBits(0x3f800000, 0x3fffffff, 1)},
        {"all of [0.5, 1)", fromBits(0x3f000000, 0x3f7fffff, 1)},
        {"all normal floats, a sparse comb", fromBits(0x00800000, 0x7f7fffff, 4099)},
        {"spectrogram values", spectrum},
        {"the ends of the range", {1.0f, std::numeric_limits<float>::min(), std::numeric_limits<float>::max(), 0x1.66p-1f, 0x1.66p0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(differences(c.values), 0);
    }
}

// Values the table does not cover go through the library's own cases, wherever they fall among
// ordinary ones, and lengths that are not a multiple of eight keep their last values.
TEST(NaturalLogs, SpecialValuesAndTails) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> specials = {0.0f, -0.0f, -1.0f, inf, -inf, nan, 1e-40f, std::numeric_limits<float>::denorm_min()};
    for (std::size_t at = 0; at < 9; ++at) {
        for (const float special : specials) {
            std::vector<float> values = {2.0f, 3.0f, 5.0f, 7.0f, 11.0f, 13.0f, 17.0f, 19.0f};
            values.insert(values.begin() + static_cast<std::ptrdiff_t>(at), special);
            SCOPED_TRACE(testing::Message() << "at " << at << ": " << special);
            EXPECT_EQ(differences(values), 0);
        }
    }
    for (std::size_t length = 0; length < 20; ++length) {
        std::vector<float> values(length);
        for (std::size_t i = 0; i < length; ++i) values[i] = 1.5f + static_cast<float>(i);
        SCOPED_TRACE(length);
        EXPECT_EQ(differences(values), 0);
    }
}

// The largest distance, in units in the last place, between these logs of 1 + x and log1pf's; NaN
// must match NaN and infinities must match exactly.
std::int64_t worstUlpsOfOnePlus(const std::vector<float>& values) {
    std::vector<float> logs = values;
    naturalLogsOfOnePlus(logs);
    std::int64_t worst = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float expected = std::log1p(values[i]);
        if (std::isnan(expected) || std::isinf(expected)) {
            const bool same = std::isnan(expected) ? std::isnan(logs[i]) : logs[i] == expected;
            if (!same) ADD_FAILURE() << std::hexfloat << values[i] << ": " << logs[i] << " instead of " << expected;
            continue;
        }
        const auto ordered = [](float f) {
            const auto b = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(f));
            return b < 0 ? -(b & 0x7fffffff) : b;
        };
        worst = std::max(worst, std::abs(ordered(logs[i]) - ordered(expected)));
    }
    return worst;
}

// Zero and positive values, from subnormals through the 0...100 of a compressed spectrum to the
// largest float, within one unit in the last place of the library's log1pf; everything else, at any
// place among ordinary values and in tails shorter than eight, exactly as log1pf gives it.
TEST(NaturalLogsOfOnePlus, WithinOneUnitOfTheLibrary) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> share(0.0f, 100.0f);
    std::vector<float> spectrum(100003);
    for (float& v : spectrum) v = share(random);
    const std::vector<std::vector<float>> ranges = {
        fromBits(0x00000000, 0x7f7fffff, 257),    // every exponent, densely
        fromBits(0x3e800000, 0x40000000, 3),      // [0.25, 2], where 1 + x rounds most
        spectrum,
    };
    for (const auto& values : ranges) EXPECT_LE(worstUlpsOfOnePlus(values), 1);

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float special : {-0.0f, -1.0f, -0.5f, -2.0f, inf, -inf, nan, -1e-40f}) {
        for (std::size_t at = 0; at < 9; ++at) {
            std::vector<float> values = {0.0f, 0.5f, 1.0f, 3.0f, 99.0f, 1e-30f, 7.0f, 100.0f};
            values.insert(values.begin() + static_cast<std::ptrdiff_t>(at), special);
            SCOPED_TRACE(testing::Message() << "at " << at << ": " << special);
            EXPECT_LE(worstUlpsOfOnePlus(values), 1);
        }
    }
    for (std::size_t length = 0; length < 20; ++length) {
        std::vector<float> values(length);
        for (std::size_t i = 0; i < length; ++i) values[i] = 0.37f * static_cast<float>(i);
        SCOPED_TRACE(length);
        EXPECT_LE(worstUlpsOfOnePlus(values), 1);
    }
}

}  // namespace
}  // namespace kiv
