#pragma once

#include "library/export/export_progress.h"

#include <cstdint>
#include <functional>
#include <stop_token>

namespace kiv {

class AudioFileReader;

// Receives the finished stereo blocks of an export: full-scale float, non-interleaved.
using ExportSink = std::function<void(const float* left, const float* right, std::int64_t frames)>;

struct ExportRegion {
    std::int64_t start = 0;   // first frame of the master
    std::int64_t frames = 0;  // frames to read from there
    double outputRate = 48'000;
    float gain = 1;
};

// Reads the region from the master in blocks of at most 32,768 frames, applies the gain and the 3 ms
// fades at both ends of the region, converts to the output rate when the master's differs, and hands
// stereo blocks to the sink. A mono master sounds on both channels; channels beyond two are left out.
// Throws ExportCancelled when `cancel` is requested before a read, the reader's error on a failed read,
// and CaptureError when the master ends before the region does.
void runExportRegionLoop(AudioFileReader& master, const ExportRegion& region, ExportProgress* progress,
                         std::stop_token cancel, const ExportSink& sink);

// Frames of each 3 ms fade at this rate.
std::int64_t exportFadeFrames(double sampleRate);

}  // namespace kiv
