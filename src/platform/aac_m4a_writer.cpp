/*
 * Encodes stereo float samples to AAC in an M4A file through FFmpeg. The constructor sets up the
 * encoder and writes the header, write gathers samples into frames of the encoder's size, and
 * close sends the remainder, drains the encoder and writes the trailer. Only close completes the
 * file: destruction alone releases the resources. FFmpeg failures are thrown as PlatformError.
 */
#include "platform/aac_m4a_writer.h"

#include "diagnostics/platform_error.h"
#include "platform/ffmpeg_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>

namespace kiv {

namespace {

PlatformError ffmpegError(int code, const char* call) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return PlatformError(QStringLiteral("ffmpeg"), code, QString("%1: %2").arg(call, QString::fromUtf8(text)));
}

// Only negative codes are failures; avformat_write_header, for one, may return a positive value on
// success.
void check(int code, const char* call) {
    if (code < 0) throw ffmpegError(code, call);
}

}  // namespace

// Owns the FFmpeg objects. Members start null and the free functions accept null, so a constructor
// that throws halfway still cleans up.
struct AacM4aWriter::Handle {
    AVFormatContext* container = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int filled = 0;  // frames waiting in `frame`
    // Counted in samples per channel, which matches the encoder's time base of 1 / sampleRate.
    std::int64_t nextPts = 0;

    ~Handle() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (container) {
            // Freeing the context does not close its file, so that comes first. The stream belongs
            // to the container and goes with it.
            avio_closep(&container->pb);
            avformat_free_context(container);
        }
    }

    // Sends a frame (or null to drain) and writes every packet the encoder has ready.
    void encode(AVFrame* input) {
        check(avcodec_send_frame(encoder, input), "avcodec_send_frame");
        while (true) {
            const int received = avcodec_receive_packet(encoder, packet);
            // EAGAIN means the encoder wants more input, EOF that it is fully drained. Emptying it
            // each time leaves room for the next frame.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            check(received, "avcodec_receive_packet");
            // The muxer may replace the stream's time base when it writes the header, so
            // timestamps are converted to the one in force.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_write_frame(container, packet), "av_write_frame");
        }
    }

    void sendFilledFrame() {
        // Nothing is left over when the length is a multiple of the frame size.
        if (filled == 0) return;
        frame->nb_samples = filled;
        frame->pts = nextPts;
        nextPts += filled;
        encode(frame);
        filled = 0;
        // The encoder may still hold a reference to these buffers; this gives the frame its own
        // copy before new samples overwrite them.
        check(av_frame_make_writable(frame), "av_frame_make_writable");
        frame->nb_samples = encoder->frame_size;
    }
};

AacM4aWriter::AacM4aWriter(const QString& path, int sampleRate, std::int64_t bitRate,
                           std::optional<std::int64_t> tempo)
    : handle_(std::make_unique<Handle>()) {
    routeFfmpegMessagesToLog();
    Handle& h = *handle_;
    const QByteArray file = path.toLocal8Bit();
    // The muxer is named outright, so the path's extension does not choose it. The file itself is
    // not opened yet.
    check(avformat_alloc_output_context2(&h.container, nullptr, "ipod", file.constData()),
          "avformat_alloc_output_context2");
    h.container->flags |= AVFMT_FLAG_BITEXACT;

    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) throw ffmpegError(AVERROR_ENCODER_NOT_FOUND, "avcodec_find_encoder_by_name");
    h.encoder = avcodec_alloc_context3(codec);
    if (!h.encoder) throw ffmpegError(AVERROR(ENOMEM), "avcodec_alloc_context3");
    h.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    h.encoder->sample_rate = sampleRate;
    h.encoder->bit_rate = bitRate;
    h.encoder->time_base = AVRational{1, sampleRate};
    h.encoder->flags |= AV_CODEC_FLAG_BITEXACT;
    av_channel_layout_default(&h.encoder->ch_layout, 2);
    // Such containers keep the codec configuration in their header, and the encoder must know this
    // before it is opened.
    if (h.container->oformat->flags & AVFMT_GLOBALHEADER) h.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The default two-loop search is several times slower for no audible gain at this bit rate.
    av_opt_set(h.encoder->priv_data, "aac_coder", "fast", 0);
    check(avcodec_open2(h.encoder, codec, nullptr), "avcodec_open2");

    h.stream = avformat_new_stream(h.container, nullptr);
    if (!h.stream) throw ffmpegError(AVERROR(ENOMEM), "avformat_new_stream");
    h.stream->time_base = h.encoder->time_base;
    // Must follow avcodec_open2, which fills in the configuration data copied here.
    check(avcodec_parameters_from_context(h.stream->codecpar, h.encoder), "avcodec_parameters_from_context");
    if (tempo && *tempo > 0) {
        av_dict_set(&h.container->metadata, "tmpo", QByteArray::number(static_cast<qlonglong>(*tempo)).constData(), 0);
    }

    h.frame = av_frame_alloc();
    h.packet = av_packet_alloc();
    if (!h.frame || !h.packet) throw ffmpegError(AVERROR(ENOMEM), "av_frame_alloc");
    h.frame->format = h.encoder->sample_fmt;
    h.frame->sample_rate = sampleRate;
    // frame_size is known only once the encoder is open, and av_frame_get_buffer sizes the planes
    // from the fields set above it.
    h.frame->nb_samples = h.encoder->frame_size;
    check(av_channel_layout_copy(&h.frame->ch_layout, &h.encoder->ch_layout), "av_channel_layout_copy");
    check(av_frame_get_buffer(h.frame, 0), "av_frame_get_buffer");

    // Opening truncates an existing file, so it waits until the encoder setup has succeeded.
    check(avio_open(&h.container->pb, file.constData(), AVIO_FLAG_WRITE), "avio_open");
    check(avformat_write_header(h.container, nullptr), "avformat_write_header");
}

// Defined here because deleting the Handle needs its complete type.
AacM4aWriter::~AacM4aWriter() = default;

// frames counts samples per channel. With a frame size of 1024 and 1000 already waiting, a call
// with 100 copies 24, sends the frame, then keeps 76 for the next call or close.
void AacM4aWriter::write(const float* left, const float* right, std::int64_t frames) {
    Handle& h = *handle_;
    std::int64_t done = 0;
    while (done < frames) {
        const int room = h.encoder->frame_size - h.filled;
        const int count = static_cast<int>(std::min<std::int64_t>(room, frames - done));
        std::copy_n(left + done, count, reinterpret_cast<float*>(h.frame->data[0]) + h.filled);
        std::copy_n(right + done, count, reinterpret_cast<float*>(h.frame->data[1]) + h.filled);
        h.filled += count;
        done += count;
        if (h.filled == h.encoder->frame_size) h.sendFilledFrame();
    }
    // Output is buffered and its error is remembered in pb, so a failed disk write may show only
    // here.
    if (h.container->pb->error < 0) throw ffmpegError(h.container->pb->error, "avio_write");
}

// The order matters: the short last frame goes in before draining, and the trailer follows the
// last packet. Call it once and last, since pb is null afterwards and write reads it.
void AacM4aWriter::close() {
    Handle& h = *handle_;
    h.sendFilledFrame();
    h.encode(nullptr);
    check(av_write_trailer(h.container), "av_write_trailer");
    // Pushes out the buffered bytes so that a failure to write them shows in the check below.
    avio_flush(h.container->pb);
    if (h.container->pb->error < 0) throw ffmpegError(h.container->pb->error, "avio_write");
    check(avio_closep(&h.container->pb), "avio_closep");
}

}  // namespace kiv
