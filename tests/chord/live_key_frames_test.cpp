// The live key read from kept frames against the same reading worked out over the whole window, on the
// committed renders (C major at 100 BPM, D major at 180 BPM) played one after another as a take.
#include "analysis/chord_analysis.h"
#include "analysis/live_audio.h"
#include "analysis/live_key_frames.h"
#include "analysis/live_reading.h"
#include "platform/soxr_resampler.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>
#include <span>
#include <vector>

using namespace kiv;

namespace {

const QString cMajor = kiv::test::sourcePath("tests/chord/fixtures/c-am-f-g-100bpm.ogg");
const QString dMajor = kiv::test::sourcePath("tests/chord/fixtures/d-bm-charleston-180bpm.ogg");

std::vector<float> convert(const std::vector<float>& samples, double from, double to) {
    if (from == to) return samples;
    SoxrResampler converter(from, to, 1);
    std::vector<float> out(std::size_t(double(samples.size()) * to / from) + 8192);
    const float* in = samples.data();
    float* o = out.data();
    const auto step = converter.process(&in, samples.size(), &o, out.size());
    std::size_t written = step.outputWritten;
    while (true) {
        float* tail = out.data() + written;
        const auto drained = converter.process(nullptr, 0, &tail, out.size() - written);
        if (drained.outputWritten == 0) break;
        written += drained.outputWritten;
    }
    out.resize(written);
    return out;
}

// The renders one after another, at the take's rate; `silence` seconds before them.
std::vector<float> takeOf(const std::vector<QString>& renders, double rate, double silence = 0) {
    std::vector<float> mono(std::size_t(silence * rate), 0.0f);
    for (const QString& path : renders) {
        const ChordAnalysis::Region region = ChordAnalysis::readRegion(path, ChordAnalysis::regionChunkFrames, 0, 1);
        const std::vector<float> part = convert(region.samples, ChordAnalysis::analysisRate, rate);
        mono.insert(mono.end(), part.begin(), part.end());
    }
    return mono;
}

// Feeds a take to the live buffer in the mixer's 20 ms blocks and reads the key once a second of
// sound from `firstReading` on, both ways; returns how many readings named a key.
struct Sliding {
    int readings = 0;
    int keys = 0;
    QStringList names;  // the keys read, in order
    LiveKeyFrames::Work work;
};

Sliding slide(const std::vector<float>& mono, double rate, double firstReading, LiveKeyFrames& frames) {
    LiveAudio live(rate);
    const auto block = std::int64_t(rate / 50);
    const auto second = std::int64_t(rate);
    std::vector<float> stereo(std::size_t(2 * block));
    Sliding result;
    std::int64_t nextReading = std::int64_t(firstReading * rate);
    for (std::int64_t at = 0; at + block <= std::int64_t(mono.size()); at += block) {
        for (std::int64_t i = 0; i < block; ++i) stereo[std::size_t(2 * i)] = stereo[std::size_t(2 * i + 1)] = mono[std::size_t(at + i)];
        live.append(stereo.data(), block);
        if (live.total() < nextReading) continue;
        nextReading += second;
        const LiveAudio::Recent recent = live.recentWithEnd();
        const std::optional<QString> whole = ChordAnalysis::liveKey(recent.samples, rate);
        const std::optional<QString> kept = frames.read(recent.samples, recent.end, rate, ChordAnalysis::chordModel());
        SCOPED_TRACE(double(recent.end) / rate);
        EXPECT_EQ(kept, whole);
        ++result.readings;
        result.keys += whole.has_value();
        result.names.append(whole.value_or(QStringLiteral("-")));
    }
    result.work = frames.work();
    return result;
}

}  // namespace

// Past half a minute the window slides; the key stays the whole window's, reading after reading, while
// the work per reading is a small part of the window's.
TEST(LiveKeyFrames, SlidingTakeReadsAsTheWholeWindow) {
    struct Case {
        const char* name;
        double rate;
    };
    for (const Case& c : std::vector<Case>{{"48 kHz", 48000}, {"44.1 kHz", 44100}}) {
        SCOPED_TRACE(c.name);
        const std::vector<float> take = takeOf({cMajor, dMajor, cMajor, dMajor}, c.rate);
        LiveKeyFrames frames;
        const Sliding s = slide(take, c.rate, 6, frames);
        EXPECT_GE(s.readings, 50);
        EXPECT_GE(s.keys, s.readings / 2);
        // As the window passes from one render to the other and back, it reads C major, then G major
        // (C and D heard together) with unclear readings among them, then C major again.
        EXPECT_TRUE(s.names.contains("C major") && s.names.contains("G major") && s.names.contains("-"))
            << s.names.join(", ").toStdString();
        const std::int64_t windowFrames = 30 * 22050 / 512;
        std::cout << c.name << ": " << s.readings << " readings, " << s.work.spectrumFrames << " spectrum frames, "
                  << s.work.modelFrames << " model frames, " << s.work.wholeWindowModelRuns << " whole-window model runs\n";
        EXPECT_LT(s.work.spectrumFrames, s.readings * windowFrames / 5);
    }
}

// A take shorter than the window, one that starts with silence (the buffer keeps nothing before the
// first sound), and one at the analysis's own rate, where nothing is converted.
TEST(LiveKeyFrames, ShortTakesAndSilentStartsReadAsTheWholeWindow) {
    struct Case {
        const char* name;
        std::vector<QString> renders;
        double rate;
        double silence;
    };
    const std::vector<Case> cases = {
        {"shorter than the window", {cMajor}, 48000, 0},
        {"silent start", {dMajor, cMajor}, 48000, 4.5},
        {"at 22050 Hz", {cMajor, dMajor}, 22050, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveKeyFrames frames;
        const Sliding s = slide(takeOf(c.renders, c.rate, c.silence), c.rate, 1, frames);
        EXPECT_GE(s.keys, 3);
    }
}

// One reader per take: a new take's readings start from its own first sample, and a reader handed
// samples that do not follow on from its last reading's (a new take, or a gap of more than the window)
// starts over rather than mixing them with what it kept.
TEST(LiveKeyFrames, NewTakesAndGapsStartClean) {
    const double rate = 48000;
    const std::vector<float> c = takeOf({cMajor}, rate);
    const std::vector<float> d = takeOf({dMajor, dMajor}, rate);
    LiveKeyFrames frames;
    slide(c, rate, 6, frames);
    const Sliding second = slide(d, rate, 6, frames);  // the same reader, a new take's buffer
    EXPECT_GT(second.keys, 0);

    // Readings 40 s apart in one take.
    const std::vector<float> long_ = takeOf({cMajor, dMajor, cMajor, dMajor}, rate);
    LiveKeyFrames gapped;
    for (const double seconds : {10.0, 50.0, 51.0}) {
        SCOPED_TRACE(seconds);
        const auto end = std::int64_t(seconds * rate);
        const auto start = std::max<std::int64_t>(0, end - std::int64_t(30 * rate));
        const std::span<const float> window(long_.data() + start, std::size_t(end - start));
        EXPECT_EQ(gapped.read(window, end, rate, ChordAnalysis::chordModel()), ChordAnalysis::liveKey(window, rate));
    }

    // Through the application's reader: the second take's buffer runs a little past the first's end,
    // as if it followed on, and is still read from its own start.
    LiveReader reader;
    ASSERT_GT(d.size(), c.size());
    const std::vector<std::pair<const std::vector<float>*, const char*>> takes = {{&c, "C major"}, {&d, "D major"}};
    for (const auto& [mono, key] : takes) {
        SCOPED_TRACE(key);
        const auto live = std::make_shared<LiveAudio>(rate);
        std::vector<float> stereo;
        for (const float s : *mono) stereo.insert(stereo.end(), {s, s});
        live->append(stereo.data(), std::int64_t(mono->size()));
        const LiveReading reading = reader.read(live, live->soundSeconds());
        const LiveReading whole = LiveReading::of(*live, live->soundSeconds());
        EXPECT_EQ(reading.key, whole.key);
        EXPECT_EQ(reading.key, std::optional<std::optional<QString>>(QString::fromLatin1(key)));
        EXPECT_EQ(reading.tempo, whole.tempo);
        EXPECT_EQ(reading.analysedFrames, whole.analysedFrames);
    }
}

// The converted take from a cut on the grid where input and output samples meet equals the whole
// take's converted samples, past the margin the readings drop at each side of a cut.
TEST(LiveKeyFrames, ConverterCutsAgreeBeyondTheMargin) {
    for (const double rate : {48000.0, 44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const std::vector<float> take = takeOf({dMajor}, rate);
        const std::vector<float> whole = ChordAnalysis::resampleTo22050(take, rate);
        const auto period = std::int64_t(rate) / std::gcd(std::int64_t(rate), std::int64_t(22050));
        const std::int64_t cut = 3 * std::int64_t(rate) / period * period;
        const std::vector<float> part =
            ChordAnalysis::resampleTo22050(std::span<const float>(take).subspan(std::size_t(cut)), rate);
        const std::int64_t offset = cut * 22050 / std::int64_t(rate);
        float worst = 0;
        for (std::int64_t i = LiveKeyFrames::convertedMargin; i < std::int64_t(part.size()) - LiveKeyFrames::convertedMargin; ++i)
            worst = std::max(worst, std::abs(part[std::size_t(i)] - whole[std::size_t(offset + i)]));
        EXPECT_LT(worst, 1e-4f);
    }
}
