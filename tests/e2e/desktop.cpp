/*
 * Drives a running copy of the program from outside, as a second X client that moves the pointer
 * and types, and judges the outcome by what the screen and the disk show. Windows are looked up
 * afresh on every query, so the waiting methods simply repeat a query until it holds or time runs
 * out. Settings go through the program's own defaults file under `home`, which ties the setters
 * here to what a launched program reads.
 */
#include "desktop.h"

#include "platform/core/user_defaults.h"
#include "support/build_paths.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdlib>

namespace kiv::test {

using namespace std::chrono_literals;

namespace {
// Both program windows carry the same title, so this exact frame size is what tells them apart.
constexpr QSize firstRunSize(496, 644);
}

// Creates the folder first, so a setting can be stored before the program has ever run.
UserDefaults programDefaults(const ProgramHome& home) {
    QDir().mkpath(home.file("config/KIV Audio Recorder"));
    return UserDefaults(home.file("config/KIV Audio Recorder/defaults.json"));
}

Desktop::Desktop() : sound({.keepSinksAwake = true}) {}

bool Desktop::ready() const { return sound.running() && x.isRunning() && person.isConnected(); }

// Every launch shares `home`, so a second run finds the settings and takes of the first. Set
// `consoleFile` before calling, as it is handed over here.
std::unique_ptr<RunningProgram> Desktop::launch() {
    auto program = std::make_unique<RunningProgram>(home, RunningProgram::Desktop{x.display(), sound.address()}, consoleFile);
    if (!program->waitForStart()) return nullptr;
    return program;
}

std::vector<OtherXClient::ShownWindow> Desktop::programWindows() {
    std::vector<OtherXClient::ShownWindow> found;
    for (const auto& window : person.shownWindows()) {
        // A transparent window is one a person does not see.
        if (window.title == "KIV Audio Recorder" && window.opacity > 0) found.push_back(window);
    }
    return found;
}

std::optional<OtherXClient::ShownWindow> Desktop::firstRunWindow() {
    for (const auto& window : programWindows()) {
        if (window.frame.size() == firstRunSize) return window;
    }
    return std::nullopt;
}

// A visible program window of any size but 496 × 644 counts, so a main window resized to exactly
// that would be taken for the first-run one.
std::optional<OtherXClient::ShownWindow> Desktop::mainWindow() {
    for (const auto& window : programWindows()) {
        if (window.frame.size() != firstRunSize) return window;
    }
    return std::nullopt;
}

// A sanitizer build on two busy cores can take longer than half a minute to show its first frame.
bool Desktop::waitForMainWindow() {
    return waitUntil([&] { return mainWindow().has_value(); }, 90000ms);
}

// Without a main window the pointer stays put and the key is still typed.
void Desktop::typeInMainWindow(std::uint8_t key, std::initializer_list<std::uint8_t> modifiers) {
    // Over the window's top row, clear of the list and the player's handles.
    if (const auto window = mainWindow()) person.moveTo(window->frame.center().x(), window->frame.top() + 36);
    person.type(key, modifiers);
}

// The press comes before the check, so the key is typed at least once even if `done` already
// holds. With the default 3000 ms per press, about 20 presses fit into the 60000 ms.
bool Desktop::pressUntil(std::uint8_t key, std::initializer_list<std::uint8_t> modifiers,
                         const std::function<bool()>& done, std::chrono::milliseconds each) {
    return waitUntil([&] {
        typeInMainWindow(key, modifiers);
        return waitUntil(done, each);
    }, 60000ms);
}

std::optional<OtherXClient::ShownWindow> Desktop::savePanel() {
    // Qt's own file dialog, titled for saving; the desktop may add the program's name.
    for (const auto& window : person.shownWindows()) {
        if (window.title.startsWith("Save As")) return window;
    }
    return std::nullopt;
}

void Desktop::typeIn(const OtherXClient::ShownWindow& window, std::uint8_t key, std::initializer_list<std::uint8_t> modifiers) {
    person.moveTo(window.frame.center().x(), window.frame.center().y());
    person.type(key, modifiers);
}

bool Desktop::waitForColor(QPoint at, QColor color, std::chrono::milliseconds deadline) {
    return waitUntil([&] {
        const QImage pixel = person.grab(QRect(at, QSize(1, 1)));
        // A failed grab counts as not yet, and the wait goes on.
        if (pixel.isNull()) return false;
        const QColor seen = pixel.pixelColor(0, 0);
        return std::abs(seen.red() - color.red()) <= 2 && std::abs(seen.green() - color.green()) <= 2 &&
               std::abs(seen.blue() - color.blue()) <= 2;
    }, deadline);
}

void Desktop::keepScreen(const QString& name) {
    person.grab(QRect(0, 0, 1280, 800)).save(name + ".png");
}

// An unreadable file or an unknown name gives an invalid colour.
QColor paletteColor(const QString& name) {
    QFile file(kiv::test::sourcePath("resources/Theme/palette.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QColor(QJsonDocument::fromJson(file.readAll()).object().value(name).toString());
}

void Desktop::setSaveFolder(const QString& folder) const {
    programDefaults(home).setString("saveFolder", folder);
}

void Desktop::setExportFormat(const QString& word) const { programDefaults(home).setString("exportFormat", word); }

// Stored as the encoded bytes of the path, not as a string like the save folder.
void Desktop::setExportFolder(const QString& folder) const {
    programDefaults(home).setData("exportFolderBookmark", QFile::encodeName(folder));
}

std::optional<QString> Desktop::exportFormat() const { return programDefaults(home).string("exportFormat"); }

// A setting never written reads as off.
bool Desktop::micOn() const { return programDefaults(home).boolValue("micOn").value_or(false); }

QStringList Desktop::takeFiles() const {
    QStringList files;
    for (const QFileInfo& file : QDir(home.recordings()).entryInfoList({"*.caf"}, QDir::Files))
        files << file.absoluteFilePath();
    return files;
}

}  // namespace kiv::test
