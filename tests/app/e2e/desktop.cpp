/*
 * Runs the recorder on a display and sound server and works it as a person would, through a
 * separate X client. A test checks ready() first, launches the program, waits for its main window
 * and then sends it keys. Windows are looked up afresh on every call, so a result describes the
 * screen only at that moment.
 */
#include "desktop.h"

#include "support/wait_until.h"

#include <QDir>

#include <chrono>

namespace kiv::test {

using namespace std::chrono_literals;

namespace {
// The first-run and main windows are looked up under the same title, so this exact size alone
// tells them apart.
constexpr QSize firstRunSize(496, 644);
}

Desktop::Desktop() : sound({.keepSinksAwake = true}) {}

bool Desktop::ready() const { return sound.running() && x.isRunning() && person.isConnected(); }

std::unique_ptr<RunningProgram> Desktop::launch() {
    auto program = std::make_unique<RunningProgram>(home, RunningProgram::Desktop{x.display(), sound.address()});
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

std::optional<OtherXClient::ShownWindow> Desktop::mainWindow() {
    for (const auto& window : programWindows()) {
        if (window.frame.size() != firstRunSize) return window;
    }
    return std::nullopt;
}

bool Desktop::waitForMainWindow() {
    return waitUntil([&] { return mainWindow().has_value(); }, 30000ms);
}

void Desktop::typeInMainWindow(std::uint8_t key, std::initializer_list<std::uint8_t> modifiers) {
    // Over the window's top row, clear of the list and the player's handles.
    if (const auto window = mainWindow()) person.moveTo(window->frame.center().x(), window->frame.top() + 36);
    person.type(key, modifiers);
}

bool Desktop::pressUntil(std::uint8_t key, std::initializer_list<std::uint8_t> modifiers,
                         const std::function<bool()>& done, std::chrono::milliseconds each) {
    // Each round presses the key again and then gives done up to `each` to come true, for 60 s in
    // all. For a key that toggles something, `each` must outlast the effect, or the next press
    // reverses it.
    return waitUntil([&] {
        typeInMainWindow(key, modifiers);
        return waitUntil(done, each);
    }, 60000ms);
}

QStringList Desktop::takeFiles() const {
    QStringList files;
    for (const QFileInfo& file : QDir(home.recordings()).entryInfoList({"*.caf"}, QDir::Files))
        files << file.absoluteFilePath();
    return files;
}

}  // namespace kiv::test
