/*
 * Turns the kept region of a clip's master recording into one finished audio file. writeExport
 * opens the master, checks its length, works out the kept frames and the output rate, then passes
 * the open reader to the writer for the format. That writer creates its encoder on a temporary
 * file and lets runExportRegionLoop push blocks of stereo floats into it through a callback. The
 * encoder has to be finished or closed before the temporary is renamed onto the destination, so
 * the rename comes last.
 */
#include "library/export/export_writer.h"

#include "analysis/key_names.h"
#include "analysis/note_names.h"
#include "diagnostics/capture_error.h"
#include "diagnostics/platform_error.h"
#include "library/export/export_acid_chunk.h"
#include "library/export/export_region_loop.h"
#include "library/export/mp3_encoder.h"
#include "library/kept_frames.h"
#include "library/library_folders.h"
#include "library/recording.h"
#include "platform/files/aac_m4a_writer.h"
#include "platform/files/audio_file_reader.h"
#include "platform/files/sndfile_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cmath>
#include <filesystem>
#include <limits>

namespace kiv {

namespace {

constexpr double standardRate = 48'000;
constexpr double studioRateLimit = 96'000;
constexpr std::int64_t m4aBitRate = 256'000;
// Room for the header libsndfile writes and the appended "acid" chunk with its pad byte.
constexpr std::int64_t pcmHeaderAllowance = 4'096;
// In seconds. A 10 s clip still exports from a master of 9.96 s but is refused with one of 9.90 s.
constexpr double masterLengthTolerance = 0.05;

// Only the file name of `masterFile` counts, so a hand-edited library cannot point outside Recordings.
QString masterPath(const Recording& clip) {
    const std::optional<QString> path = fileInFolder(recordingsFolder(), clip.masterFile);
    if (!path) throw CaptureError("sf_open", std::nullopt, "the clip has no master file");
    return *path;
}

// The temporary lies in the destination's own folder because a rename cannot move a file between
// volumes. The fresh UUID keeps two exports to the same destination from writing into one file.
QString temporaryPath(const QString& destination, ExportFormat format) {
    const QString name = "." + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + "." + rawValue(format);
    return QFileInfo(destination).dir().filePath(name);
}

std::filesystem::path fsPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

// The error_code overload reports a failed delete without throwing. That matters in writeExport's
// catch block, where a second exception would hide the one that stopped the export.
void removeQuietly(const QString& path) {
    std::error_code ignored;
    std::filesystem::remove(fsPath(path), ignored);
}

// rename() replaces an existing destination in one step, so a reader sees the old file or the new one.
void placeFile(const QString& temporary, const QString& destination) {
    std::error_code error;
    std::filesystem::rename(fsPath(temporary), fsPath(destination), error);
    if (error) {
        throw PlatformError(PlatformError::errnoDomain, error.value(), QString::fromStdString(error.message()));
    }
}

// The encoder writes its tag when it is constructed, so title, tempo and key go in before any
// audio. An exception from the loop skips finish(), and writeExport then deletes the partial file.
void writeMp3(const Recording& clip, const QString& temporary, AudioFileReader& master, const ExportRegion& region,
              ExportProgress* progress, std::stop_token cancel) {
    const std::optional<QString> keyText = clip.key ? std::optional(mp3KeyText(*clip.key)) : std::nullopt;
    MP3Encoder encoder(temporary, clip.title, clip.bpm, keyText, standardRate);
    runExportRegionLoop(master, region, progress, std::move(cancel),
                        [&](const float* left, const float* right, std::int64_t frames) {
                            encoder.encode(left, right, frames);
                        });
    encoder.finish();
}

void writePcm(const Recording& clip, ExportFormat format, const QString& temporary, AudioFileReader& master,
              const ExportRegion& region, int bitDepth, ExportProgress* progress, std::stop_token cancel) {
    const double sourceRate = master.format().sampleRate;
    // Rounded up with one frame to spare, so the size check errs on the high side. 441,000 frames
    // at 44.1 kHz going to 48 kHz give 480,000 + 1.
    const auto outputFrames = static_cast<std::int64_t>(
        std::ceil(double(region.frames) * region.outputRate / sourceRate)) + 1;
    // Beyond 4 GB the 32-bit sizes of the RIFF and FORM headers would wrap and the file would read short.
    if (!pcmFileFits(outputFrames, bitDepth)) {
        throw CaptureError("export", std::nullopt,
                           format == ExportFormat::wav ? "the file would be larger than a WAV file can hold (4 GB)"
                                                       : "the file would be larger than an AIFF file can hold (4 GB)");
    }
    SndfileWriter file(temporary, format == ExportFormat::wav ? SndfileWriter::Container::wav : SndfileWriter::Container::aiff,
                       static_cast<int>(region.outputRate), bitDepth);
    runExportRegionLoop(master, region, progress, std::move(cancel),
                        [&](const float* left, const float* right, std::int64_t frames) {
                            file.write(left, right, frames);
                        });
    file.close();
    // The chunk is appended to the finished file, so it has to wait for close(). A tempo of 0 or
    // below gets no chunk.
    if (format == ExportFormat::wav && clip.bpm && *clip.bpm > 0) {
        // The kept part in seconds: fractions 0.25 to 0.75 of an 8 s clip give 4 s.
        const double seconds = (clip.outF - clip.inF) * clip.duration;
        appendAcidChunk(temporary, acidChunk(double(*clip.bpm), seconds, clip.key));
    }
}

void writeM4a(const Recording& clip, const QString& temporary, AudioFileReader& master, const ExportRegion& region,
              ExportProgress* progress, std::stop_token cancel) {
    // The file is declared at standardRate, so region.outputRate must be the same, or the audio
    // would play at the wrong speed and pitch.
    AacM4aWriter file(temporary, static_cast<int>(standardRate), m4aBitRate, clip.bpm);
    runExportRegionLoop(master, region, progress, std::move(cancel),
                        [&](const float* left, const float* right, std::int64_t frames) {
                            file.write(left, right, frames);
                        });
    file.close();
}

// The region is placed by fractions of the master's length, so a master cut short (a copy that
// stopped, a disk that filled) would silently export the wrong stretch of audio.
void checkMasterCoversClip(const Recording& clip, const AudioFileFormat& format) {
    // While a crop is pending the master still holds the whole take, so its length is compared
    // with the full take's and not with the shorter clip's.
    const double seconds = clip.fullTake ? clip.fullTake->duration : clip.duration;
    const double masterSeconds = format.sampleRate > 0 ? double(format.frames) / format.sampleRate : 0;
    if (masterSeconds + masterLengthTolerance < seconds) {
        throw CaptureError("export", std::nullopt, "the master file is shorter than the clip");
    }
}

}  // namespace

double studioSampleRate(double masterRate) {
    // Written as a negation so that NaN also ends up at the standard rate. Otherwise 44,100 stays
    // as it is and 192,000 becomes 96,000.
    if (!(masterRate > 0)) return standardRate;
    return std::min(masterRate, studioRateLimit);
}

QString mp3KeyText(const QString& key) {
    QString text = sharpSpelling(shortKeyName(key));
    text.replace(flatSign, QStringLiteral("b"));
    text.replace(sharpSign, QStringLiteral("#"));
    text.replace(diminishedSign, QStringLiteral("dim"));
    return text;
}

// Dividing the limit, instead of multiplying the frames, keeps a huge frame count from
// overflowing. At 16 bits a stereo frame takes 4 bytes, so up to 1,073,740,799 frames fit; at 24
// bits it takes 6 bytes and 715,827,199 fit.
bool pcmFileFits(std::int64_t frames, int bitDepth) {
    const std::int64_t limit = std::numeric_limits<std::uint32_t>::max();
    const std::int64_t bytesPerFrame = 2 * (bitDepth / 8);
    return frames <= (limit - pcmHeaderAllowance) / bytesPerFrame;
}

void writeExport(const Recording& clip, ExportFormat format, const QString& destination, ExportProgress* progress,
                 ExportQuality quality, float gain, std::stop_token cancel) {
    const std::unique_ptr<AudioFileReader> master = openAudioFile(masterPath(clip));
    checkMasterCoversClip(clip, master->format());
    const KeptFrames kept = keptFrames(clip, master->format().frames);
    if (kept.start >= kept.end) throw CaptureError("export", std::nullopt, "empty region");

    const QString temporary = temporaryPath(destination, format);
    // Studio quality changes rate and bit depth just for the lossless formats; the others are
    // written at the standard rate whatever the setting.
    const bool studio = quality == ExportQuality::studio && isLossless(format);
    ExportRegion region;
    region.start = kept.start;
    region.frames = kept.end - kept.start;
    region.outputRate = studio ? studioSampleRate(master->format().sampleRate) : standardRate;
    region.gain = gain;
    try {
        switch (format) {
        case ExportFormat::mp3: writeMp3(clip, temporary, *master, region, progress, cancel); break;
        case ExportFormat::m4a: writeM4a(clip, temporary, *master, region, progress, cancel); break;
        case ExportFormat::wav:
        case ExportFormat::aiff:
            writePcm(clip, format, temporary, *master, region, studio ? 24 : 16, progress, cancel);
            break;
        }
        // The format writer has returned by now, so its file object is destroyed and the temporary
        // is complete. A failed rename also lands in the catch block below, which removes the
        // temporary.
        placeFile(temporary, destination);
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
    removeQuietly(temporary);
}

}  // namespace kiv
