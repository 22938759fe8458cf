/*
 * Passes each cue through one worker: play() posts playNow(), which synthesises the samples,
 * encodes them as WAV, decodes them again and starts a stream that pulls them from a shared Cue on
 * the server's thread. player_ and cue_ have no lock, so playNow() must run on the worker alone. A
 * delayed task later releases the stream.
 */
#include "audio/record_sound_player.h"

#include "audio/record_sounds.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_render_stream.h"

#include <QtEndian>

#include <chrono>
#include <future>

namespace kiv {

namespace {

// The samples being played and how far the stream has taken them; read on the server's thread.
struct Cue {
    std::vector<float> samples;
    std::size_t next = 0;

    // Past the last sample it writes silence, so the stream can go on asking until it is released.
    void render(float* out, std::uint32_t frames, std::uint32_t channels) {
        for (std::uint32_t frame = 0; frame < frames; ++frame) {
            const float value = next < samples.size() ? samples[next++] : 0.0f;
            for (std::uint32_t channel = 0; channel < channels; ++channel) out[frame * channels + channel] = value;
        }
    }
};

}  // namespace

RecordSoundPlayer::RecordSoundPlayer() : RecordSoundPlayer(PulseConnection::shared()) {}

RecordSoundPlayer::RecordSoundPlayer(PulseConnection& connection) : connection_(connection) {}

RecordSoundPlayer::~RecordSoundPlayer() {
    // Queued cues finish first, so none of them can put a new stream into player_ after the reset.
    waitUntilIdle();
    player_.reset();
}

RecordSoundPlayer& RecordSoundPlayer::shared() {
    static RecordSoundPlayer player;
    return player;
}

void RecordSoundPlayer::play(bool start, int count) {
    worker_.post([this, start, count] { playNow(start, count); });
}

void RecordSoundPlayer::waitUntilIdle() {
    // On the worker itself the wait would never end: the task that sets the promise could not run
    // until this one returned.
    if (worker_.isCurrent()) return;
    std::promise<void> done;
    worker_.post([&done] { done.set_value(); });
    done.get_future().wait();
}

std::optional<std::vector<float>> RecordSoundPlayer::wavSamples(const QByteArray& wav) {
    // The fixed offsets below fit the 44-byte header that RecordSounds::wavData writes; a WAV with
    // another chunk before the data is refused.
    if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 8) != "WAVEfmt " || wav.mid(36, 4) != "data")
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(wav.constData());
    const auto format = qFromLittleEndian<quint16>(bytes + 20);
    const auto channels = qFromLittleEndian<quint16>(bytes + 22);
    const auto rate = qFromLittleEndian<quint32>(bytes + 24);
    const auto bits = qFromLittleEndian<quint16>(bytes + 34);
    const auto size = qFromLittleEndian<quint32>(bytes + 40);
    if (format != 1 || channels != 1 || bits != 16 || rate != RecordSounds::sampleRate ||
        size > static_cast<quint32>(wav.size() - 44))
        return std::nullopt;
    std::vector<float> samples(size / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(qFromLittleEndian<qint16>(bytes + 44 + 2 * i)) / 32768.0f;
    return samples;
}

void RecordSoundPlayer::playNow(bool start, int count) {
    const auto wav = RecordSounds::wavData(RecordSounds::synthesize(start, count));
    if (!wav) return;
    auto samples = wavSamples(*wav);
    if (!samples) return;
    const auto length = std::chrono::microseconds(static_cast<std::int64_t>(samples->size()) * 1'000'000 /
                                                  RecordSounds::sampleRate);
    auto cue = std::make_shared<Cue>(Cue{std::move(*samples), 0});
    auto stream = std::make_unique<PulseRenderStream>(
        connection_, "KIV Audio Recorder record sound",
        [cue](float* out, std::uint32_t frames, std::uint32_t channels) { cue->render(out, frames, channels); });
    try {
        stream->start(RecordSounds::sampleRate, 1);
    } catch (const std::exception&) {
        // cue_ has not changed yet, so an earlier cue keeps its stream and its own timed release.
        return;
    }
    player_ = std::move(stream);
    played_.fetch_add(1);
    // The stream's 50 ms buffer has long been heard by then.
    worker_.postAfter(length + std::chrono::milliseconds(500), [this, serial = ++cue_] {
        // If cue 2 has started by the time cue 1's release is due, 1 no longer equals cue_ and cue
        // 2's stream stays.
        if (serial == cue_) player_.reset();
    });
}

}  // namespace kiv
