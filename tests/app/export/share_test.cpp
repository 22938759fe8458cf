/*
 * Exercises the ways a clip leaves the app other than saving: the clipboard, the desktop's file
 * manager and a mail composer. Each test swaps one outside service for something it can observe,
 * such as the real Qt clipboard, a recorder on a private session bus or a fake `xdg-email` found
 * through PATH, and starts the matching command on the model. It then waits for the export to
 * reach that service and checks the file handed over and the usage events. PATH and the standard
 * defaults are shared by the whole process, so the fixtures' destructors restore them.
 */
#include "export_fixture.h"

#include "app/pasteboard.h"
#include "library/export/export_folder.h"
#include "library/library_folders.h"
#include "platform/core/process_info.h"
#include "platform/core/user_defaults.h"
#include "platform/desktop/file_manager.h"
#include "support/private_session_bus.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

#include <chrono>

#include <sys/stat.h>

namespace kiv::test {

// Stands in for the desktop's file manager on a private bus and keeps every ShowItems call.
class RecordingFileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry for each call, so the size tells how often the file manager was asked.
    std::vector<QStringList> shown;
public Q_SLOTS:
    // Marked scriptable because the object is registered with `ExportScriptableSlots`. The unused
    // second argument has to stay, since the D-Bus signature is made from the parameter types.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        shown.push_back(uris);
    }
};

namespace {

using namespace std::chrono_literals;

class Sharing : public ExportModelTest {
protected:
    // Allows ~/Documents for Show in Finder, as the user's answer to the folder panel would.
    QString allowDocuments() {
        const QString documents = scratch.file("Documents");
        QDir().mkpath(documents);
        // The chooser passed in returns the folder straight away, so no panel appears.
        ExportFolder::chooseExportFolder([&](const QString&) { return std::optional(documents); });
        return documents;
    }
    // The standard defaults outlive the test, so a folder allowed here would otherwise still be
    // allowed in the test that expects none.
    ~Sharing() override { UserDefaults::standard().remove("exportFolderBookmark"); }
};

TEST_F(Sharing, ACopyPutsTheHandedOutFileOnTheClipboardAsFileManagersReadIt) {
    // Takes the place of the fixture's pasteboard and is declared before the model, which holds a
    // pointer to it.
    ClipboardPasteboard clipboard;
    AppServices given = exportServices();
    given.pasteboard = &clipboard;
    const Recording clip = sineClip("Clipboard", 2);
    AppModel model({clip}, std::nullopt, given);
    model.setExportFormat(ExportFormat::m4a);
    model.clipExport().copyClip();
    ASSERT_TRUE(settleUntil([&] { return model.clipExport().copyFlash(); }));

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    ASSERT_EQ(data->urls().size(), 1);
    const QString file = data->urls()[0].toLocalFile();
    // The added slash keeps a sibling folder whose name merely starts the same from passing.
    EXPECT_TRUE(file.startsWith(QDir::cleanPath(handedOutFolder()) + "/")) << file.toStdString();
    EXPECT_TRUE(file.endsWith(".m4a"));
    EXPECT_TRUE(probeWithFfmpeg(file));
    // GNOME's format has the action on the first line and the file's address after it.
    EXPECT_EQ(data->data("x-special/gnome-copied-files"), "copy\n" + QUrl::fromLocalFile(file).toEncoded());
    // Lines of a URI list end in a line break, which is trimmed before comparing.
    EXPECT_EQ(data->data("text/uri-list").trimmed(), QUrl::fromLocalFile(file).toEncoded());
    EXPECT_EQ(model.clipExport().copyCount(), 1);
    const auto events = usageEvents("clip_exported");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(*events[0].fields.at("how").word(), "copy");
    EXPECT_EQ(*events[0].fields.at("format").word(), "m4a");
}

TEST_F(Sharing, ACopyFinishingAfterSomethingElseWasCopiedLeavesThatAlone) {
    const Recording clip = sineClip("Late", 2);
    auto model = makeExportModel({clip});
    model->clipExport().copyClip();
    // Raised before the wait, so by the time the export is done the clipboard has changed since
    // the request. The finished file is then dropped and no flash appears.
    ++pasteboard.count;  // another application copies text meanwhile
    settleUntil([&] { return model->clipExport().exportsUnderWay() == 0; });
    EXPECT_TRUE(pasteboard.files.empty());
    EXPECT_FALSE(model->clipExport().copyFlash());

    // A newer copy of ours wins over an older one.
    model->clipExport().exports().invalidate(clip.id);
    // Both requests are made before either is waited for, and one file is on the pasteboard at the
    // end.
    model->clipExport().copyClip();
    model->clipExport().copyClip();
    settleUntil([&] { return model->clipExport().exportsUnderWay() == 0; });
    EXPECT_EQ(pasteboard.files.size(), 1u);
}

TEST_F(Sharing, CopiedShowsForOnePointFourSeconds) {
    auto model = makeExportModel({});
    model->clipExport().flashCopied(false);
    // Passing false shows the flash without adding to the number of copies.
    EXPECT_EQ(model->clipExport().copyCount(), 0);
    advance(1399ms);
    EXPECT_TRUE(model->clipExport().copyFlash());
    advance(1ms);
    EXPECT_FALSE(model->clipExport().copyFlash());
}

TEST_F(Sharing, ShowInFinderAsksTheFileManagerOverTheBusAndCopiesOnce) {
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    RecordingFileManager recorder;
    // The recorder and the client get separate connections to the same bus, so the request really
    // travels over D-Bus.
    QDBusConnection service = bus.connect("kiv-test-service");
    // The object is registered before the service name, so whoever finds the name also finds the
    // object.
    ASSERT_TRUE(service.registerObject(FileManager::objectPath, &recorder, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(service.registerService(FileManager::service));
    FileManager fileManager(bus.connect("kiv-test-client"));
    AppServices given = exportServices();
    given.fileManager = &fileManager;

    // Has to come before the command, which would otherwise ask for a folder through the panel.
    const QString documents = allowDocuments();
    const Recording clip = sineClip("Revealed", 2);
    AppModel model({clip}, std::nullopt, given);
    model.clipExport().showInFinder();
    ASSERT_TRUE(settleUntil([&] { return recorder.shown.size() == 1; }));
    // The app chooses the file name, so it is read from the folder. With no file there, `value(0)`
    // gives an empty name and the check below fails instead of crashing.
    const QString copy = documents + "/KIV/Clips/" + filesIn(documents + "/KIV/Clips").value(0);
    EXPECT_EQ(recorder.shown[0], QStringList{QUrl::fromLocalFile(copy).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(probeWithSndfile(copy));

    // The same clip again selects the same file.
    model.clipExport().showInFinder();
    ASSERT_TRUE(settleUntil([&] { return recorder.shown.size() == 2; }));
    EXPECT_EQ(recorder.shown[1], recorder.shown[0]);
    EXPECT_EQ(filesIn(documents + "/KIV/Clips").size(), 1);
    const auto events = usageEvents("clip_exported");
    // Both requests are counted although the second reused the file.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(*events[0].fields.at("how").word(), "finder");
}

TEST_F(Sharing, ShowInFinderWithoutAnAllowedFolderDoesNothing) {
    const Recording clip = sineClip("Unallowed", 2);
    auto model = makeExportModel({clip});
    model->clipExport().showInFinder();  // the folder panel is cancelled
    settleUntil([&] { return model->clipExport().exportsUnderWay() == 0; });
    // The user was asked exactly once, and the refusal led to no alert and no count.
    ASSERT_EQ(panels.folders.size(), 1u);
    EXPECT_EQ(panels.folders[0].button, "Allow");
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(usageEvents("clip_exported").empty());
}

// Holds a mail composer open for as long as a test needs. The order is `fakeMail`, the share, a
// wait for `mailArguments`, `releaseMail`, then a wait until `mailRunning` is false.
class MailTest : public Sharing {
protected:
    // An xdg-email of the test's own, first on PATH, that writes its arguments down, waits until the
    // test lets it go (releaseMail) and exits with `code`.
    void fakeMail(int code) {
        const QString bin = scratch.file("bin");
        QDir().mkpath(bin);
        // A second call in one test would otherwise fail, because `mkfifo` refuses a path that
        // exists.
        QFile::remove(scratch.file("mail-release"));
        // Opening a FIFO for reading blocks until someone opens it for writing, which is what
        // keeps the script alive without polling.
        ASSERT_EQ(::mkfifo(QFile::encodeName(scratch.file("mail-release")).constData(), 0600), 0);
        QFile script(bin + "/xdg-email");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Each argument goes on a line of its own before the script blocks. `arg` fills the lowest
        // number first, so the values follow %1, %2, %3 although %3 stands before %2 in the text.
        script.write(QString("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\nread _ < '%3'\nexit %2\n")
                         .arg(scratch.file("mail-args"))
                         .arg(code)
                         .arg(scratch.file("mail-release"))
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Saved on the first call only; a second call would find the fake's folder already in PATH
        // and save that.
        if (savedPath_.isEmpty()) savedPath_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ":" + savedPath_);
    }
    ~MailTest() override {
        if (!savedPath_.isEmpty()) qputenv("PATH", savedPath_);
    }
    // Whether the fake xdg-email is running or not yet reaped; once it is gone, its completion has run.
    static bool mailRunning() {
        // Looks through the process list for a child of this process with the script's name.
        // Entries that aren't numbers turn into 0, which is no child's id.
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (ProcessInfo::parentOf(entry.toInt()) != ProcessInfo::currentPid()) continue;
            // For a script run directly, this holds the script's file name and a line break, hence
            // the trim.
            QFile name("/proc/" + entry + "/comm");
            if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "xdg-email") return true;
        }
        return false;
    }
    void releaseMail() {
        // This open blocks until the script has opened its end, so call it only once the composer
        // has been started. The line break sent is what completes the script's `read`.
        QFile release(scratch.file("mail-release"));
        ASSERT_TRUE(release.open(QIODevice::WriteOnly));
        release.write("go\n");
    }
    QStringList mailArguments() {
        QFile file(scratch.file("mail-args"));
        // No file yet means the composer hasn't run, so callers can poll this until arguments
        // appear.
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    // Empty as long as PATH is untouched, which the destructor relies on.
    QByteArray savedPath_;
};

// The share is counted when the composer is asked, whether or not the user then sends the mail.
TEST_F(MailTest, MailAttachesTheHandedOutFileAndCountsTheShareAtOnce) {
    // Exit codes 0 and 1 must give the same count, as the result comes after the share was
    // counted.
    for (const int code : {0, 1}) {
        SCOPED_TRACE(code);
        fakeMail(code);
        const Recording clip = sineClip("Mailed", 2);
        auto model = makeExportModel({clip});
        model->setExportFormat(ExportFormat::mp3);
        // Events from the first round are still there in the second, so the checks compare with
        // this number.
        const std::size_t before = usageEvents("clip_exported").size();
        model->clipExport().shareExport(clip, SharingService::Kind::mail);
        // Waits for all three arguments, since the script may still be writing them when the file
        // first appears.
        ASSERT_TRUE(settleUntil([&] { return mailArguments().size() == 3; }));
        const QStringList arguments = mailArguments();
        EXPECT_EQ(arguments.mid(0, 2), (QStringList{"--utf8", "--attach"}));
        EXPECT_TRUE(arguments[2].startsWith(QDir::cleanPath(handedOutFolder()) + "/"));
        EXPECT_TRUE(readTags(arguments[2]));
        // Counted while the composer is still open.
        EXPECT_TRUE(mailRunning());
        auto events = usageEvents("clip_exported");
        ASSERT_EQ(events.size(), before + 1);
        EXPECT_EQ(*events.back().fields.at("format").word(), "mp3");
        EXPECT_EQ(*events.back().fields.at("how").word(), "share");
        releaseMail();
        ASSERT_TRUE(settleUntil([] { return !mailRunning(); }));
        for (int i = 0; i < 20; ++i) settleUntil([] { return true; });  // a second count would show now
        EXPECT_EQ(usageEvents("clip_exported").size(), before + 1);
        // Otherwise the next round would take these old arguments for its own and stop waiting too
        // early.
        QFile::remove(scratch.file("mail-args"));
    }
}

TEST_F(MailTest, ServicesThatCannotPerformHereCountNothing) {
    // Installed so that a share wrongly passed on to mail would leave its arguments behind for the
    // check below.
    fakeMail(0);
    const Recording clip = sineClip("Dropped", 2);
    auto model = makeExportModel({clip});
    for (const auto item : {SharingService::Kind::airDrop, SharingService::Kind::messages, SharingService::Kind::notes}) {
        model->clipExport().shareExport(clip, item);
        settleUntil([&] { return model->clipExport().exportsUnderWay() == 0; });
    }
    EXPECT_TRUE(mailArguments().isEmpty());
    EXPECT_TRUE(usageEvents("clip_exported").empty());
    EXPECT_TRUE(alerts.shown.empty());
}

}  // namespace
}  // namespace kiv::test

#include "share_test.moc"
