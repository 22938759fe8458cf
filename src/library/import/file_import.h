#pragma once

#include "analysis/analyzer.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

namespace kiv::FileImport {

// A dropped file turned into a staged clip master, already scanned.
struct Master {
    QString temp;  // Importing/<UUID>.caf in the library folder
    Analyzer::Analysis analysis;
    std::optional<QString> peaksTemp;  // Importing/<UUID>.peaks, once stagePeaks has written it
};

// Why an import failed; the caller chooses the words.
class Failure final : public std::exception {
public:
    enum class Kind { unreadable, noSpace };
    explicit Failure(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override {
        return kind_ == Kind::noSpace ? "not enough disk space" : "the file cannot be read";
    }
    bool operator==(const Failure& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

// Bytes available on the library's volume; none when that cannot be found out.
using FreeSpace = std::function<std::optional<std::int64_t>()>;

QString stagingFolder();

// Copies the file's sound into a staged master (CAF, 32-bit float, stereo, at the file's own rate)
// and scans it. Runs on a background thread. Throws Failure, or PlatformError when the staging
// folder cannot be made; on failure nothing is left in the staging folder.
Master makeMaster(const QString& source, const QUuid& identifier);
Master makeMaster(const QString& source, const QUuid& identifier, const FreeSpace& freeSpace);

// Writes the master's peaks beside it in the staging folder, so that keeping the clip later is only
// a matter of renames (the write waits for the disk). Runs on a background thread. A failure leaves no
// file and no peaksTemp: the waveform is then drawn from the master.
void stagePeaks(Master& master);

void convert(const QString& source, const QString& staged, const FreeSpace& freeSpace);

// Removes the staging folder and everything in it; errors are ignored.
void clearStaging();

// "wav", "aiff", "mp3", "m4a" or "other", for the usage counts.
QString formatLabel(const QString& path);

}  // namespace kiv::FileImport
