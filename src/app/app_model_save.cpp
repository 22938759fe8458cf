/*
 * Writes the selected clip to a path picked in a save panel: as audio, as a MIDI file of its
 * chords, or as both side by side. The MIDI file alone is written at once, while audio goes
 * through exportThen(), whose callback may come after another save has begun. An audio save
 * therefore claims its target in lastSaves_ with a fresh token, and its callback writes only if
 * that token still stands. A successful save stores the folder for the next panel and shows the
 * saved flash; a failed write ends in an error message.
 */
#include "app/app_model.h"

#include "app/alert_presenter.h"
#include "app/usage_events.h"
#include "library/export/export_folder.h"
#include "library/export/midi_export.h"
#include "library/library_error.h"
#include "platform/core/app_paths.h"
#include "platform/core/file_replacement.h"
#include "platform/core/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr auto savedFlashTime = 1600ms;
const QString saveFolderKey = QStringLiteral("saveFolder");
const QString midiFolderKey = QStringLiteral("midiExportFolder");

// Makes the path absolute and removes “.”, “..” and doubled separators, so that different
// spellings of one path give the same key in lastSaves_. Symbolic links are not resolved.
QString standardized(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

QString folderOf(const QString& path) { return QFileInfo(standardized(path)).absolutePath(); }

QString filterName(const QString& suffix) {
    if (suffix == QStringLiteral("mid")) return QStringLiteral("MIDI file");
    if (suffix == QStringLiteral("m4a")) return QStringLiteral("MPEG-4 audio");
    return suffix.toUpper() + QStringLiteral(" audio");
}

// The three-argument arg() substitutes in a single pass, so a “%1” inside a file name is left as
// it is.
[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason) {
    throw LibraryError(QStringLiteral("Couldn’t %1 “%2”: %3").arg(what, QFileInfo(path).fileName(), reason));
}

// Call this only inside a catch block: the bare throw rethrows the exception being handled, and
// with none it ends the program. The two specific types come before std::exception because
// handlers are tried in order.
QString describeError() {
    try {
        throw;
    } catch (const LibraryError& error) {
        return error.description();
    } catch (const FileReplacementError& error) {
        return QStringLiteral("Couldn’t write “%1”: %2").arg(QFileInfo(error.path()).fileName(), error.reason());
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

}  // namespace

SavePanelRequest AppModel::makeSavePanel(const QString& name, const QString& suffix) const {
    SavePanelRequest request{name, {}, suffix, filterName(suffix)};
    // The folder of the last save wins, then the one stored under the MIDI key, then the default.
    if (const auto folder = defaults_->string(saveFolderKey)) request.startFolder = *folder;
    else if (const auto midiFolder = defaults_->string(midiFolderKey)) request.startFolder = *midiFolder;
    else request.startFolder = AppPaths::homeFolder() + QStringLiteral("/Documents/KIV/Clips");
    return request;
}

// Callers hold a copy taken before the save panel opened. This gives the clip as the list has it
// now, or that copy if the clip is no longer in the list.
Recording AppModel::latestVersion(const Recording& recording) const {
    const int index = indexOf(recording.id);
    return index >= 0 ? recordings_[index] : recording;
}

void AppModel::exportAudio() {
    popups_->closePopup();
    const auto clip = selectedRecording();
    if (!clip || take_->isRecording()) return;
    if (!hasAudio(*clip)) {
        reportMissingAudio(*clip);
        return;
    }
    const QString suffix = rawValue(exportFormat_);
    const auto target = panels_->save(makeSavePanel(clip->exportBaseName() + u'.' + suffix, suffix));
    if (target) saveClip(latestVersion(*clip), *target);
}

void AppModel::exportChordsMIDI() {
    popups_->closePopup();
    // The selection is dereferenced unchecked on the next line, so this test has to imply that a
    // clip is selected.
    if (!canExportChords()) return;
    const Recording clip = *selectedRecording();
    // Built before the panel opens, so that a clip without MIDI data doesn't ask for a file name
    // first.
    const auto data = MIDIExport::fileData(clip);
    if (!data) return;
    const auto target = panels_->save(makeSavePanel(clip.exportBaseName() + QStringLiteral(".mid"), QStringLiteral("mid")));
    if (!target) return;
    try {
        replaceFile(*target, *data);
    } catch (const std::exception&) {
        presentError(QStringLiteral("Couldn't save the chords"), describeError());
        return;
    }
    defaults_->setString(saveFolderKey, folderOf(*target));
    flashSaved();
    recordUsage(QStringLiteral("midi_exported"));
}

void AppModel::exportAudioAndMIDI() {
    popups_->closePopup();
    if (!canExportChords()) return;
    const Recording clip = *selectedRecording();
    if (!hasAudio(clip)) {
        reportMissingAudio(clip);
        return;
    }
    const auto midi = MIDIExport::fileData(clip);
    if (!midi) return;
    const QString suffix = rawValue(exportFormat_);
    const auto target = panels_->save(makeSavePanel(clip.exportBaseName() + u'.' + suffix, suffix));
    if (!target) return;
    // Claimed as soon as the target is known and before the export starts, so the order of the
    // claims is the order in which the user chose.
    const QUuid token = claimSaveTarget(*target);
    exportThen(latestVersion(clip), false, ExportWait::Kind::saving,
               [self = QPointer<AppModel>(this), token, target = *target, midi = *midi](const QString& file, bool) {
                   if (self) self->saveClipAndChords(file, token, target, midi);
               });
}

void AppModel::saveClip(const Recording& recording, const QString& target) {
    const QUuid token = claimSaveTarget(target);
    // The callback holds a QPointer, which turns null if the model is destroyed before the export
    // is done. Ownership is checked before anything is written, and a save that lost its target
    // ends without a message.
    exportThen(recording, false, ExportWait::Kind::saving,
               [self = QPointer<AppModel>(this), token, target](const QString& file, bool) {
                   if (!self || !self->ownsSaveTarget(token, target)) return;
                   try {
                       copyReplacingAtomically(target, file);
                   } catch (const std::exception&) {
                       self->presentError(QStringLiteral("Couldn't save the clip"), describeError());
                       return;
                   }
                   self->defaults_->setString(saveFolderKey, folderOf(target));
                   self->flashSaved();
                   recordClipExported(target, QStringLiteral("save"));
               });
}

// A later save to the same path overwrites the token of the earlier one. If saves A and B both go
// to “clip.m4a”, the map holds B's token: A's callback finds a foreign token and stops, B's finds
// its own and writes. Saves to different paths don't affect each other.
QUuid AppModel::claimSaveTarget(const QString& target) {
    const QUuid token = QUuid::createUuid();
    auto saves = lastSaves_;
    saves[standardized(target)] = token;
    setLastSaves(std::move(saves));
    return token;
}

// Succeeds once per token, because a match also removes the entry. On a mismatch the entry stays,
// since it belongs to the newer save.
bool AppModel::ownsSaveTarget(const QUuid& token, const QString& target) {
    const QString key = standardized(target);
    const auto it = lastSaves_.find(key);
    if (it == lastSaves_.end() || it->second != token) return false;
    auto saves = lastSaves_;
    saves.erase(key);
    setLastSaves(std::move(saves));
    return true;
}

void AppModel::saveClipAndChords(const QString& file, const QUuid& token, const QString& target,
                                 const QByteArray& midiData) {
    if (ownsSaveTarget(token, target)) writeClipAndChords(file, midiData, target);
}

void AppModel::writeClipAndChords(const QString& file, const QByteArray& midiData, const QString& target) {
    const QFileInfo audio(standardized(target));
    // completeBaseName() drops only the last suffix, so “Take 1.2.m4a” gets “Take 1.2.mid” beside
    // it.
    const QString midiPath = audio.absolutePath() + u'/' + audio.completeBaseName() + QStringLiteral(".mid");
    // A .mid beside an audio file being replaced goes with it; beside a new one it may be something
    // else's. Asked before anything is written, so "Cancel" leaves no audio file behind.
    if (!audio.exists() && QFileInfo::exists(midiPath) && !confirmReplace(midiPath)) return;
    try {
        // The audio is committed first. If the MIDI write then throws, the error is shown with the
        // audio file already in place, and neither the folder nor the usage is recorded.
        copyReplacingAtomically(target, file);
        RelatedFile::write(midiPath, target, midiData);
    } catch (const std::exception&) {
        presentError(QStringLiteral("Couldn't save the clip and its chords"), describeError());
        return;
    }
    defaults_->setString(saveFolderKey, audio.absolutePath());
    flashSaved();
    recordClipExported(target, QStringLiteral("save"));
    recordUsage(QStringLiteral("midi_exported"));
}

// Any response other than the primary one counts as a refusal. The no-break spaces in the text
// keep its last three words on one line.
bool AppModel::confirmReplace(const QString& path) {
    const QFileInfo info(path);
    const QString title = QStringLiteral("Replace “%1”?").arg(info.fileName());
    const QString text = QStringLiteral("A file with this name is already in %1. Replacing it\u00A0overwrites\u00A0it.")
                             .arg(QFileInfo(info.absolutePath()).fileName());
    return alerts_->runModal({title, text, QStringLiteral("Replace"), QStringLiteral("Cancel")}) == alertPrimaryResponse;
}

// Copies in pieces of 1 << 20 = 1,048,576 bytes, so a long clip isn't held in memory whole. A
// failed read throws before commit() is reached.
void AppModel::copyReplacingAtomically(const QString& destination, const QString& source) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) fail(QStringLiteral("read"), source, in.errorString());
    FileReplacement out(destination);
    constexpr qint64 chunk = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray bytes = in.read(chunk);
        // An empty read is an error only if the file reports one; otherwise the loop goes on to
        // its atEnd() test.
        if (bytes.isEmpty() && in.error() != QFileDevice::NoError) fail(QStringLiteral("read"), source, in.errorString());
        out.write(bytes);
    }
    out.commit();
}

// The saved and copied flashes exclude each other, so the pending copy timer is cancelled and its
// flag cleared before this one is set. The saved flash goes out again after 1.6 seconds.
void AppModel::flashSaved() {
    cancelTask(copyTask);
    setCopyFlash(false);
    setSaveFlash(true);
    Q_EMIT announcement(QStringLiteral("Saved"));
    dismissLater(saveTask, savedFlashTime, [this] { setSaveFlash(false); });
}

}  // namespace kiv
