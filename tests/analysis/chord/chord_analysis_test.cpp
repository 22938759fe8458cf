/*
 * Takes the chord analysis from its separate steps up to a whole file: compressing a spectrum,
 * running the model, reading and resampling audio, and the limits below which nothing is analysed.
 * Spectra are stored note by note, 84 rows of frames, while probabilities come back frame by
 * frame, 84 classes each, so the index arithmetic differs on the two sides. Tiny graphs written to
 * a scratch folder give predictable scores, and a lookup that returns nothing plays the missing
 * model. Errors are compared by text or step, so that one failure cannot pass for another.
 */
#include "analysis/chord_analysis.h"

#include "diagnostics/capture_error.h"
#include "ml/bundled_model.h"
#include "platform/files/audio_file_reader.h"
#include "support/graph_model_writer.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace kiv;

namespace {

constexpr auto missingText = "ChordModel.mlmodelc is missing from the app bundle";

std::vector<float> sine(double hz, double seconds, double rate) {
    std::vector<float> out(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = 0.5f * float(std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return out;
}

// Samples are stored as 32-bit floats, so they read back bit for bit, which the test at the
// analysis rate relies on. The ASSERT leaves only this helper; the calling test goes on after it.
void writeWav(const QString& path, const std::vector<float>& mono, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, mono.data(), sf_count_t(mono.size()));
    sf_close(file);
}

// Zero crossings upward per second: the frequency of a plain sine.
double frequencyOf(std::span<const float> x, double rate) {
    int crossings = 0;
    // A sine starting at exactly 0 has its first crossing uncounted. Over 80000 samples at 22050
    // Hz one crossing is worth 0.28 Hz, and over 40000 samples 0.55 Hz, both within the tolerance
    // of 1 Hz.
    for (std::size_t i = 1; i < x.size(); ++i) crossings += x[i - 1] < 0 && x[i] >= 0;
    return crossings / (double(x.size()) / rate);
}

// Claims whatever rate and length it is given, including a rate of NaN or 0 that a test could not
// get from an ordinary file. It ignores seeks and never runs dry, so the claimed format alone
// decides the outcome.
class FixedReader final : public AudioFileReader {
public:
    FixedReader(double rate, std::int64_t frames) : format_{rate, 1, frames} {}
    const AudioFileFormat& format() const override { return format_; }
    void seek(std::int64_t) override {}
    std::int64_t read(std::span<float> out, std::int64_t frames) override {
        std::fill_n(out.begin(), frames, 0.25f);
        return frames;
    }

private:
    AudioFileFormat format_;
};

// A model folder that maps "spectrum" [1, 84, F] to "chords" through the given tail of the graph.
struct FakeModel {
    // Declared before the model so that the folder outlives it: members are destroyed in reverse
    // order. The lookup below captures this, so a copy would still point at the first object's
    // folder.
    test::ScratchDir dir;
    ml::BundledModel model;

    explicit FakeModel(bool transpose, const QString& outputName = "chords")
        : model("ChordModel", [this] { return std::optional<QString>(dir.file("ChordModel.mlmodelc")); }) {
        test::GraphModelWriter w;
        w.placeholder("spectrum", {1, 84, -1});
        if (transpose) {
            // Swaps the last two axes, [1, 84, F] to [1, F, 84], the layout the analysis expects.
            // Without it the Identity graph returns notes by frames, the wrong shape one of the
            // tests needs.
            w.ints("perm", {3}, {0, 2, 1});
            w.op(outputName, "Transpose", {"spectrum", "perm"});
        } else {
            w.op(outputName, "Identity", {"spectrum"});
        }
        w.output(outputName);
        w.write(dir.file("ChordModel.mlmodelc"));
    }
};

// The ramp restarts after 97 values, out of step with rows of 50 frames, so no two of the 84 notes
// get the same row and a mix-up of axes shows in the scores.
std::vector<float> rampSpectrum(std::int64_t frames) {
    std::vector<float> S(std::size_t(frames) * 84);
    for (std::size_t i = 0; i < S.size(); ++i) S[i] = float(i % 97) / 97.0f;
    return S;
}

}  // namespace

// Each value becomes log(1 + 100 * x / largest): with a largest of 2, the 2 gives log 101 and the
// 1 gives log 51.
TEST(CompressSpectrum, LogOfTheShareOfTheLargest) {
    EXPECT_TRUE(ChordAnalysis::compressSpectrum({}).empty());
    const std::vector<float> out = ChordAnalysis::compressSpectrum(std::vector<float>{0, 2, 1});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FLOAT_EQ(out[0], 0);
    EXPECT_FLOAT_EQ(out[1], std::log(101.0f));
    EXPECT_FLOAT_EQ(out[2], std::log(51.0f));
    // Silence is divided by 1e-9, not by zero.
    EXPECT_EQ(ChordAnalysis::compressSpectrum(std::vector<float>{0, 0}), (std::vector<float>{0, 0}));
}

TEST(ChordProbabilities, MissingModelIsTheBundleError) {
    ml::BundledModel model("ChordModel", [] { return std::optional<QString>(); });
    const std::vector<float> S(84 * 50, 0.1f);
    try {
        ChordAnalysis::chordProbabilities(S, 50, model);
        FAIL() << "no error";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e, CaptureError(missingText));
    }
    // Every later call fails the same way, and the live key quietly gives none.
    EXPECT_THROW(ChordAnalysis::chordProbabilities(S, 50, model), CaptureError);
    // Three seconds is well clear of the 0.9 s that gives no key by itself in the LiveKey test, so
    // the missing model is what is exercised here.
    EXPECT_EQ(ChordAnalysis::liveKey(sine(440, 3, 22050), 22050, model), std::nullopt);
}

TEST(ChordProbabilities, LogSoftmaxOfEachFrame) {
    FakeModel fake(true);
    const std::int64_t frames = 50;
    const std::vector<float> S = rampSpectrum(frames);
    const std::vector<float> P = ChordAnalysis::chordProbabilities(S, frames, fake.model);
    ASSERT_EQ(P.size(), std::size_t(frames) * 84);
    // The fake graph only transposes, so its raw scores are the compressed spectrum itself and can
    // be computed here without the model.
    const std::vector<float> v = ChordAnalysis::compressSpectrum(S);
    for (std::int64_t k = 0; k < frames; ++k) {
        double sum = 0;
        // The exponentials of a frame's 84 log-probabilities must add up to 1. That alone would
        // also hold for wrong scores, hence the check of differences below: softmax shifts all
        // classes of a frame by the same amount and leaves their differences alone.
        for (int c = 0; c < 84; ++c) sum += std::exp(double(P[std::size_t(k * 84 + c)]));
        EXPECT_NEAR(sum, 1, 1e-5);
        // Differences between classes are those of the raw scores (element [0, c, k] of the input).
        EXPECT_NEAR(P[std::size_t(k * 84 + 5)] - P[std::size_t(k * 84 + 2)],
                    v[std::size_t(5 * frames + k)] - v[std::size_t(2 * frames + k)], 1e-5);
    }
}

TEST(ChordProbabilities, LongSpectrumInPiecesGivesTheScoresOfOneRun) {
    // The shipped model over 4500 frames runs in pieces; 300 frames run at once. Note 40 is the loudest
    // everywhere, so both are compressed alike.
    const std::int64_t frames = 4500;
    std::vector<float> S(std::size_t(frames) * 84);
    // Notes other than 40 reach at most 22 / 40 = 0.55, so the largest value is 1 in the whole and
    // in each cut, and both are divided by the same number.
    for (std::int64_t n = 0; n < 84; ++n)
        for (std::int64_t k = 0; k < frames; ++k)
            S[std::size_t(n * frames + k)] = n == 40 ? 1.0f : float((n * 7 + k * 3 + (k / 40) * n) % 23) / 40.0f;
    const std::vector<float> whole = ChordAnalysis::chordProbabilities(S, frames);
    // One cut at the head, one inside covering frames 3950 to 4249, and one that ends with the
    // last frame.
    for (const std::int64_t from : {std::int64_t(0), std::int64_t(3950), std::int64_t(4200)}) {
        SCOPED_TRACE(from);
        const std::int64_t count = 300;
        std::vector<float> cut(std::size_t(count) * 84);
        for (std::int64_t n = 0; n < 84; ++n)
            std::copy_n(S.begin() + n * frames + from, count, cut.begin() + n * count);
        const std::vector<float> part = ChordAnalysis::chordProbabilities(cut, count);
        // Frames far enough from the cut's ends to see all the context they see in the whole.
        const std::int64_t first = from == 0 ? 0 : 64, last = from + count == frames ? count : count - 64;
        // For the cut at 3950, frames 64 to 235 are compared, which are 4014 to 4185 of the whole.
        // At the head and the tail the cut ends where the whole does, so no frames are left out on
        // that side.
        float worst = 0;
        for (std::int64_t k = first; k < last; ++k)
            for (int c = 0; c < 84; ++c)
                worst = std::max(worst, std::abs(part[std::size_t(k * 84 + c)] - whole[std::size_t((from + k) * 84 + c)]));
        EXPECT_LT(worst, 1e-4f);
    }
}

TEST(ChordProbabilities, OutputOfAnotherShapeIsAnError) {
    struct Case {
        const char* story;
        bool transpose;
        QString output;
        // Must not be 84: a square output would have the right shape even with its axes swapped,
        // and the first case would not fail.
        std::int64_t frames;
    };
    const Case cases[] = {
        {"84 × frames instead of frames × 84", false, "chords", 50},
        {"no output called chords", true, "scores", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        FakeModel fake(c.transpose, c.output);
        try {
            ChordAnalysis::chordProbabilities(rampSpectrum(c.frames), c.frames, fake.model);
            FAIL() << "no error";
        } catch (const CaptureError& e) {
            EXPECT_EQ(e, CaptureError("chord model output"));
        }
    }
}

TEST(ReadRegion, ConvertsToTheAnalysisRate) {
    test::ScratchDir dir;
    const QString path = dir.file("tone.wav");
    writeWav(path, sine(440, 4, 44100), 44100);
    const ChordAnalysis::Region whole = ChordAnalysis::readRegion(path, 4096, 0, 1);
    EXPECT_NEAR(double(whole.samples.size()), 4 * 22050, 2);
    EXPECT_EQ(whole.offset, 0);
    // The first 1000 samples are skipped to keep the resampler's edge out of the count. The pitch
    // shows that the rate was converted and not merely relabelled, which would move 440 Hz to 220.
    EXPECT_NEAR(frequencyOf(std::span(whole.samples).subspan(1000, 80000), 22050), 440, 1);

    const ChordAnalysis::Region half = ChordAnalysis::readRegion(path, 4096, 0.5, 1);
    // The bounds are shares of the file and the offset is in seconds: 0.5 of 4 s is 2.0.
    EXPECT_EQ(half.offset, 2.0);
    EXPECT_NEAR(double(half.samples.size()), 2 * 22050, 2);
}

TEST(ReadRegion, AtTheAnalysisRateReadsStraight) {
    test::ScratchDir dir;
    const QString path = dir.file("tone.wav");
    const std::vector<float> tone = sine(220, 2, 22050);
    writeWav(path, tone, 22050);
    // Exact equality: at 22050 Hz the samples must not pass through a resampler, which would alter
    // them slightly.
    EXPECT_EQ(ChordAnalysis::readRegion(path, 65536, 0, 1).samples, tone);
}

TEST(ReadRegion, ARateThatCannotBeConvertedIsAnError) {
    // A converter that cannot be made must not look like an empty clip.
    try {
        // NaN as the rate makes the converter itself fail, and the step name proves that the error
        // comes from there.
        ChordAnalysis::readRegion(std::make_unique<FixedReader>(std::nan(""), 1000), 4096, 0, 1);
        FAIL() << "no error";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.step(), "soxr_create");
    }
    // A rate of 0 leaves no frames in the region: nothing to convert.
    EXPECT_TRUE(ChordAnalysis::readRegion(std::make_unique<FixedReader>(0, 1000), 4096, 0, 1).samples.empty());
}

TEST(ReadRegion, MissingFileIsAnError) {
    EXPECT_THROW(ChordAnalysis::readRegion("/nonexistent/none.wav", 4096, 0, 1), CaptureError);
}

TEST(ResampleTo22050, ConvertsWhole) {
    const std::vector<float> tone = sine(440, 2, 48000);
    const std::vector<float> out = ChordAnalysis::resampleTo22050(tone, 48000);
    EXPECT_NEAR(double(out.size()), 2 * 22050, 2);
    EXPECT_NEAR(frequencyOf(std::span(out).subspan(1000, 40000), 22050), 440, 1);
    EXPECT_EQ(ChordAnalysis::resampleTo22050(tone, 22050), tone);
    EXPECT_TRUE(ChordAnalysis::resampleTo22050({}, 48000).empty());
    // A converter that cannot be made gives an empty result here, where readRegion throws.
    EXPECT_TRUE(ChordAnalysis::resampleTo22050(tone, std::nan("")).empty());
}

TEST(SingleBufferInput, HandsOverOnce) {
    const std::vector<float> x{1, 2, 3};
    SingleBufferInput input(x);
    const auto first = input.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 3u);
    // Asked twice, because the end must hold: handing the buffer over again would repeat the
    // audio.
    EXPECT_EQ(input.next(), std::nullopt);
    EXPECT_EQ(input.next(), std::nullopt);
}

TEST(LiveKey, UnderASecondGivesNone) {
    // The model works, so the missing key is due to the length alone. 0.9 s at 48000 Hz is 43200
    // samples, more than the 22050 of a second at the analysis rate, so a limit applied to the raw
    // count would let it through.
    FakeModel fake(true);
    EXPECT_EQ(ChordAnalysis::liveKey(sine(440, 0.9, 48000), 48000, fake.model), std::nullopt);
}

TEST(Analyze, ASecondOrLessIsEmpty) {
    test::ScratchDir dir;
    // Serves as a probe: an empty result shows that the model was not asked for, an error that it
    // was. The two files differ by a single sample, which pins the limit at exactly 22050.
    ml::BundledModel missing("ChordModel", [] { return std::optional<QString>(); });
    const QString path = dir.file("short.wav");
    writeWav(path, sine(440, 1, 22050), 22050);  // 22050 samples: the model is never asked
    EXPECT_EQ(ChordAnalysis::analyze(path, std::nullopt, std::nullopt, 0, 1, missing), ChordAnalysis::Result{});
    const QString longer = dir.file("longer.wav");
    std::vector<float> tone = sine(440, 1, 22050);
    tone.push_back(0);  // 22051 samples are analysed
    writeWav(longer, tone, 22050);
    EXPECT_THROW(ChordAnalysis::analyze(longer, std::nullopt, std::nullopt, 0, 1, missing), CaptureError);
}
