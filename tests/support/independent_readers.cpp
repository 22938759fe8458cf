/*
 * Reads audio files back through FFmpeg, libsndfile and TagLib, each filling a plain result
 * struct. The three readers share no state and can be called in any order. An empty result means
 * the file could not be opened or recognised or, with FFmpeg, that it has no audio stream; details
 * that are merely absent keep the struct's defaults. The FFmpeg reader collects the container's
 * facts first and then passes the open file to the decoder, which reads it to its end.
 */
#include "support/independent_readers.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <memory>

namespace kiv::test {

namespace {

// Decodes the stream; keeps the first two channels interleaved in `samples` when the decoder gives planar float.
std::int64_t decodeAll(AVFormatContext* format, int streamIndex, std::vector<float>& samples) {
    const AVCodecParameters* parameters = format->streams[streamIndex]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    // -1 tells a stream that could not be decoded at all from one that decoded to 0 frames.
    if (!codec) return -1;
    // FFmpeg's free function wants the address of the pointer, so the deleter passes that of its
    // own copy.
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> decoder(avcodec_alloc_context3(codec), [](AVCodecContext* c) {
        avcodec_free_context(&c);
    });
    avcodec_parameters_to_context(decoder.get(), parameters);
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return -1;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t frames = 0;
    // A packet can give no frame, one or several, so this receives until the decoder has nothing
    // more to give. Frames are counted in every sample format, but samples are kept for planar
    // float alone.
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame) == 0) {
            frames += frame->nb_samples;
            if (frame->format != AV_SAMPLE_FMT_FLTP) continue;
            // A mono stream has no second plane, so its one channel is written twice: 1024 mono
            // frames still give 2048 floats.
            const int right = frame->ch_layout.nb_channels > 1 ? 1 : 0;
            for (int i = 0; i < frame->nb_samples; ++i) {
                samples.push_back(reinterpret_cast<const float*>(frame->extended_data[0])[i]);
                samples.push_back(reinterpret_cast<const float*>(frame->extended_data[right])[i]);
            }
        }
    };
    // Packets of other streams are not decoded, but they too must be unreferenced before the next
    // read.
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == streamIndex && avcodec_send_packet(decoder.get(), packet) == 0) drain();
        av_packet_unref(packet);
    }
    // The null packet starts draining: without it the frames a codec holds back for its delay
    // would be missing from the count.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    return frames;
}

}  // namespace

std::optional<FfmpegProbe> probeWithFfmpeg(const QString& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) return std::nullopt;
    // Made only after a successful open. It keeps the address of `format`, so it must be declared
    // after it and go first.
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closer(&format, avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0) return std::nullopt;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return std::nullopt;
    FfmpegProbe probe;
    probe.container = format->iformat->name;
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    probe.codec = avcodec_get_name(parameters->codec_id);
    probe.sampleRate = parameters->sample_rate;
    probe.channels = parameters->ch_layout.nb_channels;
    // The duration is in microseconds: 2500000 gives 2.5 s. An unknown one is negative and becomes
    // 0.
    probe.seconds = format->duration > 0 ? double(format->duration) / AV_TIME_BASE : 0;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(format->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) probe.tags[entry->key] = entry->value;
    probe.decodedFrames = decodeAll(format, index, probe.samples);
    return probe;
}

std::optional<SndfileProbe> probeWithSndfile(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) return std::nullopt;
    SndfileProbe probe;
    probe.format = info.format;
    probe.sampleRate = info.samplerate;
    probe.channels = info.channels;
    probe.frames = info.frames;
    // The buffer is sized in floats while the read below counts frames: 1000 stereo frames need
    // 2000 floats.
    probe.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, probe.samples.data(), info.frames);
    SF_LOOP_INFO loop{};
    if (sf_command(file, SFC_GET_LOOP_INFO, &loop, sizeof loop) == SF_TRUE) {
        // Adding 0.5 before the cut rounds to the nearest whole tempo: 119.98 gives 120, not 119.
        probe.loopBpm = static_cast<int>(loop.bpm + 0.5);
        probe.loopBeats = loop.num_beats;
        probe.loopRoot = loop.root_key;
    }
    sf_close(file);
    return probe;
}

std::optional<TagProbe> readTags(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    TagProbe probe;
    if (path.endsWith(".mp3")) {
        TagLib::MPEG::File file(name.constData());
        if (!file.isValid()) return std::nullopt;
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
        // A valid MP3 without an ID3v2 tag is a result with default fields, not a failure.
        if (!tag) return probe;
        probe.id3v2Version = static_cast<int>(tag->header()->majorVersion());
        probe.title = QString::fromStdString(tag->title().to8Bit(true));
        const auto& frames = tag->frameListMap();
        if (frames.contains("TBPM")) probe.bpm = frames["TBPM"].front()->toString().toInt();
        if (frames.contains("TKEY")) probe.key = QString::fromStdString(frames["TKEY"].front()->toString().to8Bit(true));
        return probe;
    }
    // A path that does not end in ".mp3" is read as MP4.
    TagLib::MP4::File file(name.constData());
    if (!file.isValid()) return std::nullopt;
    for (const auto& [key, item] : file.tag()->itemMap()) probe.mp4Items.push_back(key.to8Bit(true));
    if (file.tag()->contains("tmpo")) probe.bpm = file.tag()->item("tmpo").toInt();
    probe.title = QString::fromStdString(file.tag()->title().to8Bit(true));
    return probe;
}

}  // namespace kiv::test
