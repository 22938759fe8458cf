/*
 * Runs a table of file writers against a disk without room. Each case goes through the same order:
 * put the old files in place, remember their bytes, fill the disk, run the writer, empty the disk,
 * compare. Depending on the writer the failure arrives as a thrown error, a returned text, an
 * alert or a console line, and each case turns it into one string, where an empty one means that
 * no failure was reported. The console lines come through a Qt message handler that is installed
 * for the length of a test.
 */
#include "export_fixture.h"
#include "support/full_disk.h"

#include "diagnostics/capture_error.h"
#include "diagnostics/diagnostics_store.h"
#include "diagnostics/session_marker.h"
#include "library/export/midi_export.h"
#include "library/export/export_folder.h"
#include "library/library_error.h"
#include "library/library_store.h"
#include "library/peaks_file.h"
#include "maintenance/report_outbox.h"
#include "platform/core/file_replacement.h"
#include "platform/core/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <algorithm>

namespace kiv::test {
namespace {

// A file that cannot be opened gives empty bytes, so an old file that has vanished differs from
// its remembered content and fails the comparison.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The console lines of the program while a case runs.
QStringList consoleLines;
// Qt takes a plain function as its handler, which cannot capture the fixture. That is why the
// lines go to a list outside the class.
void keepConsoleLine(QtMsgType, const QMessageLogContext&, const QString& text) { consoleLines << text; }

class FullDiskTest : public ExportModelTest {
protected:
    // While this handler is installed the messages are kept and not printed. The destructor puts
    // the former one back, so that later tests do not write into this list.
    FullDiskTest() { previousHandler = qInstallMessageHandler(keepConsoleLine); }
    ~FullDiskTest() override { qInstallMessageHandler(previousHandler); }

    // Runs the model's command and the renders and copies it starts until an alert or "Saved".
    void runCommand(AppModel& model, const std::function<void()>& command) {
        // Counted before the command, so that an alert left by an earlier case does not end the
        // wait.
        const std::size_t alertsBefore = alerts.shown.size();
        bool saved = false;
        // Connected before the command runs, since the announcement may come during the call.
        const auto connection = QObject::connect(&model, &AppModel::announcement, [&](const QString& text) {
            if (text == "Saved") saved = true;
        });
        command();
        // No export under way is not enough, as that is also true before one has begun; an outcome
        // must have come too. If neither "Saved" nor an alert comes, the wait runs out and the
        // caller's own check decides.
        settleUntil([&] { return model.clipExport().exportsUnderWay() == 0 && (saved || alerts.shown.size() > alertsBefore); });
        // The connected lambda refers to a local variable, so the connection must not outlive this
        // call, while the model does.
        QObject::disconnect(connection);
    }
    QString lastAlertTitle() const { return alerts.shown.empty() ? QString() : alerts.shown.back().title; }
    // Looks through all lines kept since the list was last cleared, which happens just before each
    // case fills the disk.
    static bool loggedLine(const QString& part) {
        return std::any_of(consoleLines.begin(), consoleLines.end(), [&](const QString& line) { return line.contains(part); });
    }

    QtMessageHandler previousHandler = nullptr;
};

// Every writer that replaces a file, on a full file system: the old file stays as it was, nothing is
// left beside it, and the failure is reported where that writer reports (an alert for what the user
// saves, a thrown error or a console line for the rest).
TEST_F(FullDiskTest, EveryWriterKeepsTheOldFileLeavesNothingBesideItAndReportsTheFailure) {
    FullDisk disk(scratch.file("disk"));
    // The full disk is imitated in one of two ways, and the trace says which one a failure belongs
    // to.
    SCOPED_TRACE(disk.mounted() ? "a full tmpfs" : "a file size limit of 0");
    const QString dir = disk.folder();
    const Recording song = sineClip("Song", 2);
    const Recording chords = chordClip("Chords", 2);
    auto model = makeExportModel({chords, song});
    const QByteArray oldText = "the old text, which must survive";
    // The clip's render made beforehand, in the cache on the ordinary disk: only the copy meets the
    // full disk. Selecting a clip lets the cache drop the others' renders, so each case makes its own.
    const auto renderAhead = [&](const Recording& clip, const QStringList& files) {
        for (const QString& file : files) writeBytes(dir + '/' + file, oldText);
        const std::size_t alertsBefore = alerts.shown.size();
        // exportAudio takes no clip and works on the selected one. The save to the scratch folder
        // then leaves the finished render in the cache for the case itself.
        model->select(clip.id);
        panels.saveAnswer = scratch.file(clip.title + ".wav");
        runCommand(*model, [&] { model->clipExport().exportAudio(); });
        // A failure while preparing must stop here, or it could pass for the one the case is meant
        // to provoke.
        ASSERT_EQ(alerts.shown.size(), alertsBefore);
    };
    // The object is a temporary that is gone at the end of the statement. The same call serves
    // twice: with room on the disk it makes the old stats.json, on the full disk it tries to
    // replace it.
    const auto usageCounts = [&] { UsageCounts(dir, std::nullopt, AppInfo{}, false, nullptr, std::chrono::hours(1)); };

    struct Case {
        QString name;
        // Named in the order disk.entries() returns them, because the two lists are compared in
        // order: both.mid stands before both.wav.
        QStringList files;                // the old files, in the full folder
        std::function<void()> makeOld;    // writes them, when a plain text will not do
        std::function<QString()> write;   // the report of the failure, empty when none came
    };
    const Case cases[] = {
        {"settings", {"defaults.json"}, [&] { UserDefaults(dir + "/defaults.json").setString("exportFormat", "wav"); },
         [&] {
             // Opened on the file that makeOld wrote with "wav". Setting "mp3" is a real change,
             // so there is something to save.
             UserDefaults settings(dir + "/defaults.json");
             settings.setString("exportFormat", "mp3");
             return loggedLine("couldn't save the settings") ? consoleLines.last() : QString();
         }},
        {"library", {"library.json"}, {},
         [&] {
             try {
                 // Success would run on to the empty string below, which the loop counts as a
                 // failure that went unreported.
                 LibraryStore(dir + "/library.json").save({song, chords});
             } catch (const LibraryError& error) {
                 return error.description();
             }
             return QString();
         }},
        {"peaks", {"A.peaks"}, {},
         [&] {
             try {
                 writePeaks(dir + "/A.peaks", std::vector<float>(4000, 0.5f));
             } catch (const CaptureError& error) {
                 return error.description();
             }
             return QString();
         }},
        {"session marker", {"session-4242.json"}, {},
         [&] {
             // The pid appears in the file name, so 4242 makes the marker meet the old
             // session-4242.json.
             SessionMarker marker;
             marker.pid = 4242;
             marker.startedAt = QDateTime::currentDateTimeUtc();
             DiagnosticsStore(dir).writeSessionMarker(marker);
             return loggedLine("couldn't write session-4242.json") ? consoleLines.last() : QString();
         }},
        {"usage counts", {"stats.json"}, usageCounts,
         [&] {
             usageCounts();  // counts "app_opened" and saves
             return loggedLine("couldn't save the usage counts") ? consoleLines.last() : QString();
         }},
        {"report", {"KIV report 2025-03-05 1030.txt"}, {},
         [&] {
             const QDateTime at(QDate(2025, 3, 5), QTime(10, 30), QTimeZone::utc());
             return ReportOutbox::write(dir, at, QString(8000, u'r')).error;
         }},
        {"report saved by the user", {"saved report.txt"}, {},
         [&] {
             const QString report = scratch.file("report.txt");
             writeBytes(report, QByteArray(8000, 'r'));
             return ReportOutbox::copy(report, dir + "/saved report.txt");
         }},
        {"chords as MIDI", {"chords.mid"}, {},
         [&] {
             // The export takes its chords from the selected clip, so the selection comes first,
             // and the panel then answers with a path on the full disk.
             model->select(chords.id);
             panels.saveAnswer = dir + "/chords.mid";
             runCommand(*model, [&] { model->clipExport().exportChordsMIDI(); });
             // Only an alert with this title counts. Any other gives an empty report and fails the
             // case.
             return lastAlertTitle() == "Couldn't save the chords" ? alerts.shown.back().text : QString();
         }},
        {"audio", {"song.wav"}, [&] { renderAhead(song, {"song.wav"}); },
         [&] {
             panels.saveAnswer = dir + "/song.wav";
             // The clip is still selected from renderAhead and its render is ready, so the copy to
             // the chosen path is what fails.
             runCommand(*model, [&] { model->clipExport().exportAudio(); });
             return lastAlertTitle() == "Couldn't save the clip" ? alerts.shown.back().text : QString();
         }},
        {"audio and chords", {"both.mid", "both.wav"}, [&] { renderAhead(chords, {"both.mid", "both.wav"}); },
         [&] {
             // The panel names just the audio file. The MIDI file goes beside it under the same
             // base name, and both old files have to survive.
             panels.saveAnswer = dir + "/both.wav";
             runCommand(*model, [&] { model->clipExport().exportAudioAndMIDI(); });
             return lastAlertTitle() == "Couldn't save the clip and its chords" ? alerts.shown.back().text : QString();
         }},
        {"MIDI beside the audio", {"beside.mid"}, {},
         [&] {
             try {
                 // Taking the value without a check relies on the beat grid and chords that
                 // chordClip sets, which give the clip MIDI data.
                 RelatedFile::write(dir + "/beside.mid", dir + "/beside.wav", *MIDIExport::fileData(chords));
             } catch (const FileReplacementError& error) {
                 return error.message();
             }
             return QString();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.makeOld) c.makeOld();
        else
            for (const QString& file : c.files) writeBytes(dir + '/' + file, oldText);
        // An exact match shows that the old files are in place and that the case before left
        // nothing behind.
        ASSERT_EQ(disk.entries(), c.files);
        std::vector<QByteArray> old;
        for (const QString& file : c.files) old.push_back(bytesOf(dir + '/' + file));
        // Cleared after the preparation, so a line logged while making the old files cannot pass
        // for the report.
        consoleLines.clear();
        disk.fill();
        const QString report = c.write();
        // Emptied before the checks, since the next case needs room for its old files again.
        disk.empty();
        EXPECT_FALSE(report.isEmpty()) << "no failure reported";
        for (std::size_t i = 0; i < old.size(); ++i) EXPECT_EQ(bytesOf(dir + '/' + c.files[int(i)]), old[i]);
        // A temporary file left by the writer would appear here as an extra entry.
        EXPECT_EQ(disk.entries(), c.files);
        // Goes by what is really in the folder, so leftovers of a failed case are removed too and
        // do not spoil the next one.
        for (const QString& file : disk.entries()) QFile::remove(dir + '/' + file);
    }
    // Nothing was counted or remembered as saved.
    EXPECT_TRUE(usageEvents("midi_exported").empty());
    // The saves made ahead went to the scratch folder, so finding dir here would mean that a
    // failed save was remembered.
    EXPECT_NE(defaults->string("saveFolder"), dir);
}

}  // namespace
}  // namespace kiv::test
