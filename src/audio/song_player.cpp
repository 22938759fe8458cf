/*
 * Decodes the demo song to scaled stereo at the output's rate and plays it through a playback
 * stream whose callback renders from the song clock. Decoding goes through a cache holding the
 * last rate's samples. `start` resets the clock, starts the stream and only then hands over the
 * samples; `stop` goes the opposite way. The clock is shared with the callback and with the tracks
 * handed out, so both can read it without the player's lock.
 */
#include "audio/song_player.h"

#include "diagnostics/capture_error.h"
#include "platform/core/app_paths.h"
#include "platform/files/ffmpeg_audio_reader.h"
#include "platform/files/soxr_resampler.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_render_stream.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kiv {

namespace {

// The size of the two planar scratch buffers, and so the most frames one `render` call may be
// asked for.
constexpr std::uint32_t renderPiece = 8192;

// The file's frames as two planar channels: a mono file feeds both, a wider one gives its first two.
std::array<std::vector<float>, 2> readStereo(AudioFileReader& file) {
    const auto channels = static_cast<std::size_t>(std::max<std::int64_t>(file.format().channels, 1));
    std::array<std::vector<float>, 2> planes;
    std::vector<float> block(4096 * channels);
    while (true) {
        const auto got = static_cast<std::size_t>(file.read(block, 4096));
        for (std::size_t frame = 0; frame < got; ++frame) {
            planes[0].push_back(block[frame * channels]);
            planes[1].push_back(block[frame * channels + (channels > 1 ? 1 : 0)]);
        }
        // A block shorter than requested is taken as the end of the file.
        if (got < 4096) break;
    }
    return planes;
}

std::vector<float> resampled(const std::array<std::vector<float>, 2>& planes, double fileRate, double rate) {
    const std::size_t frames = planes[0].size();
    if (frames == 0) return {};
    // Room for the rounded-up length plus slack for the resampler's tail: 44100 frames from 44100
    // to 48000 Hz need 48000, so 49024 are reserved.
    const auto capacity = static_cast<std::size_t>(std::ceil(frames * rate / fileRate)) + 1024;
    std::array<std::vector<float>, 2> out{std::vector<float>(capacity), std::vector<float>(capacity)};
    std::size_t made = 0;
    if (fileRate == rate) {
        std::copy(planes[0].begin(), planes[0].end(), out[0].begin());
        std::copy(planes[1].begin(), planes[1].end(), out[1].begin());
        made = frames;
    } else {
        SoxrResampler resampler(fileRate, rate, 2);
        std::size_t used = 0;
        while (made < capacity) {
            const float* input[2] = {planes[0].data() + used, planes[1].data() + used};
            float* output[2] = {out[0].data() + made, out[1].data() + made};
            const bool feeding = used < frames;
            // Fed in pieces: soxr copies whatever it is offered into its own queue.
            const std::size_t offered = feeding ? std::min<std::size_t>(frames - used, 16384) : 0;
            // Once the input is used up, a null input tells soxr that no more will come, and
            // further calls drain what it still holds until one yields nothing.
            const auto step = resampler.process(feeding ? input : nullptr, offered, output,
                                                std::min<std::size_t>(capacity - made, 65536));
            used += step.inputUsed;
            made += step.outputWritten;
            if (!feeding && step.outputWritten == 0) break;
        }
    }
    // Sized by the frames made, not by the capacity, so the unused slack doesn't become silence at
    // the end of the song.
    std::vector<float> interleaved(2 * made);
    for (std::size_t frame = 0; frame < made; ++frame) {
        interleaved[2 * frame] = out[0][frame] * SongPlayer::gain;
        interleaved[2 * frame + 1] = out[1][frame] * SongPlayer::gain;
    }
    return interleaved;
}

}  // namespace

SongPlayer::SongPlayer() : SongPlayer(PulseConnection::shared()) {}

SongPlayer::SongPlayer(PulseConnection& connection) : SongPlayer(connection, songURL()) {}

SongPlayer::SongPlayer(PulseConnection& connection, std::optional<QString> songPath)
    : connection_(connection), songPath_(std::move(songPath)), left_(renderPiece), right_(renderPiece) {}

// Stopping here matters for lifetime: members are destroyed in reverse order, so `left_` and
// `right_` would otherwise go before the stream whose callback writes to them.
SongPlayer::~SongPlayer() { stop(); }

std::optional<QString> SongPlayer::songURL() {
    const QString path = AppPaths::resourcesFolder() + "/" + resourceName;
    if (!QFileInfo(path).isFile()) return std::nullopt;
    return path;
}

std::vector<float> SongPlayer::decodeSong(const std::optional<QString>& path, double rate) {
    if (!path || !QFileInfo(*path).isFile())
        throw CaptureError(QString(resourceName) + " is missing from the app bundle");
    // Written as a negated range so that a NaN rate, which fails every comparison, is refused too.
    if (!(rate >= 1000 && rate <= 768000)) throw CaptureError("the song's format");
    const auto file = openAudioFileWithFFmpeg(*path);
    const double fileRate = file->format().sampleRate;
    if (!(fileRate > 0) || file->format().channels < 1) throw CaptureError("the song's format");
    return resampled(readStereo(*file), fileRate, rate);
}

std::vector<float> SongPlayer::convertedSamples(double rate) {
    std::lock_guard guard(lock_);
    return convertedLocked(rate);
}

std::vector<float> SongPlayer::convertedLocked(double rate) {
    // The cache holds one rate, matched exactly, and hands out a copy; asking for 44100 and then
    // 48000 decodes twice and keeps the latter.
    if (converted_ && converted_->first == rate) return converted_->second;
    // If decoding throws, the cached song and the count stay as they were.
    auto samples = decodeSong(songPath_, rate);
    ++decodes_;
    converted_ = std::make_pair(rate, samples);
    return samples;
}

int SongPlayer::decodes() const {
    std::lock_guard guard(lock_);
    return decodes_;
}

void SongPlayer::start() {
    std::lock_guard guard(lock_);
    if (stream_) return;
    const std::uint32_t rate = PulseRenderStream::outputRate(connection_);
    const auto samples = convertedLocked(rate);
    // At least one stereo frame is allocated, so the block is never empty; the frame count given
    // to the clock still comes from the real samples, 0 for an empty song.
    auto block = std::make_unique<float[]>(std::max<std::size_t>(samples.size(), 2));
    std::copy(samples.begin(), samples.end(), block.get());
    clock_->reset(rate, static_cast<std::int64_t>(samples.size() / 2));

    // The callback shares ownership of the clock but holds plain pointers to the scratch buffers,
    // so those vectors must not be resized while a stream exists.
    auto clock = clock_;
    auto* left = left_.data();
    auto* right = right_.data();
    auto stream = std::make_unique<PulseRenderStream>(
        connection_, "KIV Audio Recorder demo song",
        [clock, left, right](float* interleaved, std::uint32_t frames, std::uint32_t channels) {
            // A large request is rendered in pieces that fit the scratch buffers: 20000 frames
            // become 8192, 8192 and 3616.
            for (std::uint32_t done = 0; done < frames;) {
                const auto piece = std::min(renderPiece, frames - done);
                clock->render(left, right, piece);
                float* out = interleaved + static_cast<std::size_t>(done) * channels;
                for (std::uint32_t frame = 0; frame < piece; ++frame) {
                    out[frame * channels] = left[frame];
                    out[frame * channels + 1] = right[frame];
                }
                done += piece;
            }
        });
    stream->setVolume(muted_ ? 0.0f : 1.0f);
    // If this throws, no block has been handed over and `stream_` is still empty, so a later
    // `start` can try again.
    stream->start(rate, 2);
    clock_->handBuffer(std::move(block));
    stream_ = std::move(stream);
}

void SongPlayer::stop() {
    std::lock_guard guard(lock_);
    // The clock is halted first, and the samples are freed only after the stream is stopped and
    // destroyed, because its callback reads them through a plain pointer.
    clock_->running.store(false);
    if (stream_) stream_->stop();
    stream_.reset();
    clock_->releaseBuffer();
}

bool SongPlayer::isPlaying() const {
    std::lock_guard guard(lock_);
    return stream_ != nullptr;
}

void SongPlayer::setMuted(bool muted) {
    std::lock_guard guard(lock_);
    // Remembered even with no stream, so that the next `start` applies it.
    muted_ = muted;
    if (stream_) stream_->setVolume(muted ? 0.0f : 1.0f);
}

SongTrack SongPlayer::track(std::vector<float> samples, double rate) const {
    // The phase function holds the clock itself, not the player, so a track stays usable after the
    // player is gone.
    auto clock = clock_;
    return SongTrack{std::move(samples), rate, [clock] { return clock->phase(); }};
}

}  // namespace kiv
