/*
 * Checks the bars drawn for a clip. waveformBars() maps the axis to a stretch of the clip's peaks,
 * 200 a second, and gives each bar the square root of its level, after the normalising gain if
 * that is on. Where the peaks are missing or cannot be used it answers with zeros at once; a
 * rebuild from the master can then run in the background, and peaksReady tells when to ask again.
 */
#include "support/model_fixture.h"
#include "support/sound_clip.h"

#include "library/export/export_settings.h"
#include "library/library_folders.h"
#include "library/normalize_enabled.h"
#include "library/peaks_file.h"
#include "library/placeholder_waveform.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace kiv::test {
namespace {

class Waveform : public ModelTest {
protected:
    // A clip whose peaks are given, one per 5 ms.
    Recording clipWithPeaks(std::vector<float> peaks, double duration) {
        Recording clip = clipWithFiles("Peaks");
        clip.duration = duration;
        writePeaks(peaksPath(clip), peaks);
        return clip;
    }
    static WaveAxis wholeClip(std::int64_t bars) {
        WaveAxis axis;
        axis.geometry.count = bars;
        return axis;
    }
};

TEST_F(Waveform, NormalisedBarLevels) {
    Recording clip = clipWithPeaks({0.5f, 0.5f, 0.6f, 0.6f}, 0.02);
    clip.masterPeak = 0.5f;
    auto model = makeModel({clip});
    model->edits().applyNormalize(true);
    const auto bars = model->waveformBars(clip, wholeClip(2));
    ASSERT_EQ(bars.size(), 2u);
    // The gain is 0.8912509 / 0.5, about 1.78, which lifts the first bar to 0.8912509; the second
    // would reach 1.07 and is held at 1.
    EXPECT_NEAR(bars[0], std::sqrt(0.8912509), 1e-6);
    EXPECT_EQ(bars[1], 1.0);  // capped

    model->edits().applyNormalize(false);
    EXPECT_NEAR(model->waveformBars(clip, wholeClip(2))[0], std::sqrt(0.5), 1e-6);
}

TEST_F(Waveform, CroppedClipsReadTheirPartOfTheMaster) {
    // 60 s full take, 200 peaks a second; seconds 20 to 30 are loud.
    std::vector<float> peaks(12000, 0.01f);
    std::fill(peaks.begin() + 4000, peaks.begin() + 6000, 0.64f);
    Recording clip = clipWithPeaks(peaks, 10);
    clip.fullTake = FullTake{};
    clip.fullTake->duration = 60;
    clip.cropStart = 20;
    // Without a master peak there is no gain, so the loud part reads sqrt(0.64) = 0.8. Counting
    // from the start of the file instead of from cropStart would give sqrt(0.01) = 0.1.
    clip.masterPeak.reset();
    auto model = makeModel({clip});
    for (const double level : model->waveformBars(clip, wholeClip(10))) EXPECT_NEAR(level, 0.8, 1e-6);
}

// A bar that ends at exactly the end of the peaks never reads past them.
TEST_F(Waveform, LastBarStaysInsideThePeaks) {
    // Five peaks of 5 ms fill the 0.025 s exactly, one for each bar.
    Recording clip = clipWithPeaks({0.1f, 0.2f, 0.3f, 0.4f, 0.9f}, 0.025);
    clip.masterPeak.reset();
    auto model = makeModel({clip});
    const auto bars = model->waveformBars(clip, wholeClip(5));
    ASSERT_EQ(bars.size(), 5u);
    EXPECT_NEAR(bars.back(), std::sqrt(0.9), 1e-6);
    WaveAxis past = wholeClip(5);
    past.origin = 1;  // every bar beyond the clip's end
    for (const double level : model->waveformBars(clip, past)) EXPECT_NEAR(level, std::sqrt(0.9), 1e-6);
}

TEST_F(Waveform, WithoutPeaksFlatOrPlaceholder) {
    Recording clip = clipWithFiles("No peaks", false);
    auto model = makeModel({clip});
    EXPECT_EQ(model->waveformBars(clip, wholeClip(4)), std::vector<double>(4, 0.0));
    mockSeeds()[clip.id] = 7;
    const auto placeholder = model->waveformBars(clip, wholeClip(4));
    EXPECT_EQ(placeholder, mockWaveform(clip, wholeClip(4)));
    // The map is shared beyond this model, so the seed is taken out again.
    mockSeeds().erase(clip.id);
}

// Peaks that cannot be shown are rebuilt from the master in the background, as after a take; the bars
// show them once they are ready and the clip keeps the file.
TEST_F(Waveform, PeaksThatCannotBeShownAreRebuiltFromTheMaster) {
    struct Case {
        const char* name;
        std::function<void(const QString& peaks)> damage;
        bool namesPeaksFile = true;
    };
    const auto writeRaw = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The clip needs 2 s * 200 = 400 peaks; the 100 in the file cut short can be read but are too
    // few.
    const Case cases[] = {
        {"missing", [](const QString& peaks) { QFile::remove(peaks); }},
        {"empty", [&](const QString& peaks) { writeRaw(peaks, {}); }},
        {"cut short", [](const QString& peaks) { writePeaks(peaks, std::vector<float>(100, 0.05f)); }},
        {"unreadable", [&](const QString& peaks) { writeRaw(peaks, "6bytes"); }},
        {"no Peaks folder", [](const QString&) { QDir(peaksFolder()).removeRecursively(); }},
        {"none named", [](const QString&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording clip = clipWithFiles(c.name, false);
        clip.duration = 2;
        writeSoundMaster(clip, 2);  // a sine at 0.1
        if (c.namesPeaksFile) clip.peaksFile = clip.id.toString(QUuid::WithoutBraces).toUpper() + ".peaks";
        // One case removes the folder, and the cases that write a damaged file need it in place.
        QDir().mkpath(peaksFolder());
        c.damage(peaksFolder() + "/" + clip.id.toString(QUuid::WithoutBraces).toUpper() + ".peaks");
        auto model = makeModel({clip});
        // Off, so the bars show the sine's own level of 0.1 and not a raised one.
        model->edits().applyNormalize(false);
        int ready = 0;
        // Connected before the first request for bars, which starts the rebuild, so that no signal
        // is missed.
        QObject::connect(model.get(), &AppModel::peaksReady, [&](const QUuid& id) { ready += id == clip.id; });
        EXPECT_EQ(model->waveformBars(clip, wholeClip(8)), std::vector<double>(8, 0.0));
        ASSERT_TRUE(settleUntil([&] { return ready > 0; }));
        const Recording kept = model->recordings().front();
        ASSERT_TRUE(kept.peaksFile);
        const auto peaks = readPeaks(peaksPath(kept));
        ASSERT_TRUE(peaks);
        EXPECT_EQ(peaks->size(), 400u);  // 200 a second
        for (const double level : model->waveformBars(kept, wholeClip(8))) EXPECT_NEAR(level, std::sqrt(0.1), 0.01);
        // The bars asked for just above found good peaks, so no second rebuild ran.
        EXPECT_EQ(ready, 1);
    }
}

// An interrupted take adopted at launch gets its peaks file also when the Peaks folder is missing.
TEST_F(Waveform, AnAdoptedTakeMakesThePeaksFolder) {
    Recording take = clipWithFiles("Take", false);
    writeSoundMaster(take, 1);
    QDir(peaksFolder()).removeRecursively();
    auto model = makeModel({});
    // Only the master's path is passed; the clip and its peaks file are made from it in the
    // background, hence the wait below.
    model->adoptOrphanTakes({masterPath(take)});
    ASSERT_TRUE(settleUntil([&] { return !model->recordings().isEmpty(); }));
    const Recording adopted = model->recordings().front();
    ASSERT_TRUE(adopted.peaksFile);
    const auto peaks = readPeaks(peaksPath(adopted));
    ASSERT_TRUE(peaks);
    EXPECT_EQ(peaks->size(), 200u);
}

}  // namespace
}  // namespace kiv::test
