#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::test {

// What FFmpeg finds in a file: container, codec, rate, channels and length.
struct FfmpegProbe {
    std::string container;
    std::string codec;
    int sampleRate = 0;
    int channels = 0;
    double seconds = 0;
    std::int64_t decodedFrames = 0;
    std::vector<float> samples;  // the first two channels interleaved, when the decoder gives planar float
    std::map<std::string, std::string> tags;  // container metadata
};
std::optional<FfmpegProbe> probeWithFfmpeg(const QString& path);

// What libsndfile finds in a PCM file, with the samples and the loop information of an "acid" chunk.
struct SndfileProbe {
    int format = 0;  // SF_FORMAT_* major | subtype | endianness as libsndfile reports them
    int sampleRate = 0;
    int channels = 0;
    std::int64_t frames = 0;
    std::vector<float> samples;  // interleaved
    std::optional<int> loopBpm;  // from SF_LOOP_INFO
    std::optional<int> loopBeats;
    std::optional<int> loopRoot;
};
std::optional<SndfileProbe> probeWithSndfile(const QString& path);

// Tags as TagLib reads them.
struct TagProbe {
    QString title;
    std::optional<int> bpm;
    QString key;
    int id3v2Version = 0;  // 0 without an ID3v2 tag
    std::vector<std::string> mp4Items;
};
std::optional<TagProbe> readTags(const QString& path);

}  // namespace kiv::test
