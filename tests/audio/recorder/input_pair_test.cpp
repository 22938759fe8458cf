/*
 * Checks the rules that choose input channels, using plain values and no sound device: which two
 * source channels feed a stereo take, which pairs a channel count offers, which pairs are loud
 * enough, and how a pair is labelled. Channels count from 0 in the code and from 1 in labels.
 */
#include "audio/input_pair.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

struct MapCase {
    int channels;
    int first;
    bool mono;
    std::array<int, 2> map;
};

// Both mapped channels are clamped to the channels there are: first 6 of 4 gives {3, 3}, first 3
// of 4 gives {3, 3}, and first -2 of 8 gives {0, 1}. Zero channels still map to {0, 0}.
TEST(InputPair, ChannelMap) {
    const MapCase cases[] = {
        {1, 0, false, {0, 0}}, {0, 0, false, {0, 0}}, {2, 0, false, {0, 1}}, {2, 0, true, {0, 0}},
        {4, 2, false, {2, 3}}, {4, 3, false, {3, 3}}, {4, 6, false, {3, 3}}, {8, 6, false, {6, 7}},
        {8, -2, false, {0, 1}}, {3, 2, true, {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, first " << c.first << (c.mono ? " mono" : ""));
        EXPECT_EQ(InputPair::channelMap(c.channels, c.first, c.mono), c.map);
    }
}

TEST(InputPair, DefaultPairs) {
    EXPECT_TRUE(InputPair::pairs(0).empty());
    EXPECT_EQ(InputPair::pairs(1), (std::vector<InputPair>{{0, true}}));
    EXPECT_EQ(InputPair::pairs(2), (std::vector<InputPair>{{0, false}}));
    EXPECT_EQ(InputPair::pairs(3), (std::vector<InputPair>{{0, false}, {2, true}}));
    EXPECT_EQ(InputPair::pairs(4), (std::vector<InputPair>{{0, false}, {2, false}}));
    EXPECT_EQ(InputPair::pairs(5), (std::vector<InputPair>{{0, false}, {2, false}, {4, true}}));
}

TEST(InputPair, Heard) {
    EXPECT_EQ(InputPair::heard({0.2f, 0.0005f, 0, 0}, 0.01f), (std::vector<InputPair>{{0, true}}));
    // Channel 0 stays under 0.01, so channel 1 stands alone as mono, while 2 and 3 both pass and
    // form a stereo pair.
    EXPECT_EQ(InputPair::heard({0.0005f, 0.2f, 0.05f, 0.05f}, 0.01f),
              (std::vector<InputPair>{{1, true}, {2, false}}));
    EXPECT_TRUE(InputPair::heard({0.005f, 0.001f, 0.009f}, 0.01f).empty());
    // Equal loudness keeps channel order.
    EXPECT_EQ(InputPair::heard({0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, 0.01f),
              (std::vector<InputPair>{{0, false}, {2, false}, {4, true}}));
}

TEST(InputPair, Label) {
    // The no-break space keeps word and number on one line.
    EXPECT_EQ(InputPair::label(0, false), QString::fromUtf8("Inputs\u00A01\u20132"));
    EXPECT_EQ(InputPair::label(4, true), QString::fromUtf8("Input\u00A05"));
    EXPECT_EQ((InputPair{6, false}).label(), QString::fromUtf8("Inputs\u00A07\u20138"));
}

}  // namespace
}  // namespace kiv
