#pragma once

#include "platform/files/audio_file_reader.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv::test {

enum class AudioFormat { wav, caf, flac, mp3 };

// Writes interleaved float frames with libsndfile (float for WAV and CAF, 16-bit for FLAC).
void writeAudio(const QString& path, const std::vector<float>& interleaved, int channels, int rate,
                AudioFormat format = AudioFormat::wav);

// Mono clicks: a short decaying burst on every beat, the downbeat of each 4-beat bar louder when
// accented; the first click at firstBeat seconds.
std::vector<float> clickTrack(double bpm, double seconds, int rate, double firstBeat = 0, bool accentDownbeat = false);

// Music with bars: a tick on every beat, a bass thump on each bar's first beat and a chord held for
// the bar that changes at each bar's start. The first tick at firstBeat seconds is beat 0; beat
// `downbeat` (0...3) is the first that starts a bar.
std::vector<float> barTrack(double bpm, double seconds, int rate, double firstBeat, int downbeat);

std::vector<float> sine(double hz, double seconds, int rate, float amplitude = 0.5f);

// Mono samples spread to every channel of interleaved frames.
std::vector<float> interleave(const std::vector<float>& mono, int channels);

// A reader over samples in memory that can fail or fall silent part-way, for the faults a real file
// rarely shows on demand.
class MemoryReader final : public AudioFileReader {
public:
    MemoryReader(std::vector<float> interleaved, int channels, double rate);
    // Reads from this frame on fail with CaptureError "sf_readf_float".
    std::optional<std::int64_t> failAt;
    // Reads from this frame on return no frames.
    std::optional<std::int64_t> endAt;

    const AudioFileFormat& format() const override { return format_; }
    void seek(std::int64_t frame) override { position_ = frame; }
    std::int64_t read(std::span<float> out, std::int64_t frames) override;

private:
    std::vector<float> samples_;
    AudioFileFormat format_;
    std::int64_t position_ = 0;
};

}  // namespace kiv::test
