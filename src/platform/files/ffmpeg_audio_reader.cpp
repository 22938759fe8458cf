/*
 * Decodes an audio file with FFmpeg and hands it out as interleaved float frames on demand. A read
 * copies samples from a pending block; when that block is used up, the decoder is asked for its
 * next frame, and packets are fed to it from the file only when it asks for input. Each decoded
 * frame passes through a resampler that changes only the sample format. Seeking is built on the
 * same path: it decodes forward and discards, and reopens the file to go back.
 */
#include "platform/files/ffmpeg_audio_reader.h"

#include "diagnostics/capture_error.h"
#include "platform/files/ffmpeg_log.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kiv {
namespace {

QString ffmpegMessage(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

[[noreturn]] void fail(const char* step, int code) { throw CaptureError(step, code, ffmpegMessage(code)); }

// Each closer receives the pointer by value, so the FFmpeg call nulls only this local copy; the
// unique_ptr has already let go of its own.
struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ResamplerCloser {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

class FFmpegReader final : public AudioFileReader {
public:
    // The log routing comes first so that messages produced while opening already go to the
    // application's log.
    explicit FFmpegReader(QString path) : path_(std::move(path)) {
        routeFfmpegMessagesToLog();
        open();
    }

    const AudioFileFormat& format() const override { return format_; }

    // Moves by decoding, so the cost grows with the distance. From position 10000 to 15000 it
    // reads and drops 4096 and then 904 frames; a target below 10000 starts over from frame 0. A
    // target past the end leaves the position at the end, and a negative one counts as 0.
    void seek(std::int64_t frame) override {
        frame = std::max<std::int64_t>(0, frame);
        if (frame < position_) open();
        std::vector<float> scratch(static_cast<std::size_t>(4096 * format_.channels));
        while (position_ < frame) {
            if (read(scratch, std::min<std::int64_t>(4096, frame - position_)) == 0) break;
        }
    }

    std::int64_t read(std::span<float> out, std::int64_t frames) override {
        // Only whole frames fit: 11 floats of stereo give room for 5 frames, however many were
        // asked for.
        const std::int64_t room = format_.channels > 0 ? static_cast<std::int64_t>(out.size()) / format_.channels : 0;
        const std::int64_t wanted = std::clamp<std::int64_t>(frames, 0, room);
        std::int64_t got = 0;
        while (got < wanted) {
            // One request may span several decoded blocks, so a count below the request means that
            // the stream has ended or the buffer was too small.
            if (pendingOffset_ >= pending_.size() && !decodeMore()) break;
            const auto available = static_cast<std::int64_t>(pending_.size() - pendingOffset_) / format_.channels;
            const std::int64_t take = std::min(available, wanted - got);
            const auto samples = static_cast<std::size_t>(take * format_.channels);
            std::memcpy(out.data() + got * format_.channels, pending_.data() + pendingOffset_, samples * sizeof(float));
            pendingOffset_ += samples;
            got += take;
        }
        position_ += got;
        return got;
    }

private:
    // Builds the whole decoding chain from the start of the file, both for the first opening and
    // for a backward seek. Each FFmpeg object goes to its owner as soon as it exists, so a later
    // failure that throws still frees it.
    void open() {
        AVFormatContext* raw = nullptr;
        const QByteArray name = QFile::encodeName(path_);
        if (const int code = avformat_open_input(&raw, name.constData(), nullptr, nullptr); code < 0)
            fail("avformat_open_input", code);
        format_context_.reset(raw);
        if (const int code = avformat_find_stream_info(raw, nullptr); code < 0) fail("avformat_find_stream_info", code);
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        // A negative result is itself the error code; a stream without a decoder gets one made up
        // for it.
        if (stream_ < 0 || !codec) fail("av_find_best_stream", stream_ < 0 ? stream_ : AVERROR_DECODER_NOT_FOUND);
        const AVStream* stream = raw->streams[stream_];
        codec_.reset(avcodec_alloc_context3(codec));
        if (!codec_) fail("avcodec_alloc_context3", AVERROR(ENOMEM));
        if (const int code = avcodec_parameters_to_context(codec_.get(), stream->codecpar); code < 0)
            fail("avcodec_parameters_to_context", code);
        if (const int code = avcodec_open2(codec_.get(), codec, nullptr); code < 0) fail("avcodec_open2", code);
        const int rate = codec_->sample_rate;
        const int channels = codec_->ch_layout.nb_channels;
        if (rate <= 0 || channels <= 0) throw CaptureError("audio format", std::nullopt, "no sample rate or channels");

        SwrContext* resampler = nullptr;
        // Layout and rate are the same on both sides, so this only converts the decoder's sample
        // format, often planar, to interleaved float, and the frame count stays the same.
        int code = swr_alloc_set_opts2(&resampler, &codec_->ch_layout, AV_SAMPLE_FMT_FLT, rate, &codec_->ch_layout,
                                       codec_->sample_fmt, rate, 0, nullptr);
        if (code < 0) fail("swr_alloc_set_opts2", code);
        resampler_.reset(resampler);
        if ((code = swr_init(resampler)) < 0) fail("swr_init", code);

        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet_ || !frame_) fail("av_frame_alloc", AVERROR(ENOMEM));
        format_ = {static_cast<double>(rate), channels, statedFrames(*raw, *stream, rate)};
        // Samples and end flags left from before a reopening would otherwise be served as the
        // start of the file.
        pending_.clear();
        pendingOffset_ = 0;
        position_ = 0;
        draining_ = false;
        finished_ = false;
    }

    // Prefers the stream's own duration over the container's, which counts microseconds: 2,500,000
    // at 48000 Hz becomes 120000 frames. Zero means that neither is stated.
    static std::int64_t statedFrames(const AVFormatContext& context, const AVStream& stream, int rate) {
        if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0)
            return av_rescale_q(stream.duration, stream.time_base, AVRational{1, rate});
        if (context.duration != AV_NOPTS_VALUE && context.duration > 0)
            return av_rescale_q(context.duration, AVRational{1, AV_TIME_BASE}, AVRational{1, rate});
        return 0;
    }

    // Decodes until at least one frame of samples is pending; false at the end of the stream.
    bool decodeMore() {
        // Whatever is still pending is dropped here, so read() calls this only once the offset has
        // reached the end.
        pending_.clear();
        pendingOffset_ = 0;
        while (!finished_) {
            const int received = avcodec_receive_frame(codec_.get(), frame_.get());
            if (received == 0) {
                convertFrame();
                av_frame_unref(frame_.get());
                if (!pending_.empty()) return true;
                // A frame without samples is no end of stream; the loop asks for another.
                continue;
            }
            if (received == AVERROR_EOF) {
                finished_ = true;
                break;
            }
            // EAGAIN is the decoder's request for more input, not a failure.
            if (received != AVERROR(EAGAIN)) fail("avcodec_receive_frame", received);
            feedPacket();
        }
        return false;
    }

    // Gives the decoder one packet of the chosen stream, passing over those of other streams, or
    // the signal that no more will come.
    void feedPacket() {
        // The decoder has been told that the input is over yet still asks for some; finishing here
        // keeps decodeMore() from looping forever.
        if (draining_) {
            finished_ = true;
            return;
        }
        for (;;) {
            const int code = av_read_frame(format_context_.get(), packet_.get());
            if (code == AVERROR_EOF) {
                draining_ = true;
                // The null packet starts draining, so the frames the decoder has held back still
                // come out.
                avcodec_send_packet(codec_.get(), nullptr);
                return;
            }
            if (code < 0) fail("av_read_frame", code);
            const bool ours = packet_->stream_index == stream_;
            const int sent = ours ? avcodec_send_packet(codec_.get(), packet_.get()) : 0;
            // The packet is reused for the next read and has to be released first, whether or not
            // it was sent.
            av_packet_unref(packet_.get());
            // A damaged packet costs its own samples only; the decoder goes on with the next.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) fail("avcodec_send_packet", sent);
            if (ours) return;
        }
    }

    // Sizes the block for the full frame, converts into it, then cuts it to what the resampler
    // really wrote.
    void convertFrame() {
        const int frames = frame_->nb_samples;
        if (frames <= 0) return;
        pending_.resize(static_cast<std::size_t>(frames * format_.channels));
        auto* output = reinterpret_cast<uint8_t*>(pending_.data());
        const int converted = swr_convert(resampler_.get(), &output, frames,
                                          const_cast<const uint8_t**>(frame_->extended_data), frames);
        if (converted < 0) fail("swr_convert", converted);
        pending_.resize(static_cast<std::size_t>(converted * format_.channels));
        // NaN and infinities become silence, so callers can do arithmetic on the samples without
        // checking them.
        for (float& sample : pending_)
            if (!std::isfinite(sample)) sample = 0;
    }

    QString path_;
    std::unique_ptr<AVFormatContext, FormatCloser> format_context_;
    std::unique_ptr<AVCodecContext, CodecCloser> codec_;
    std::unique_ptr<SwrContext, ResamplerCloser> resampler_;
    std::unique_ptr<AVPacket, PacketCloser> packet_;
    std::unique_ptr<AVFrame, FrameCloser> frame_;
    int stream_ = -1;
    AudioFileFormat format_;
    std::vector<float> pending_;
    // Counts single samples, not frames, whereas position_ counts the frames handed out since the
    // start of the file.
    std::size_t pendingOffset_ = 0;
    std::int64_t position_ = 0;
    bool draining_ = false;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<AudioFileReader> openAudioFileWithFFmpeg(const QString& path) {
    return std::make_unique<FFmpegReader>(path);
}

std::unique_ptr<AudioFileReader> openDecodableAudioFile(const QString& path) {
    try {
        return openAudioFile(path);
    } catch (const CaptureError&) {
        return openAudioFileWithFFmpeg(path);
    }
}

}  // namespace kiv
