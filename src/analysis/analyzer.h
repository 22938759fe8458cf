#pragma once

#include "analysis/silence_detector.h"

#include <QString>

#include <vector>

namespace kiv {

class AudioFileReader;

namespace Analyzer {

// What one scan of a finished audio file measures.
struct Analysis {
    double duration = 0;       // seconds: frames actually read / sample rate
    std::vector<float> peaks;  // largest absolute sample of any channel, one per 5 ms bucket
    SilenceDetector::Result silence;
    bool operator==(const Analysis&) const = default;
};

// Frames per peak bucket: 200 buckets a second.
std::int64_t bucketFrames(double sampleRate);

// Reads the file once from its first frame to its last. Throws CaptureError when the file cannot be
// opened or a read fails, or stops delivering frames, before the end of the file.
Analysis analyze(const QString& path);
Analysis analyze(AudioFileReader& reader);

}  // namespace Analyzer
}  // namespace kiv
