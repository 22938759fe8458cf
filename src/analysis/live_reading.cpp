#include "analysis/live_reading.h"

#include "analysis/chord_analysis.h"
#include "analysis/live_audio.h"
#include "analysis/tempo_analysis.h"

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
    if (soundSeconds >= keySoundSeconds) reading.key = ChordAnalysis::liveKey(samples, rate);
    return reading;
}

LiveReading LiveReader::read(const std::shared_ptr<const LiveAudio>& live, double soundSeconds) {
    return read(live, soundSeconds, ChordAnalysis::chordModel());
}

LiveReading LiveReader::read(const std::shared_ptr<const LiveAudio>& live, double soundSeconds, ml::BundledModel& model) {
    const LiveAudio::Recent recent = live->recentWithEnd();
    const double rate = live->sampleRate();
    LiveReading reading;
    reading.analysedFrames = static_cast<std::int64_t>(recent.samples.size());
    reading.tempo.soundSeconds = soundSeconds;
    const std::lock_guard guard(lock_);
    if (source_.lock() != live) {
        key_ = LiveKeyFrames();
        tempo_ = LiveTempoFrames();
        source_ = live;
    }
    reading.tempo.bpm = tempo_.read(recent.samples, recent.end, rate);
    if (soundSeconds < keySoundSeconds) return reading;
    reading.key = key_.read(recent.samples, recent.end, rate, model);
    return reading;
}

LiveKeyFrames::Work LiveReader::keyWork() const {
    const std::lock_guard guard(lock_);
    return key_.work();
}

}  // namespace kiv

namespace kiv {

LiveTempoFrames::Work LiveReader::tempoWork() const {
    const std::lock_guard guard(lock_);
    return tempo_.work();
}

}  // namespace kiv
