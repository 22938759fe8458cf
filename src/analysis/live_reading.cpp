/*
 * Takes tempo and key readings from a live buffer, either afresh over the whole window or through
 * a LiveReader that carries frames over. The reader asks both frame keepers what they still need,
 * copies one tail that serves both, and holds its lock throughout, so the work counters wait for a
 * running reading.
 */
#include "analysis/live_reading.h"

#include "analysis/chord_analysis.h"
#include "analysis/live_audio.h"
#include "analysis/tempo_analysis.h"

#include <algorithm>

namespace kiv {

namespace {

constexpr double keySoundSeconds = 6;

}  // namespace

LiveReading LiveReading::of(const LiveAudio& live, double soundSeconds) {
    // Both readings work on one copy of the recent samples.
    const std::vector<float> samples = live.recent();
    const double rate = live.sampleRate();
    LiveReading reading;
    reading.analysedFrames = static_cast<std::int64_t>(samples.size());
    reading.tempo.soundSeconds = soundSeconds;
    reading.tempo.bpm = TempoAnalysis::bpmOf(samples, rate);
    // Below the limit the outer optional stays empty; an empty inner one means a key was looked
    // for and not found.
    if (soundSeconds >= keySoundSeconds) reading.key = ChordAnalysis::liveKey(samples, rate);
    return reading;
}

LiveReading LiveReader::read(const std::shared_ptr<const LiveAudio>& live, double soundSeconds) {
    return read(live, soundSeconds, ChordAnalysis::chordModel());
}

LiveReading LiveReader::read(const std::shared_ptr<const LiveAudio>& live, double soundSeconds, ml::BundledModel& model) {
    const double rate = live->sampleRate();
    const bool readKey = soundSeconds >= keySoundSeconds;
    const std::lock_guard guard(lock_);
    // An expired source locks to null and so differs from a live buffer. Replacing the keepers
    // also sets their work counts back to zero.
    if (source_.lock() != live) {
        key_ = LiveKeyFrames();
        tempo_ = LiveTempoFrames();
        source_ = live;
    }
    // Only the samples the kept frames do not cover yet are copied out of the buffer.
    const std::int64_t from = readKey ? std::min(tempo_.firstNeeded(), key_.firstNeeded()) : tempo_.firstNeeded();
    const LiveAudio::Tail tail = live->recentFrom(from);
    LiveReading reading;
    // The length of the window, not of the shorter tail that was copied.
    reading.analysedFrames = tail.end - tail.windowStart;
    reading.tempo.soundSeconds = soundSeconds;
    reading.tempo.bpm = tempo_.read(tail.samples, tail.windowStart, tail.end, rate);
    if (readKey) reading.key = key_.read(tail.samples, tail.windowStart, tail.end, rate, model);
    return reading;
}

LiveKeyFrames::Work LiveReader::keyWork() const {
    const std::lock_guard guard(lock_);
    return key_.work();
}

LiveTempoFrames::Work LiveReader::tempoWork() const {
    const std::lock_guard guard(lock_);
    return tempo_.work();
}

}  // namespace kiv
