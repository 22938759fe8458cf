/*
 * Keeps the small files that carry news of an abnormal end from one run to the next. A session
 * marker is stored under its process id; saveEndedSession() turns the markers of dead processes
 * into "exit-" files in Pending, each with the end of the log. loadPending() reads these and the
 * "metrickit-" files back and lists their paths, which removeFiles() can delete once they are
 * dealt with. prune() limits what piles up in both folders.
 */
#include "diagnostics/diagnostics_store.h"

#include "diagnostics/diagnostics_log.h"
#include "diagnostics/diagnostics_timestamp.h"
#include "platform/core/app_paths.h"
#include "platform/core/file_replacement.h"
#include "platform/core/log_category.h"
#include "platform/core/process_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

namespace kiv {
namespace {

std::optional<QByteArray> readWhole(const QString& path) {
    QFile file(path);
    // A folder or a file that can't be opened gives no value, which callers can tell from an empty
    // file.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

// A failure is only logged: diagnostics never get in the user's way.
void writeAtomically(const QString& path, const QByteArray& bytes) {
    try {
        replaceFile(path, bytes);
    } catch (const FileReplacementError& error) {
        consoleLine(QStringLiteral("couldn't write %1: %2").arg(QFileInfo(path).fileName(), error.reason()));
    }
}

struct DatedEntry {
    QString path;
    QDateTime date;
};

// Entries of a folder, newest first by modification date; an entry without a date counts as `now`.
QList<DatedEntry> newestFirst(const QString& folder, const QDateTime& now) {
    QList<DatedEntry> entries;
    const QFileInfoList infos = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& info : infos) {
        const QDateTime modified = info.lastModified();
        entries.append({info.absoluteFilePath(), modified.isValid() ? modified.toUTC() : now});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const DatedEntry& a, const DatedEntry& b) { return a.date > b.date; });
    return entries;
}

void removeEntry(const QString& path) {
    // A link to a folder is removed as a link, so the contents of the folder it points to stay.
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
        QDir(path).removeRecursively();
    } else {
        QFile::remove(path);
    }
}

}  // namespace

DiagnosticsStore::DiagnosticsStore(QString folder, InstanceCheck isRunningInstance)
    : folder_(std::move(folder)), isRunningInstance_(std::move(isRunningInstance)) {}

DiagnosticsStore DiagnosticsStore::makeDefault() { return DiagnosticsStore(AppPaths::diagnosticsFolder()); }

DiagnosticsStore::InstanceCheck DiagnosticsStore::runningInstanceOfThisProgram() {
    return [](std::int32_t pid) {
        // Being alive is not enough, since the system reuses process ids: the marker's number may
        // now belong to a different program.
        if (!ProcessInfo::isAlive(pid)) return false;
        const QString own = ProcessInfo::executableOf(::getpid());
        // When this program's own path can't be read, the answer is no; otherwise two empty paths
        // would count as a match.
        return !own.isEmpty() && ProcessInfo::executableOf(pid) == own;
    };
}

void DiagnosticsStore::writeSessionMarker(const SessionMarker& marker) const {
    QDir().mkpath(folder_);
    // The process id in the name gives instances that run side by side a marker each.
    writeAtomically(folder_ + QString("/session-%1.json").arg(marker.pid), marker.toJson());
}

void DiagnosticsStore::removeSessionMarker(std::int32_t pid) const {
    QFile::remove(folder_ + QString("/session-%1.json").arg(pid));
}

void DiagnosticsStore::saveEndedSession(std::int32_t currentPid, const std::optional<QDateTime>& lastLogAt,
                                        const DiagnosticsLog& log) const {
    const QFileInfoList entries = QDir(folder_).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (!entry.fileName().startsWith("session-") || entry.suffix() != "json") continue;
        const QString path = entry.absoluteFilePath();
        const auto bytes = readWhole(path);
        const auto marker = bytes ? SessionMarker::fromJson(*bytes) : std::nullopt;
        // An unreadable marker is deleted, or it would turn up again in each later call.
        if (!marker) {
            QFile::remove(path);
            continue;
        }
        // This run and other running instances have not ended, so their markers stay.
        if (marker->pid == currentPid) continue;
        if (isRunningInstance_ && isRunningInstance_(marker->pid)) continue;
        // All sessions found in one call get the same log date and a tail of up to 64 KiB from the
        // same log. The tail is read now, so it also holds whatever was logged just before this
        // call.
        const EndedSession session{*marker, lastLogAt, log.tail(65536)};
        // A run with process id 4711 started at 09:30 UTC gets a name ending in "0930-4711.json";
        // the id keeps apart runs that started in the same minute.
        savePayload(session.toJson(), "exit-" + diagnosticsTimestampFormatter(marker->startedAt, "yyyy-MM-dd HHmm") +
                                          "-" + QString::number(marker->pid) + ".json");
        // Comes after the save: if the program dies between the two, the marker is still there and
        // the next pass writes the same file name again.
        QFile::remove(path);
    }
}

void DiagnosticsStore::savePayload(const QByteArray& bytes, const QString& name) const {
    // The name has to be a single path component, so that the file lands directly in Pending.
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..") return;
    QDir().mkpath(pendingFolder());
    writeAtomically(pendingFolder() + "/" + name, bytes);
}

DiagnosticsStore::Pending DiagnosticsStore::loadPending() const {
    QFileInfoList entries = QDir(pendingFolder()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                                                 QDir::Unsorted);
    // The start time leads the rest of an "exit-" name, so sorting by name puts the sessions in
    // order of their start, to the minute.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });
    Pending pending;
    for (const QFileInfo& entry : entries) {
        const auto bytes = readWhole(entry.absoluteFilePath());
        // Entries that can't be read are left out of `files` as well, so removing those files
        // later does not touch them.
        if (!bytes) continue;
        if (entry.fileName().startsWith("exit-")) {
            if (auto session = EndedSession::fromJson(*bytes)) pending.sessions.append(std::move(*session));
        } else if (entry.fileName().startsWith("metrickit-")) {
            pending.payloads.append(*bytes);
        }
        // Reached also by a session that didn't parse and by names of neither kind, so they are
        // cleared away with the rest.
        pending.files.append(entry.absoluteFilePath());
    }
    return pending;
}

void DiagnosticsStore::prune(const QDateTime& now) const {
    const QList<DatedEntry> pending = newestFirst(pendingFolder(), now);
    // The index counts from the newest, so the 21st entry goes even if it is from today. The age
    // limit is 30 days, and an entry exactly that old stays.
    for (qsizetype i = 0; i < pending.size(); ++i)
        if (i >= 20 || pending[i].date.secsTo(now) > 2592000) removeEntry(pending[i].path);
    for (const DatedEntry& report : newestFirst(outboxFolder(), now))
        if (report.date.secsTo(now) > 604800) removeEntry(report.path);
}

void DiagnosticsStore::removeFiles(const QStringList& files) {
    for (const QString& file : files) removeEntry(file);
}

}  // namespace kiv
