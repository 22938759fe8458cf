#pragma once

#include "analysis/chord_analysis.h"
#include "platform/files/soxr_resampler.h"

#include <QString>

#include <vector>

namespace kiv::test {

// The audio file at `path` played `speed` times as fast, so at `speed` times its tempo, at `rate`.
inline std::vector<float> renderAtSpeed(const QString& path, double speed, double rate = 48000) {
    const ChordAnalysis::Region region = ChordAnalysis::readRegion(path, ChordAnalysis::regionChunkFrames, 0, 1);
    SoxrResampler converter(ChordAnalysis::analysisRate * speed, rate, 1);
    std::vector<float> out(static_cast<std::size_t>(static_cast<double>(region.samples.size()) * 3 / speed) + 8192);
    const float* in = region.samples.data();
    float* o = out.data();
    std::size_t written = converter.process(&in, region.samples.size(), &o, out.size()).outputWritten;
    for (std::size_t more = 1; more > 0; written += more) {
        float* tail = out.data() + written;
        more = converter.process(nullptr, 0, &tail, out.size() - written).outputWritten;
    }
    out.resize(written);
    return out;
}

}  // namespace kiv::test
