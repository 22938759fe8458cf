#pragma once

#include "analysis/silence_detector.h"

#include <QString>

#include <vector>

namespace kiv::Analyzer {

// What one scan of a finished audio file measures.
struct Analysis {
    double duration = 0;       // seconds: frames actually read / sample rate
    std::vector<float> peaks;  // largest absolute sample of any channel, one per 5 ms bucket
    SilenceDetector::Result silence;
    bool operator==(const Analysis&) const = default;
};

// Reads the file once from its first frame to its last. Throws CaptureError when the file cannot be
// opened or a read fails before the end of the file.
Analysis analyze(const QString& path);

}  // namespace kiv::Analyzer
