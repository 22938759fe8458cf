#pragma once

#include "library/export/export_format.h"
#include "library/export/export_progress.h"
#include "library/export/export_quality.h"

#include <QString>

#include <optional>
#include <stop_token>

namespace kiv {

struct Recording;

// Renders the clip's kept region from its master file (in the Recordings folder) into `destination`
// in the format and quality given, multiplied by `gain`. Returns when the destination holds the
// finished file. On any failure the destination is untouched and no temporary file is left behind;
// the error is CaptureError, PlatformError, or ExportCancelled once `cancel` is requested.
void writeExport(const Recording& clip, ExportFormat format, const QString& destination, ExportProgress* progress,
                 ExportQuality quality, float gain, std::stop_token cancel = {});

// The sample rate of a studio-quality WAV or AIFF: the master's, at most 96 kHz; 48 kHz when unknown.
double studioSampleRate(double masterRate);

// The key as the MP3's TKEY frame writes it: short, in sharps, in ASCII (A♯ minor → A#m).
QString mp3KeyText(const QString& key);

// Whether a 16- or 24-bit stereo PCM file of `frames` frames fits the 32-bit sizes of WAV and AIFF,
// with room for the header and the "acid" chunk.
bool pcmFileFits(std::int64_t frames, int bitDepth);

}  // namespace kiv
