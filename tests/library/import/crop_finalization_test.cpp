/*
 * Tests how a cropped take is made final: the master and its peaks are cut to the crop, and the
 * full take is kept in the deleted folder. CropFixture lays out a take whose samples and peaks
 * encode their own position, so expectFinal() can tell which part survived. Some tests run
 * finalizeCrop() twice or start it from the files an interrupted run would leave, since it has to
 * work out from the disk what is already done. copyAudioRegion(), the cutting step, is tested on
 * its own at the end.
 */
#include "library/crop_finalization.h"

#include "library/library_folders.h"
#include "library/peaks_file.h"

#include "audio_fixtures.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <numeric>

namespace kiv {
namespace {

// 44,100 / 200 is 220.5, so a bucket can't be exactly 1/200 s here. That makes a mix-up between
// the nominal and the real bucket rate visible.
constexpr int rate = 44100;

// Sample i of the full take holds i / 1e6, so any frame can be recognised after a cut.
float ramp(long frame, int channel) { return static_cast<float>(frame) / 1e6f + (channel ? 0.5f : 0.f); }

// Members are initialised in this order, and the paths are built from `name`, which is built from
// `id`; moving them would read unset values. Each fixture gets a new id, so several in one test
// don't share files.
struct CropFixture {
    QUuid id = QUuid::createUuid();
    QString name = id.toString(QUuid::WithoutBraces).toUpper();
    QString master = recordingsFolder() + "/" + name + ".caf";
    QString peaks = peaksFolder() + "/" + name + ".peaks";
    Recording clip;

    // A 10 s take cropped to 2.5 ... 6.0 s, with peaks at this rate's real bucket size.
    CropFixture() {
        QDir().mkpath(recordingsFolder());
        QDir().mkpath(peaksFolder());
        test::writeAudio(master, SF_FORMAT_CAF | SF_FORMAT_FLOAT, rate, 2, 10 * rate, ramp);
        std::vector<float> values(static_cast<size_t>((10 * rate + 220) / 220));  // 221 frames a bucket at 44.1 kHz
        // Each bucket holds its own index, so the first value after a cut tells where the cut
        // began.
        std::iota(values.begin(), values.end(), 0.f);
        writePeaks(peaks, values);
        clip.id = id;
        clip.masterFile = name + ".caf";
        clip.peaksFile = name + ".peaks";
        clip.duration = 3.5;
        clip.cropStart = 2.5;
        clip.cropEnd = 6.0;
        clip.fullTake = FullTake{};
        clip.fullTake->duration = 10;
    }

    QString deleted(const QString& suffix) const { return deletedFolder() + "/" + name + suffix; }
};

// Checks the record, the audio, the peaks and the leftovers together. Frames 110,250 to 264,599
// must remain, 154,350 in all, and the first and last samples prove both edges. An ASSERT in here
// ends only this function, not the test that called it.
void expectFinal(const CropFixture& f, const std::optional<Recording>& result) {
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->fullTake.has_value());
    EXPECT_FALSE(result->cropEnd.has_value());
    EXPECT_EQ(result->cropStart, 0);
    EXPECT_EQ(result->peaksFile, f.clip.peaksFile);
    const auto audio = test::readAudio(f.master);
    ASSERT_EQ(audio.frames(), std::lround(3.5 * rate));
    EXPECT_FLOAT_EQ(audio.samples[0], ramp(std::lround(2.5 * rate), 0));
    EXPECT_FLOAT_EQ(audio.samples.back(), ramp(6 * rate - 1, 1));
    // Peaks follow the file's 221-frame buckets (199.55 a second), not 200 a second.
    const auto peaks = readPeaks(f.peaks);
    ASSERT_TRUE(peaks.has_value());
    const double perSecond = rate / 221.0;
    // 2.5 s is bucket 499 and 6 s is bucket 1197, which leaves 698. At 200 a second it would be
    // 500 and 700 buckets, so the wrong rate fails both checks.
    EXPECT_EQ(peaks->front(), std::round(2.5 * perSecond));
    EXPECT_EQ(static_cast<double>(peaks->size()), std::round(6.0 * perSecond) - std::round(2.5 * perSecond));
    EXPECT_TRUE(QFileInfo::exists(f.deleted(" full take.caf")));
    EXPECT_EQ(test::readAudio(f.deleted(" full take.caf")).frames(), 10 * rate);
    EXPECT_FALSE(QFileInfo::exists(f.master + ".fulltake"));
    EXPECT_FALSE(QFileInfo::exists(f.deleted(" cropping.caf")));
}

TEST(CropFinalization, CutsMasterAndPeaksAndIsIdempotent) {
    CropFixture f;
    const auto result = finalizeCrop(f.clip);
    expectFinal(f, result);
    const QDateTime masterTime = QFileInfo(f.master).lastModified();
    // Passes the old record again, as if the result had never been saved. Cutting 2.5 to 6 s out
    // of the 3.5 s master once more would leave a single second.
    EXPECT_EQ(finalizeCrop(f.clip), result);  // nothing rendered, moved or cut again
    EXPECT_EQ(QFileInfo(f.master).lastModified(), masterTime);
    expectFinal(f, result);
}

// A run stopped after any step leaves files the next run finishes from.
TEST(CropFinalization, RepairsAfterAnInterruptedRun) {
    enum class StoppedAfter { partialRender, replacement, backupMoved, peaksCut };
    for (const auto stop : {StoppedAfter::partialRender, StoppedAfter::replacement, StoppedAfter::backupMoved,
                            StoppedAfter::peaksCut}) {
        SCOPED_TRACE(static_cast<int>(stop));
        CropFixture f;
        // The fixture doesn't create this folder, and the files below are put there before
        // finalizeCrop() runs.
        QDir().mkpath(deletedFolder());
        if (stop == StoppedAfter::partialRender) {
            QFile partial(f.deleted(" cropping.caf"));
            ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
            partial.write("half a file");
        } else {
            // Replays the steps by hand, in order: render beside the master, set the full take
            // aside as .fulltake, move the render into its place, move the full take to the
            // deleted folder, cut the peaks. Each later stop includes the steps of the earlier
            // ones.
            copyAudioRegion(f.master, f.deleted(" cropping.caf"), 2.5, 6.0);
            ASSERT_TRUE(QFile::rename(f.master, f.master + ".fulltake"));
            ASSERT_TRUE(QFile::rename(f.deleted(" cropping.caf"), f.master));
            if (stop != StoppedAfter::replacement) {
                ASSERT_TRUE(QFile::rename(f.master + ".fulltake", f.deleted(" full take.caf")));
            }
            if (stop == StoppedAfter::peaksCut) {
                const auto peaks = readPeaks(f.peaks);
                // Start and length match a real cut: buckets 499 to 1196, 698 in all.
                writePeaks(f.peaks, std::span<const float>(peaks->data() + 499, 698));
            }
        }
        const auto result = finalizeCrop(f.clip);
        if (stop == StoppedAfter::peaksCut) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(readPeaks(f.peaks)->size(), 698u);  // taken as cut already
            continue;
        }
        expectFinal(f, result);
    }
}

TEST(CropFinalization, NothingToDoOrFailure) {
    CropFixture f;
    Recording noFullTake = f.clip;
    noFullTake.fullTake.reset();
    Recording noEnd = f.clip;
    noEnd.cropEnd.reset();
    Recording noDuration = f.clip;
    noDuration.duration = 0;
    // Each copy lacks one condition for a crop: the full take, the crop's end or a duration. The
    // master must keep its full length afterwards.
    for (const Recording& clip : {noFullTake, noEnd, noDuration}) EXPECT_EQ(finalizeCrop(clip), std::nullopt);
    EXPECT_EQ(test::readAudio(f.master).frames(), 10 * rate);

    QFile::remove(f.master);
    EXPECT_EQ(finalizeCrop(f.clip), std::nullopt);  // no master: logged, the record stays as it is
    EXPECT_FALSE(QFileInfo::exists(f.deleted(" cropping.caf")));
}

// The cut has the same length as the take, so the audio can't show that anything ran; the full
// take in the deleted folder does.
TEST(CropFinalization, WholeTakeCropStillRenders) {
    CropFixture f;
    f.clip.duration = 10;
    f.clip.cropStart = 0;
    f.clip.cropEnd = 10;
    const auto result = finalizeCrop(f.clip);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(QFileInfo::exists(f.deleted(" full take.caf")));
    EXPECT_EQ(test::readAudio(f.master).frames(), 10 * rate);
}

// Only a crafted library.json holds such a crop; the full take is still kept aside.
TEST(CropFinalization, CropPastTheEndOfTheTake) {
    CropFixture f;
    // Both edges are clamped to the end of the take, which leaves an empty but readable master and
    // peaks file. The duration stays at 3.5, because zero would count as nothing to do.
    f.clip.cropStart = 1e300;
    f.clip.cropEnd = 1e300;
    const auto result = finalizeCrop(f.clip);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(test::readAudio(f.master).frames(), 0);
    EXPECT_EQ(readPeaks(f.peaks)->size(), 0u);
    EXPECT_EQ(test::readAudio(f.deleted(" full take.caf")).frames(), 10 * rate);
}

TEST(CopyAudioRegion, ClampsToTheFile) {
    test::ScratchDir dir;
    // At 1000 Hz a frame is a millisecond, so times in the cases convert to frames at sight:
    // 150,000 frames are 150 s.
    test::writeAudio(dir.file("src.caf"), SF_FORMAT_CAF | SF_FORMAT_FLOAT, 1000, 2, 150000, ramp);
    struct Case {
        double start;
        double end;
        long frames;
        float first;
    };
    // Each edge is rounded to the nearest frame and then held inside the file. 0.0004 s becomes
    // frame 0 and 0.0016 s frame 2, so two frames remain, where truncation would leave one. A
    // reversed range gives no frames, and 1e300 must be clamped before it becomes an integer,
    // since it fits in none.
    for (const Case& c : {Case{-1, 150, 150000, ramp(0, 0)}, Case{10, 200, 140000, ramp(10000, 0)},
                          Case{5, 4, 0, 0}, Case{0.0004, 0.0016, 2, ramp(0, 0)}, Case{1e300, 2e300, 0, 0},
                          Case{-1e300, 1e300, 150000, ramp(0, 0)}}) {
        SCOPED_TRACE(c.start);
        copyAudioRegion(dir.file("src.caf"), dir.file("out.caf"), c.start, c.end);
        const auto out = test::readAudio(dir.file("out.caf"));
        EXPECT_EQ(out.format, test::readAudio(dir.file("src.caf")).format);
        ASSERT_EQ(out.frames(), c.frames);
        // An empty result has no first sample to look at.
        if (c.frames) {
            EXPECT_FLOAT_EQ(out.samples[0], c.first);
        }
    }
}

}  // namespace
}  // namespace kiv
