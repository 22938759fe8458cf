#include "desktop.h"

#include "app/app_commands.h"
#include "support/build_paths.h"
#include "support/full_disk.h"
#include "support/independent_readers.h"
#include "support/private_session_bus.h"
#include "support/test_audio.h"
#include "support/wait_until.h"
#include "views/geometry/main_window_geometry.h"
#include "views/geometry/popup_metrics.h"

#include <QDBusConnection>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;
using AppCommands::Command;

// The desktop's file manager as the program finds it on the session bus: it notes what it is asked
// to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

// Another program of the person's on the same display.
class OtherProgram {
public:
    explicit OtherProgram(const QString& display, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        // As for the program: libxkbcommon-x11 reads past a string where strict checks look.
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":strict_string_checks=0:detect_leaks=0");
        process.setProcessEnvironment(environment);
        process.start(kiv::test::buildPath(KIV_OTHER_PROGRAM), arguments);
    }
    ~OtherProgram() {
        process.kill();
        process.waitForFinished(5000);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // What it has said so far, on either stream.
    QString said() {
        heard += QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError());
        return heard;
    }

    QProcess process;
    QString heard;
};

// The clipboard's file URLs as another program reads them.
QStringList clipboardFiles(const QString& display) {
    OtherProgram reader(display, {"clipboard"});
    reader.process.waitForFinished(10000);
    QStringList files;
    for (const QString& line : reader.said().split('\n')) {
        if (line.startsWith("url ")) files << QUrl(line.mid(4)).toLocalFile();
    }
    return files;
}

// Where a command stands in the ☰ menu's cards: the menu's place among the titles, and the row's
// distance from the top of the open menu's rows, in points (rows 40 high, a group's divider 17).
// Every item on the way is shown for a selected, analysed clip with chords.
constexpr int titlesWidth = 232;  // the ☰ menu's card of titles

struct MenuPlace {
    int menu = -1;
    qreal rowTop = -1;
};

MenuPlace placeOf(Command command) {
    AppCommands::State state;
    state.clipSelected = true;
    state.canExportChords = true;
    state.hasRecordings = true;
    QStringList menus;
    // The open menu's rows so far: a divider stands between groups, never first nor next to another.
    qreal top = 0;
    bool dividerDue = false;
    for (const auto& group : AppCommands::groups(state)) {
        if (group.items.empty()) continue;
        if (menus.isEmpty() || menus.last() != group.menu) {
            menus << group.menu;
            top = 0;
            dividerDue = false;
        } else if (top > 0) {
            dividerDue = true;
        }
        for (const auto& item : group.items) {
            if (item.command == Command::divider) {
                dividerDue = top > 0;
                continue;
            }
            if (dividerDue) top += PopupMetrics::separatorHeight;
            dividerDue = false;
            if (item.command == command) return {int(menus.size()) - 1, top};
            top += PopupMetrics::rowHeight;
        }
    }
    return {};
}

// The kept part's length of a clip, in seconds.
double keptSeconds(const Recording& clip) { return clip.duration * (clip.outF - clip.inF); }

// The decoded length of an audio file; none when it does not decode.
std::optional<double> decodedSeconds(const QString& file) {
    const auto probe = probeWithFfmpeg(file);
    if (!probe || probe->sampleRate <= 0 || probe->decodedFrames <= 0) return std::nullopt;
    return double(probe->decodedFrames) / probe->sampleRate;
}

bool isMidiFile(const QString& file) {
    QFile midi(file);
    if (!midi.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = midi.readAll();
    return data.startsWith("MThd") && data.contains("MTrk");
}

// The real program with one clip recorded from a song another program plays (so it has chords), a
// file manager on a session bus of its own, and folders for what it exports.
class ClipCommands : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.x.isRunning()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(desktop.ready());
        ASSERT_TRUE(bus.isRunning());
        fileManagerBus = bus.connect("file-manager");
        ASSERT_TRUE(fileManagerBus.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(fileManagerBus.registerService("org.freedesktop.FileManager1"));
        // The program finds the bus as a desktop session's programs do.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        desktop.home.skipFirstRun();
        QDir().mkpath(exports);
        QDir().mkpath(allowed);
        desktop.setSaveFolder(exports);
        desktop.setExportFolder(allowed);
        desktop.setExportFormat("wav");
    }

    std::unique_ptr<RunningProgram> launchWithAClip() {
        const QString song = scratch.file("song.wav");
        writeAudio(song, interleave(barTrack(120, 12, 48000, 0.25, 0), 2), 2, 48000);
        auto program = desktop.launch();
        if (!program || !desktop.waitForMainWindow()) {
            ADD_FAILURE() << (program ? program->log().toStdString() : "no program");
            return nullptr;
        }
        QProcess player;
        player.start("paplay", {"-s", desktop.sound.address(), song});
        EXPECT_TRUE(player.waitForStarted());
        // A second press would stop the take: a busy machine may take seconds to log the first.
        const bool started = desktop.pressUntil(keys::r, {OtherXClient::controlL}, [&] {
            return program->log().contains("[recorder] start requested");
        }, 15000ms);
        const bool longEnough = started && waitUntil([&] {
            const QStringList takes = desktop.takeFiles();
            return !takes.isEmpty() && QFileInfo(takes[0]).size() > 8 * 48000 * 2 * 4;
        }, 30000ms);
        const bool kept = longEnough && desktop.pressUntil(keys::r, {OtherXClient::controlL}, [&] {
            return desktop.home.library().size() == 1;
        }, 10000ms);
        player.kill();
        player.waitForFinished();
        if (!kept || !waitUntil([&] { return desktop.home.library()[0].analyzed; }, 60000ms)) {
            ADD_FAILURE() << program->log().toStdString();
            return nullptr;
        }
        clip = desktop.home.library()[0];
        return program;
    }

    // Opens the ☰ menu with the mouse and chooses the command with it: a click on the menu's title opens
    // its rows beside the titles, level with it, and a click on the row chooses it.
    void choose(Command command) {
        const MenuPlace place = placeOf(command);
        ASSERT_GE(place.menu, 0);
        const auto window = desktop.mainWindow();
        ASSERT_TRUE(window);
        const QPoint button = window->frame.topLeft() + QPoint(qRound(MainWindowGeometry::lightX(2)) + 24, 36);
        const auto shownIds = [&] {
            QSet<std::uint32_t> ids;
            for (const auto& shown : desktop.person.shownWindows()) ids.insert(shown.id);
            return ids;
        };
        const QSet<std::uint32_t> before = shownIds();
        desktop.person.click(button.x(), button.y());
        // The cards are the window that came (a tip is narrower): its top left is the titles card's; it widens
        // when a menu opens.
        const auto cards = [&]() -> std::optional<QRect> {
            for (const auto& shown : desktop.person.shownWindows())
                if (!before.contains(shown.id) && shown.opacity > 0 && shown.frame.width() >= titlesWidth) return shown.frame;
            return std::nullopt;
        };
        ASSERT_TRUE(waitUntil([&] { return cards().has_value(); }, 5000ms)) << "no menu";
        const QPoint origin = cards()->topLeft();
        const qreal row = PopupMetrics::rowHeight;
        const qreal pad = PopupMetrics::cardPadding;
        const QPoint title = origin + QPoint(qRound(pad + 40), qRound(pad + place.menu * row + row / 2));
        desktop.person.moveTo(title.x(), title.y());
        desktop.person.click(title.x(), title.y());
        ASSERT_TRUE(waitUntil([&] { return cards() && cards()->width() > titlesWidth; }, 5000ms)) << "the menu did not open";
        // The rows' card stands right of the titles', its first row level with the menu's title.
        const QPoint item = origin + QPoint(titlesWidth + 4 + qRound(pad + 60), qRound(place.menu * row + pad + place.rowTop + row / 2));
        desktop.person.moveTo(item.x(), item.y());
        desktop.person.click(item.x(), item.y());
    }

    // Answers the save panel with the name it proposes; the files then written in `exports`, once
    // `count` of them stand there complete.
    QStringList answerSavePanel(int count) {
        if (!waitUntil([&] { return desktop.savePanel().has_value(); }, 30000ms)) {
            desktop.keepScreen("no-save-panel");
            return {};
        }
        const auto panel = *desktop.savePanel();
        desktop.person.focus(panel.id);
        desktop.typeIn(panel, keys::returnKey);
        const auto written = [&] { return QDir(exports).entryList({"*"}, QDir::Files | QDir::Hidden); };
        waitUntil([&] {
            const QStringList files = written();
            return !desktop.savePanel() && files.size() == count &&
                std::none_of(files.begin(), files.end(), [](const QString& name) { return name.startsWith('.'); });
        }, 30000ms);
        QStringList files;
        for (const QString& name : written()) files << exports + "/" + name;
        return files;
    }

    void expectTheClipsAudio(const QString& file) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(QFileInfo(file).completeBaseName(), clip.exportBaseName());
        const auto seconds = decodedSeconds(file);
        ASSERT_TRUE(seconds);
        EXPECT_NEAR(*seconds, keptSeconds(clip), 0.05);
    }

    void clearExports() {
        for (const QString& name : QDir(exports).entryList(QDir::Files | QDir::Hidden)) QFile::remove(exports + "/" + name);
    }

    Desktop desktop;
    PrivateSessionBus bus;
    QDBusConnection fileManagerBus{QString()};
    FakeFileManager fileManager;
    ScratchDir scratch;
    const QString exports = scratch.file("Exports");
    const QString allowed = scratch.file("Documents");
    Recording clip;
};

// Ctrl+C and Edit › Copy put the clip's audio file on the clipboard, where another program reads it
// as a file URL; the File menu's items show the file in the file manager, and save the audio, the
// chords as MIDI, or both, through the save panel.
TEST_F(ClipCommands, EveryFileCommandDoesWhatItNamesFromItsKeyAndTheMenu) {
    const auto program = launchWithAClip();
    ASSERT_TRUE(program);
    ASSERT_FALSE(clip.chords.empty()) << "the song's chords are needed for the MIDI items";
    const QString display = desktop.x.display();

    struct Row {
        const char* how;
        std::function<void()> act;
        std::function<void()> judge;
    };
    // The clipboard is another program's text before each copy, so a copy is seen by what follows it.
    auto copied = [&] {
        QStringList files;
        EXPECT_TRUE(waitUntil([&] {
            files = clipboardFiles(display);
            return files.size() == 1;
        }, 20000ms)) << files.join(", ").toStdString();
        if (files.size() == 1) expectTheClipsAudio(files[0]);
    };
    auto saved = [&](QStringList suffixes) {
        return [&, suffixes] {
            const QStringList files = answerSavePanel(int(suffixes.size()));
            ASSERT_EQ(files.size(), suffixes.size()) << files.join(", ").toStdString() << program->log().toStdString();
            for (const QString& file : files) {
                if (file.endsWith(".mid")) EXPECT_TRUE(isMidiFile(file)) << file.toStdString();
                else expectTheClipsAudio(file);
                EXPECT_TRUE(suffixes.contains(QFileInfo(file).suffix())) << file.toStdString();
            }
            clearExports();
        };
    };
    const Row rows[] = {
        {"Ctrl+C", [&] { desktop.typeInMainWindow(keys::c, {OtherXClient::controlL}); }, copied},
        {"Edit › Copy", [&] { choose(Command::copy); }, copied},
        {"File › Show in Finder", [&] { choose(Command::showInFinder); },
         [&] {
             ASSERT_TRUE(waitUntil([&] { return !fileManager.shown.isEmpty(); }, 20000ms)) << program->log().toStdString();
             ASSERT_EQ(fileManager.shown.size(), 1);
             const QUrl url(fileManager.shown[0]);
             EXPECT_EQ(url.scheme(), "file");
             EXPECT_EQ(QFileInfo(url.toLocalFile()).absolutePath(), allowed + "/KIV/Clips");
             expectTheClipsAudio(url.toLocalFile());
         }},
        {"File › Export Audio…", [&] { choose(Command::exportAudio); }, saved({"wav"})},
        {"File › Export Chords as MIDI…", [&] { choose(Command::exportChords); }, saved({"mid"})},
        {"File › Export Audio and MIDI…", [&] { choose(Command::exportAudioAndMidi); }, saved({"wav", "mid"})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        OtherProgram text(display, {"copy", "not a clip"});
        ASSERT_TRUE(waitUntil([&] { return text.said().contains("copied"); }, 10000ms));
        ASSERT_TRUE(waitUntil([&] { return clipboardFiles(display).isEmpty(); }, 10000ms));
        row.act();
        row.judge();
        if (::testing::Test::HasFailure()) desktop.keepScreen(QString("failed-%1").arg(&row - rows));
    }
}

// The keys and the Edit menu's items that change the library do so: Delete moves the clip out with its
// file, Undo and Redo (from the menu and from their keys) bring it back and take it again, Return
// renames it, and Ctrl+Q ends the program the normal way with the library kept.
TEST_F(ClipCommands, TheLibrarysKeysAndEditItemsChangeItAsTheyName) {
    const auto program = launchWithAClip();
    ASSERT_TRUE(program);
    const QString master = desktop.home.recordings() + "/" + clip.masterFile;
    const auto present = [&] { return desktop.home.library().size() == 1 && QFileInfo::exists(master); };
    const auto gone = [&] { return desktop.home.library().empty() && !QFileInfo::exists(master); };
    struct Row {
        const char* how;
        std::function<void()> act;
        std::function<bool()> done;
    };
    const Row rows[] = {
        {"Edit › Delete", [&] { choose(Command::deleteClip); }, gone},
        {"Edit › Undo", [&] { choose(Command::undo); }, present},
        {"Edit › Redo", [&] { choose(Command::redo); }, gone},
        {"Ctrl+Z", [&] { desktop.typeInMainWindow(keys::z, {OtherXClient::controlL}); }, present},
        {"Ctrl+Shift+Z", [&] { desktop.typeInMainWindow(keys::z, {OtherXClient::controlL, OtherXClient::shiftL}); }, gone},
        {"Ctrl+Z again", [&] { desktop.typeInMainWindow(keys::z, {OtherXClient::controlL}); }, present},
        {"Backspace", [&] { desktop.typeInMainWindow(keys::backspace); }, gone},
        {"Ctrl+Z after Backspace", [&] { desktop.typeInMainWindow(keys::z, {OtherXClient::controlL}); }, present},
        {"Return, a name, Return",
         [&] {
             desktop.typeInMainWindow(keys::returnKey);
             // The field shows over the title with its text selected (ink behind it, above the letters) before
             // it is typed in.
             const auto window = desktop.mainWindow();
             ASSERT_TRUE(window);
             EXPECT_TRUE(desktop.waitForColor(window->frame.topLeft() + QPoint(84, 173), paletteColor("ink")));
             EXPECT_TRUE(desktop.person.typeText("Renamed"));
             desktop.typeInMainWindow(keys::returnKey);
         },
         [&] { return present() && desktop.home.library()[0].title == "Renamed"; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        row.act();
        EXPECT_TRUE(waitUntil(row.done, 20000ms)) << program->log().toStdString();
        if (::testing::Test::HasFailure()) {
            desktop.keepScreen(QString("library-failed-%1").arg(&row - rows));
            return;
        }
    }
    desktop.typeInMainWindow(keys::q, {OtherXClient::controlL});
    EXPECT_TRUE(program->waitForExit());
    EXPECT_TRUE(program->quitCleanly()) << program->log().toStdString();
    ASSERT_EQ(desktop.home.library().size(), 1u);
    EXPECT_EQ(desktop.home.library()[0].title, "Renamed");
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Saving from the real window with its folders on full disks: the library's, the settings' and the one
// saved into. Each save ends with an alert whose text names the failure; the files that stood there
// before, the library and the settings are as they were, and nothing is left beside them.
TEST_F(ClipCommands, SavingOntoFullDisksShowsTheFailureAndKeepsTheOldFiles) {
    const QString config = desktop.home.file("config/KIV Audio Recorder");
    const QByteArray settings = bytesOf(config + "/defaults.json");
    ASSERT_FALSE(settings.isEmpty());
    FullDisk configDisk(config, "256k");
    if (!configDisk.mounted()) GTEST_SKIP() << "this test may not mount a tmpfs";
    {
        QFile file(config + "/defaults.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(settings), settings.size());
    }
    FullDisk dataDisk(desktop.home.data(), "64m");
    // The program's log, read below, on a disk of its own that stays with room.
    FullDisk logDisk(desktop.home.diagnostics(), "16m");
    FullDisk exportsDisk(exports, "256k");
    ASSERT_TRUE(dataDisk.mounted() && logDisk.mounted() && exportsDisk.mounted());
    desktop.consoleFile = scratch.file("console.txt");
    const auto console = [&] { return QString::fromUtf8(bytesOf(desktop.consoleFile)); };
    const auto program = launchWithAClip();
    ASSERT_TRUE(program);
    ASSERT_FALSE(clip.chords.empty()) << "the song's chords are needed for the MIDI item";

    // The saves' proposed names already stand in the folder, from an earlier save.
    const QString oldAudio = exports + "/" + clip.exportBaseName() + ".wav";
    const QString oldMidi = exports + "/" + clip.exportBaseName() + ".mid";
    for (const QString& file : {oldAudio, oldMidi}) {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("saved before: " + QFile::encodeName(file));
    }
    const QString libraryFile = desktop.home.data() + "/library.json";
    const QString master = desktop.home.recordings() + "/" + clip.masterFile;
    const QByteArray library = bytesOf(libraryFile);
    const QByteArray masterBytes = bytesOf(master);
    const QByteArray settingsNow = bytesOf(config + "/defaults.json");
    ASSERT_FALSE(library.isEmpty());
    ASSERT_FALSE(masterBytes.isEmpty());
    const QStringList dataEntries = dataDisk.entries();
    configDisk.fill();
    dataDisk.fill();
    exportsDisk.fill();

    const auto shownTitled = [&](const QString& title) -> std::optional<OtherXClient::ShownWindow> {
        for (const auto& shown : desktop.person.shownWindows())
            if (shown.title == title && shown.opacity > 0) return shown;
        return std::nullopt;
    };
    // Answers the save panel with the name it proposes, and its question whether to replace the file
    // there with Yes.
    const auto saveOverTheOldFile = [&] {
        ASSERT_TRUE(waitUntil([&] { return desktop.savePanel().has_value(); }, 30000ms)) << (desktop.keepScreen("full-no-panel"), "no save panel");
        const auto panel = *desktop.savePanel();
        desktop.person.focus(panel.id);
        desktop.typeIn(panel, keys::returnKey);
        std::optional<OtherXClient::ShownWindow> question;
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& shown : desktop.person.shownWindows())
                if (shown.title.startsWith("Save As") && shown.id != panel.id && shown.opacity > 0) question = shown;
            return question.has_value();
        }, 20000ms)) << (desktop.keepScreen("full-no-question"), "no question whether to replace the file");
        desktop.person.focus(question->id);
        desktop.typeIn(*question, keys::y, {OtherXClient::altL});
    };
    struct Row {
        const char* how;
        std::function<void()> act;
        QStringList alerts;  // the alert's title, one of these
    };
    const Row rows[] = {
        {"File › Export Chords as MIDI…", [&] { choose(Command::exportChords); saveOverTheOldFile(); }, {"Couldn't save the chords"}},
        {"File › Export Audio…", [&] { choose(Command::exportAudio); saveOverTheOldFile(); },
         // The render made ahead for the shown clip may have been ready before the disks filled.
         {"Couldn't export the clip", "Couldn't save the clip"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        const auto shownAlert = [&]() -> std::optional<OtherXClient::ShownWindow> {
            for (const QString& title : row.alerts)
                if (const auto shown = shownTitled(title)) return shown;
            return std::nullopt;
        };
        const qsizetype said = console().count("Couldn't");
        row.act();
        ASSERT_TRUE(waitUntil([&] { return shownAlert().has_value(); }, 30000ms))
            << (desktop.keepScreen("full-no-alert"), program->log().toStdString());
        const auto alert = *shownAlert();
        // Drawn once two grabs a moment apart agree and no question stands over it.
        QImage drawn;
        waitUntil([&] {
            const QImage now = desktop.person.grab(alert.frame);
            const bool same = !now.isNull() && now == drawn;
            drawn = now;
            return same && !desktop.savePanel();
        }, 10000ms);
        desktop.person.grab(alert.frame).save(QString("full-disk-alert-%1.png").arg(&row - rows));
        // The alert's text, as the program also logs it, names the failure.
        const QString log = console();
        EXPECT_GT(log.count("Couldn't"), said);
        const QString text = log.mid(log.lastIndexOf(alert.title + ": ")).section('\n', 0, 0);
        EXPECT_TRUE(text.contains("No space left on device")) << text.toStdString();
        desktop.person.focus(alert.id);
        desktop.typeIn(alert, keys::returnKey);
        EXPECT_TRUE(waitUntil([&] { return !shownAlert().has_value(); }, 10000ms));
    }
    EXPECT_EQ(bytesOf(oldAudio), "saved before: " + QFile::encodeName(oldAudio));
    EXPECT_EQ(bytesOf(oldMidi), "saved before: " + QFile::encodeName(oldMidi));
    QStringList oldNames{QFileInfo(oldAudio).fileName(), QFileInfo(oldMidi).fileName()};
    oldNames.sort();
    EXPECT_EQ(exportsDisk.entries(), oldNames);

    // A setting changed in the window (the list hidden with Ctrl+\\, which the next launch would
    // find) keeps the settings' last good copy.
    const qsizetype settingsSaid = console().count("couldn't save the settings");
    desktop.typeInMainWindow(keys::backslash, {OtherXClient::controlL});
    EXPECT_TRUE(waitUntil([&] { return console().count("couldn't save the settings") > settingsSaid; }, 10000ms)) << console().toStdString();
    desktop.typeInMainWindow(keys::q, {OtherXClient::controlL});
    EXPECT_TRUE(program->waitForExit());
    EXPECT_EQ(bytesOf(config + "/defaults.json"), settingsNow);
    EXPECT_EQ(configDisk.entries(), QStringList{"defaults.json"});
    EXPECT_EQ(bytesOf(libraryFile), library);
    EXPECT_EQ(bytesOf(master), masterBytes);
    EXPECT_EQ(dataDisk.entries(), dataEntries);
}

bool near(const QColor& seen, const QColor& wanted) {
    return std::abs(seen.red() - wanted.red()) <= 2 && std::abs(seen.green() - wanted.green()) <= 2 &&
        std::abs(seen.blue() - wanted.blue()) <= 2;
}

// A row pressed and moved out of the list drags the clip's file, under a picture of its name and
// length on ink, into another program's window, which receives a file that decodes with the clip's
// length.
TEST_F(ClipCommands, DraggingARowOutGivesAnotherProgramTheClipsFile) {
    const auto program = launchWithAClip();
    ASSERT_TRUE(program);
    const auto window = desktop.mainWindow();
    ASSERT_TRUE(window);
    // Over the player pane, clear of the list.
    const QPoint targetAt = window->frame.bottomRight() - QPoint(440, 340);
    OtherProgram target(desktop.x.display(), {"drop", QString::number(targetAt.x()), QString::number(targetAt.y())});
    // Shown where it was asked to be and above the program's window (a loaded machine may map it
    // before moving it there, or before the program's window is up).
    const auto targetOnTop = [&] {
        const auto shown = desktop.person.shownWindows();
        return !shown.empty() && shown.back().title == "Drop Target" && shown.back().frame.topLeft() == targetAt;
    };
    ASSERT_TRUE(waitUntil(targetOnTop, 20000ms)) << target.said().toStdString();

    // The list's first row starts 160 points down the window, 32 in.
    const QPoint row = window->frame.topLeft() + QPoint(140, 184);
    const QColor ink = paletteColor("ink");
    const QColor targetBlue("#2060a0");
    // What the screen shows around the pointer at `at`: (40, 40) of it is the pointer.
    const auto around = [&](QPoint at) {
        return desktop.person.grab(QRect(at - QPoint(40, 40), QSize(320, 80)).intersected(QRect(0, 0, 1280, 800)));
    };
    // The picture hangs right of the pointer, 16 points of it to the pointer's left, centred on it, and
    // is as wide as the file's name and length together (over 100 points).
    const auto pictured = [&](const QImage& seen) {
        return !seen.isNull() && near(seen.pixelColor(40 - 12, 40 - 16), ink) && near(seen.pixelColor(40 - 12, 40 + 16), ink) &&
            near(seen.pixelColor(40 + 96, 40 - 17), ink) && near(seen.pixelColor(40 + 96, 40 + 17), ink);
    };
    // Presses on the row, moves more than 3 points, then on to `to`, where it moves on the spot until
    // `started`: the drag begins on a movement once the file is ready, each movement asking again.
    const auto dragRowTo = [&](QPoint to, const std::function<bool()>& started) {
        desktop.person.moveTo(row.x(), row.y());
        desktop.person.button(1, true);
        desktop.person.moveTo(row.x() + 4, row.y());
        int step = 0;
        const bool began = waitUntil([&] {
            desktop.person.moveTo(to.x() + (step++ % 2), to.y());
            return waitUntil(started, 200ms);
        }, 30000ms);
        desktop.person.moveTo(to.x(), to.y());
        return began;
    };

    // Dropped on the program's own window, the clip is not taken in as a new one.
    const QPoint ownPlayer = window->frame.topLeft() + QPoint(620, 300);
    const bool ownDrag = dragRowTo(ownPlayer, [&] { return pictured(around(ownPlayer)); });
    around(ownPlayer).save("drag-over-own-window.png");
    desktop.person.button(1, false);
    ASSERT_TRUE(ownDrag) << program->log().toStdString();

    ASSERT_TRUE(waitUntil(targetOnTop, 5000ms)) << "the drop on the program's own window raised it";
    const QPoint into = targetAt + QPoint(200, 150);
    const bool entered = dragRowTo(into, [&] { return target.said().contains("entered"); });
    if (!entered) desktop.person.button(1, false);
    ASSERT_TRUE(entered) << target.said().toStdString() << program->log().toStdString();
    const bool shown = waitUntil([&] {
        const QImage seen = around(into);
        return pictured(seen) && near(seen.pixelColor(40 - 24, 40), targetBlue) && near(seen.pixelColor(40 - 12, 40 - 24), targetBlue);
    }, 5000ms);
    around(into).save("drag-image.png");
    EXPECT_TRUE(shown);

    desktop.person.button(1, false);
    ASSERT_TRUE(waitUntil([&] { return target.said().contains("dropped "); }, 10000ms)) << target.said().toStdString();
    const QString said = target.said();
    const QStringList urls = said.mid(said.indexOf("dropped ") + 8).section('\n', 0, 0).split('\t', Qt::SkipEmptyParts);
    ASSERT_EQ(urls.size(), 1) << said.toStdString();
    const QString file = QUrl(urls[0]).toLocalFile();
    EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    expectTheClipsAudio(file);
    // The program did not take its own clip back as a new one.
    EXPECT_EQ(desktop.home.library().size(), 1u);
}

}  // namespace
}  // namespace kiv::test

#include "clip_commands_test.moc"
