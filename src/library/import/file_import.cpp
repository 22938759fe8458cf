/*
 * Converts a user's audio file into a staged stereo master and analyses it. makeMaster prepares
 * the staging folder, has convert copy the audio block by block, and runs the analyzer on the
 * closed result. stagePeaks can then add a peaks file beside it. A failure in conversion or
 * analysis removes the staged file before the error goes on.
 */
#include "library/import/file_import.h"

#include "diagnostics/capture_error.h"
#include "diagnostics/platform_error.h"
#include "library/peaks_file.h"
#include "platform/core/app_paths.h"
#include "platform/files/ffmpeg_audio_reader.h"
#include "platform/files/take_file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <vector>

namespace kiv::FileImport {
namespace {

constexpr std::int64_t chunkFrames = 16384;
constexpr std::int64_t spaceMargin = 100'000'000;

// The folder is created first because QStorageInfo needs an existing path to find its volume. No
// value means the space is unknown, and convert then skips its check.
std::optional<std::int64_t> volumeFreeSpace() {
    QDir().mkpath(AppPaths::dataFolder());
    const QStorageInfo storage(AppPaths::dataFolder());
    if (!storage.isValid() || !storage.isReady()) return std::nullopt;
    return storage.bytesAvailable();
}

}  // namespace

QString stagingFolder() { return AppPaths::dataFolder() + "/Importing"; }

void convert(const QString& source, const QString& staged, const FreeSpace& freeSpace) {
    std::unique_ptr<AudioFileReader> reader;
    try {
        reader = openDecodableAudioFile(source);
    } catch (const std::exception&) {
        throw Failure(Failure::Kind::unreadable);
    }
    const AudioFileFormat format = reader->format();
    if (format.frames <= 0 || format.channels <= 0 || !(format.sampleRate > 0)) throw Failure(Failure::Kind::unreadable);
    // Eight bytes per frame are two 4-byte samples. Ten minutes at 48 kHz are 28,800,000 frames,
    // so 230.4 MB plus the 100 MB margin must be free.
    if (const auto available = freeSpace ? freeSpace() : std::nullopt)
        if (*available < format.frames * 8 + spaceMargin) throw Failure(Failure::Kind::noSpace);

    const auto writer = TakeFileWriter::create(staged, format.sampleRate);
    const auto channels = static_cast<std::size_t>(format.channels);
    std::vector<float> input(static_cast<std::size_t>(chunkFrames) * channels);
    std::vector<float> stereo(static_cast<std::size_t>(chunkFrames) * 2);
    // Left is the first channel, right the second (or the first again): nothing is mixed down.
    const std::size_t rightChannel = channels >= 2 ? 1 : 0;
    for (;;) {
        const std::int64_t frames = reader->read(input, chunkFrames);
        if (frames <= 0) break;
        for (std::int64_t i = 0; i < frames; ++i) {
            const float* frame = input.data() + static_cast<std::size_t>(i) * channels;
            stereo[static_cast<std::size_t>(i) * 2] = frame[0];
            stereo[static_cast<std::size_t>(i) * 2 + 1] = frame[rightChannel];
        }
        const auto written = writer->write(stereo.data(), frames);
        // A short write counts as a failure even when the writer gives no error text.
        if (written.error || written.frames != frames)
            throw CaptureError("write staged file", std::nullopt, written.error.value_or(QString()));
        // A block shorter than requested is taken as the end of the source.
        if (frames < chunkFrames) break;
    }
    // Closed here so that the analyzer, which opens the file by its path, finds it complete.
    writer->close();
}

Master makeMaster(const QString& source, const QUuid& identifier) { return makeMaster(source, identifier, volumeFreeSpace); }

Master makeMaster(const QString& source, const QUuid& identifier, const FreeSpace& freeSpace) {
    const QString folder = stagingFolder();
    if (!QDir().mkpath(folder)) throw PlatformError(PlatformError::fileDomain, 513, "couldn't create " + folder);
    const QString staged = folder + "/" + identifier.toString(QUuid::WithoutBraces).toUpper() + ".caf";
    try {
        convert(source, staged, freeSpace);
        Analyzer::Analysis analysis = Analyzer::analyze(staged);
        // The negated form also rejects a NaN duration.
        if (!(analysis.duration > 0)) throw Failure(Failure::Kind::unreadable);
        return Master{staged, std::move(analysis), std::nullopt};
    } catch (const Failure&) {
        // A Failure keeps its own kind, such as noSpace, while other standard exceptions are
        // reported as unreadable.
        QFile::remove(staged);
        throw;
    } catch (const std::exception&) {
        QFile::remove(staged);
        throw Failure(Failure::Kind::unreadable);
    }
}

// Peaks are optional: if writing fails, the partial file is removed, peaksTemp stays unset and the
// master remains usable. The name follows the master's, so X.caf gets X.peaks.
void stagePeaks(Master& master) {
    const QFileInfo staged(master.temp);
    const QString path = staged.path() + u'/' + staged.completeBaseName() + QStringLiteral(".peaks");
    try {
        writePeaks(path, master.analysis.peaks);
        master.peaksTemp = path;
    } catch (const std::exception&) {
        QFile::remove(path);
    }
}

// Deletes everything in the folder, so it must not run while an import is staging or its files are
// still needed.
void clearStaging() { QDir(stagingFolder()).removeRecursively(); }

// Works on the file name alone, so a dot in a folder name is not mistaken for an extension.
// "take.WAV" gives "wav"; "song.flac" and a name without a dot give "other".
QString formatLabel(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (extension == "wav") return "wav";
    if (extension == "aif" || extension == "aiff") return "aiff";
    if (extension == "mp3") return "mp3";
    if (extension == "m4a") return "m4a";
    return "other";
}

}  // namespace kiv::FileImport
