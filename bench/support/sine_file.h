#pragma once

#include <QFile>
#include <QString>

#include <sndfile.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace kiv::bench {

// A steady stereo tone of `seconds` at `rate`, written as `format` (a libsndfile major and subtype).
inline void writeSine(const QString& path, double seconds, int rate, int format = SF_FORMAT_CAF | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate) * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.4f * float(std::sin(0.03 * double(i / 2)));
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
    sf_close(file);
}

}  // namespace kiv::bench
