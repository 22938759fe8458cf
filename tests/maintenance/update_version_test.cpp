/*
 * Compares version strings through UpdateVersion::compare and checks the sign of the result, in
 * both directions for ordered pairs.
 */
#include "maintenance/update_version.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

struct Case {
    const char* older;
    const char* newer;
};

// Number runs count by value, so 1.9 precedes 1.10; the last row's value is beyond a signed 64-bit
// integer. A letter suffix sorts before the plain version.
const Case orderedCases[] = {
    {"1.0", "1.1"},
    {"1.9", "1.10"},
    {"1.9.9", "2"},
    {"1.0", "1.0.1"},
    {"1.0", "1.0.0"},
    {"1.0b1", "1.0"},
    {"1.0b1", "1.0b2"},
    {"1.0a", "1.0.1"},
    {"1.0 beta", "1.0"},
    {"41", "42"},
    {"9", "12345678901234567890"},
};

TEST(UpdateVersion, Orders) {
    for (const auto& c : orderedCases) {
        SCOPED_TRACE(std::string(c.older) + " < " + c.newer);
        EXPECT_LT(UpdateVersion::compare(QString(c.older), QString(c.newer)), 0);
        EXPECT_GT(UpdateVersion::compare(QString(c.newer), QString(c.older)), 0);
    }
}

TEST(UpdateVersion, Equal) {
    // Leading zeros and the space before a suffix do not count.
    const Case equalCases[] = {{"1.2.3", "1.2.3"}, {"010", "10"}, {"1.0 beta", "1.0beta"}, {"", ""}};
    for (const auto& c : equalCases) {
        SCOPED_TRACE(std::string(c.older) + " = " + c.newer);
        EXPECT_EQ(UpdateVersion::compare(QString(c.older), QString(c.newer)), 0);
    }
}

}  // namespace
}  // namespace kiv
