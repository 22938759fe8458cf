/*
 * Tests how LiveKey settles on a key from repeated readings. With enough sound, three equal
 * readings in a row show a first key and five replace a shown one; until then the candidate and
 * its count wait in run.
 */
#include "analysis/live_key.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

const QString a = QStringLiteral("A minor");
const QString b = QStringLiteral("E♭ major");

void feed(LiveKey& key, const QString& reading, int times, double seconds = 10) {
    for (int i = 0; i < times; ++i) key.update(reading, seconds);
}

TEST(LiveKey, ThreeReadingsShowAKeyAndFiveReplaceIt) {
    LiveKey key;
    feed(key, a, 2);
    EXPECT_FALSE(key.key);
    feed(key, a, 1);
    EXPECT_EQ(key.key, a);
    EXPECT_FALSE(key.run);
    feed(key, b, 4);
    EXPECT_EQ(key.key, a);
    EXPECT_EQ(key.run, (LiveKey::Run{b, 4}));
    feed(key, b, 1);
    EXPECT_EQ(key.key, b);
}

TEST(LiveKey, TheShownKeyClearsARun) {
    LiveKey key;
    feed(key, a, 3);
    feed(key, b, 3);
    feed(key, a, 1);
    EXPECT_FALSE(key.run);
    // Had the three earlier B readings survived, the second of these would have made five and
    // replaced A.
    feed(key, b, 4);
    EXPECT_EQ(key.key, a);
}

TEST(LiveKey, ReadingsBeforeSixSecondsNeverCount) {
    LiveKey key;
    feed(key, a, 10, 5.9);
    EXPECT_FALSE(key.key);
    EXPECT_FALSE(key.run);
}

TEST(LiveKey, NoReadingClearsTheRun) {
    LiveKey key;
    feed(key, a, 2);
    key.update(std::nullopt, 10);
    EXPECT_FALSE(key.run);
    feed(key, a, 2);
    EXPECT_FALSE(key.key);
}

}  // namespace
}  // namespace kiv
