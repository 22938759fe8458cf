/*
 * These tests run the mixer into a disk that fills up and check that the reported length matches
 * what was really stored. FillingWriter replaces the file writer to make the space run out at a
 * chosen frame, either in captured audio or in the final padding. The last test uses the real
 * writer on a tiny mounted file system and reads the file back.
 */
#include "mixer_fixture.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

namespace kiv {
namespace {

using test::constantFrames;
using test::MixerRig;

// A disk that takes `room` frames, then writes part of a request and fails.
class FillingWriter final : public TakeFileWriter {
public:
    explicit FillingWriter(std::int64_t room) : room_(room) {}
    Written write(const float*, std::int64_t frames) override {
        // With 100 frames of room, a request for 250 stores 100 and returns that count together
        // with the error. Room is then 0, so later requests store nothing and fail too.
        const std::int64_t taken = std::min(frames, room_);
        room_ -= taken;
        if (taken < frames) return {taken, QStringLiteral("No space left on device")};
        return {taken, std::nullopt};
    }
    void close() override {}

private:
    std::int64_t room_;
};

TEST(MixerWriteFailure, OnlyFramesThatReachedTheFileAreCounted) {
    struct Case {
        std::int64_t room;
        std::int64_t captured;
        std::int64_t expected;
    };
    // 20000 + 960 frames are captured, and one second of minimum length needs 48000. With room for
    // 30000, the first 9040 of the 27040 padding frames still fit and count.
    const Case cases[] = {
        {10000, 20000, 10000},  // fails while writing captured audio
        {30000, 20000, 30000},  // fails while padding to the minimum length
        {48000, 20000, 48000},  // the padding fits exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        MixerRig rig(48000, std::make_unique<FillingWriter>(c.room));
        rig.capture(constantFrames(c.captured, 0.5f, 0.5f));
        rig.tick();
        // In the first case the disk is already full here; this chunk must neither raise the count
        // nor cause a second report.
        rig.capture(constantFrames(960, 0.5f, 0.5f));
        rig.tick();
        const auto result = rig.mixer.finish(1.0);
        EXPECT_EQ(result.frames, c.expected);
        const bool fails = c.room < 48000;
        // Comparing the whole list also proves that the failure is reported just once.
        EXPECT_EQ(rig.failures, fails ? QStringList{"No space left on device"} : QStringList{});
        EXPECT_EQ(rig.logged("[mixer] write failed: No space left on device"), fails);
    }
}

TEST(MixerWriteFailure, AFullDiskEndsTheWritingAndKeepsAWholeFile) {
    test::ScratchDir disk;
    const QByteArray where = disk.path().toLocal8Bit();
    // The mount covers the scratch directory, so the take lands on a disk of 1 MiB. At four bytes
    // a sample, 200 × 960 stereo frames need 1536000 bytes and can't fit.
    if (mount("tmpfs", where.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): the full-disk case is not tested";
    {
        // The inner scope destroys the rig and its writer before the disk is unmounted.
        test::MixerRig rig(48000, TakeFileWriter::create(disk.file("take.caf"), 48000));
        for (int tick = 0; tick < 200; ++tick) {
            rig.capture(constantFrames(960, 0.25f, -0.25f));
            rig.tick();
        }
        const auto result = rig.mixer.finish(1.0);
        ASSERT_EQ(rig.failures.size(), 1);
        EXPECT_EQ(rig.failures[0], "No space left on device");
        const auto take = test::readTake(disk.file("take.caf"));
        ASSERT_TRUE(take);
        // The frame count stored in the file has to agree with the result even though the last
        // write was cut short.
        EXPECT_EQ(take->frames(), result.frames);
        EXPECT_LT(result.frames, 200 * 960);
        for (std::int64_t f = 0; f < take->frames(); ++f) ASSERT_EQ(take->samples[2 * f], 0.25f) << f;
    }
    // MNT_DETACH takes the mount out of the directory tree at once, even if something still holds
    // it open.
    umount2(where.constData(), MNT_DETACH);
}

}  // namespace
}  // namespace kiv
