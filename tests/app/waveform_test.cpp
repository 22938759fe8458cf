#include "model_fixture.h"

#include "library/export/export_settings.h"
#include "library/normalize_enabled.h"
#include "library/peaks_file.h"
#include "library/placeholder_waveform.h"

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
    model->applyNormalize(true);
    const auto bars = model->waveformBars(clip, wholeClip(2));
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_NEAR(bars[0], std::sqrt(0.8912509), 1e-6);
    EXPECT_EQ(bars[1], 1.0);  // capped

    model->applyNormalize(false);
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
    clip.masterPeak.reset();
    auto model = makeModel({clip});
    for (const double level : model->waveformBars(clip, wholeClip(10))) EXPECT_NEAR(level, 0.8, 1e-6);
}

// A bar that ends at exactly the end of the peaks never reads past them.
TEST_F(Waveform, LastBarStaysInsideThePeaks) {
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
    mockSeeds().erase(clip.id);
}

}  // namespace
}  // namespace kiv::test
