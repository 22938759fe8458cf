#include "platform/files/aac_m4a_writer.h"

#include "diagnostics/platform_error.h"
#include "platform/files/ffmpeg_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <limits>
#include <thread>
#include <vector>

namespace kiv {

namespace {

// Frames of one stretch encoded on its own: 128 AAC frames, about 2.7 s at 48 kHz.
constexpr std::int64_t stretchFrames = 128 * 1'024;
// Frames each encoder hears before its stretch (its model and reservoir settle) and after it (its last
// window choice sees what follows).
constexpr std::int64_t leadIn = 8 * 1'024;
constexpr std::int64_t leadOut = 2 * 1'024;
// Stretches encoded at once; each holds about 1.1 MB of samples.
constexpr unsigned maxWorkers = 8;

PlatformError ffmpegError(int code, const char* call) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return PlatformError(QStringLiteral("ffmpeg"), code, QString("%1: %2").arg(call, QString::fromUtf8(text)));
}

void check(int code, const char* call) {
    if (code < 0) throw ffmpegError(code, call);
}

struct EncoderCloser {
    void operator()(AVCodecContext* encoder) const { avcodec_free_context(&encoder); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using EncoderPtr = std::unique_ptr<AVCodecContext, EncoderCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;
using Packets = std::vector<PacketPtr>;

struct EncoderSettings {
    int sampleRate = 48'000;
    std::int64_t bitRate = 0;
    bool globalHeader = false;
};

EncoderPtr openEncoder(const EncoderSettings& settings) {
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) throw ffmpegError(AVERROR_ENCODER_NOT_FOUND, "avcodec_find_encoder_by_name");
    EncoderPtr encoder(avcodec_alloc_context3(codec));
    if (!encoder) throw ffmpegError(AVERROR(ENOMEM), "avcodec_alloc_context3");
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = settings.sampleRate;
    encoder->bit_rate = settings.bitRate;
    encoder->time_base = AVRational{1, settings.sampleRate};
    encoder->flags |= AV_CODEC_FLAG_BITEXACT;
    // One encoder per stretch already fills the cores.
    encoder->thread_count = 1;
    av_channel_layout_default(&encoder->ch_layout, 2);
    if (settings.globalHeader) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The default two-loop search is slower on most material for no audible gain at this bit rate.
    av_opt_set(encoder->priv_data, "aac_coder", "fast", 0);
    check(avcodec_open2(encoder.get(), codec, nullptr), "avcodec_open2");
    return encoder;
}

// Samples from frame `origin` of the whole stream; the packets starting in [keepFrom, keepUntil) are
// this stretch's own.
struct Stretch {
    std::vector<float> left;
    std::vector<float> right;
    std::int64_t origin = 0;
    std::int64_t keepFrom = 0;
    std::int64_t keepUntil = std::numeric_limits<std::int64_t>::max();
};

// Encodes the stretch with an encoder of its own; gives its packets, timed in the whole stream.
Packets encodeStretch(const EncoderSettings& settings, const Stretch& stretch) {
    const EncoderPtr encoder = openEncoder(settings);
    const FramePtr frame(av_frame_alloc());
    const PacketPtr packet(av_packet_alloc());
    if (!frame || !packet) throw ffmpegError(AVERROR(ENOMEM), "av_frame_alloc");
    frame->format = encoder->sample_fmt;
    frame->sample_rate = settings.sampleRate;
    frame->nb_samples = encoder->frame_size;
    check(av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout), "av_channel_layout_copy");
    check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");

    Packets kept;
    const auto send = [&](const AVFrame* input) {
        check(avcodec_send_frame(encoder.get(), input), "avcodec_send_frame");
        while (true) {
            const int received = avcodec_receive_packet(encoder.get(), packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            check(received, "avcodec_receive_packet");
            const std::int64_t time = stretch.origin + packet->pts;
            if (time < stretch.keepFrom || time >= stretch.keepUntil) {
                av_packet_unref(packet.get());
                continue;
            }
            PacketPtr own(av_packet_alloc());
            if (!own) throw ffmpegError(AVERROR(ENOMEM), "av_packet_alloc");
            av_packet_move_ref(own.get(), packet.get());
            own->pts = time;
            own->dts = stretch.origin + own->dts;
            kept.push_back(std::move(own));
        }
    };
    const auto total = static_cast<std::int64_t>(stretch.left.size());
    for (std::int64_t offset = 0; offset < total; offset += encoder->frame_size) {
        check(av_frame_make_writable(frame.get()), "av_frame_make_writable");
        const auto count = static_cast<int>(std::min<std::int64_t>(encoder->frame_size, total - offset));
        std::copy_n(stretch.left.begin() + offset, count, reinterpret_cast<float*>(frame->data[0]));
        std::copy_n(stretch.right.begin() + offset, count, reinterpret_cast<float*>(frame->data[1]));
        frame->nb_samples = count;
        frame->pts = offset;
        send(frame.get());
    }
    send(nullptr);
    return kept;
}

}  // namespace

struct AacM4aWriter::Handle {
    AVFormatContext* container = nullptr;
    AVStream* stream = nullptr;
    EncoderSettings settings;
    std::int64_t priming = 0;  // frames of the encoder's delay before the first sample
    unsigned workers = 1;
    // Samples not yet handed to a stretch encoder, from frame `bufferStart`.
    std::vector<float> left;
    std::vector<float> right;
    std::int64_t bufferStart = 0;
    std::int64_t nextStretch = 0;  // first own frame of the stretch being gathered
    // Last member: destroyed first, so an abandoned writer waits for its encoders before closing the file.
    std::deque<std::future<Packets>> pending;

    ~Handle() {
        pending.clear();
        if (container) {
            avio_closep(&container->pb);
            avformat_free_context(container);
        }
    }

    std::int64_t bufferEnd() const { return bufferStart + static_cast<std::int64_t>(left.size()); }

    // Hands the frames up to `end` (the stretch's own, its lead-in and lead-out) to an encoder of its own.
    void dispatch(std::int64_t end, bool last) {
        Stretch stretch;
        stretch.origin = std::max(bufferStart, nextStretch - leadIn);
        stretch.keepFrom = nextStretch - priming;
        if (!last) stretch.keepUntil = nextStretch + stretchFrames - priming;
        const auto from = static_cast<std::ptrdiff_t>(stretch.origin - bufferStart);
        const auto to = static_cast<std::ptrdiff_t>(end - bufferStart);
        stretch.left.assign(left.begin() + from, left.begin() + to);
        stretch.right.assign(right.begin() + from, right.begin() + to);
        pending.push_back(std::async(std::launch::async, [settings = settings, stretch = std::move(stretch)] {
            return encodeStretch(settings, stretch);
        }));
        if (last) return;
        nextStretch += stretchFrames;
        const auto drop = static_cast<std::ptrdiff_t>(std::max<std::int64_t>(0, nextStretch - leadIn - bufferStart));
        left.erase(left.begin(), left.begin() + drop);
        right.erase(right.begin(), right.begin() + drop);
        bufferStart += drop;
    }

    // Writes the oldest stretch's packets once its encoder is done.
    void muxOldest() {
        const Packets packets = pending.front().get();
        pending.pop_front();
        for (const PacketPtr& packet : packets) {
            av_packet_rescale_ts(packet.get(), AVRational{1, settings.sampleRate}, stream->time_base);
            packet->stream_index = stream->index;
            check(av_write_frame(container, packet.get()), "av_write_frame");
        }
        if (container->pb->error < 0) throw ffmpegError(container->pb->error, "avio_write");
    }

    void muxFinished() {
        using namespace std::chrono_literals;
        while (!pending.empty() && (pending.size() > workers || pending.front().wait_for(0s) == std::future_status::ready)) {
            muxOldest();
        }
    }
};

AacM4aWriter::AacM4aWriter(const QString& path, int sampleRate, std::int64_t bitRate,
                           std::optional<std::int64_t> tempo)
    : handle_(std::make_unique<Handle>()) {
    routeFfmpegMessagesToLog();
    Handle& h = *handle_;
    const QByteArray file = path.toLocal8Bit();
    check(avformat_alloc_output_context2(&h.container, nullptr, "ipod", file.constData()),
          "avformat_alloc_output_context2");
    h.container->flags |= AVFMT_FLAG_BITEXACT;
    h.settings = {sampleRate, bitRate, (h.container->oformat->flags & AVFMT_GLOBALHEADER) != 0};
    h.workers = std::clamp(std::thread::hardware_concurrency(), 1u, maxWorkers);

    // Opened only to describe the stream; every stretch's encoder is set up the same way.
    const EncoderPtr encoder = openEncoder(h.settings);
    h.priming = encoder->initial_padding;
    h.stream = avformat_new_stream(h.container, nullptr);
    if (!h.stream) throw ffmpegError(AVERROR(ENOMEM), "avformat_new_stream");
    h.stream->time_base = encoder->time_base;
    check(avcodec_parameters_from_context(h.stream->codecpar, encoder.get()), "avcodec_parameters_from_context");
    if (tempo && *tempo > 0) {
        av_dict_set(&h.container->metadata, "tmpo", QByteArray::number(static_cast<qlonglong>(*tempo)).constData(), 0);
    }

    check(avio_open(&h.container->pb, file.constData(), AVIO_FLAG_WRITE), "avio_open");
    check(avformat_write_header(h.container, nullptr), "avformat_write_header");
}

AacM4aWriter::~AacM4aWriter() = default;

void AacM4aWriter::write(const float* left, const float* right, std::int64_t frames) {
    Handle& h = *handle_;
    h.left.insert(h.left.end(), left, left + frames);
    h.right.insert(h.right.end(), right, right + frames);
    while (h.bufferEnd() >= h.nextStretch + stretchFrames + leadOut) {
        h.dispatch(h.nextStretch + stretchFrames + leadOut, false);
        h.muxFinished();
    }
}

void AacM4aWriter::close() {
    Handle& h = *handle_;
    h.dispatch(h.bufferEnd(), true);
    while (!h.pending.empty()) h.muxOldest();
    check(av_write_trailer(h.container), "av_write_trailer");
    avio_flush(h.container->pb);
    if (h.container->pb->error < 0) throw ffmpegError(h.container->pb->error, "avio_write");
    check(avio_closep(&h.container->pb), "avio_closep");
}

}  // namespace kiv
