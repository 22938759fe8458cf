#pragma once

#include "support/running_program.h"
#include "support/sound_server.h"
#include "support/x_server.h"

#include <QColor>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace kiv::test {

// Key codes that type these keys on the X server's default (US) layout.
namespace keys {
constexpr std::uint8_t r = 27;
constexpr std::uint8_t q = 24;
constexpr std::uint8_t z = 52;
constexpr std::uint8_t space = 65;
constexpr std::uint8_t backspace = 22;
constexpr std::uint8_t down = 116;
constexpr std::uint8_t up = 111;
constexpr std::uint8_t e = 26;
constexpr std::uint8_t a = 38;
constexpr std::uint8_t returnKey = 36;
constexpr std::uint8_t c = 54;
constexpr std::uint8_t d = 40;
constexpr std::uint8_t f = 41;
constexpr std::uint8_t l = 46;
constexpr std::uint8_t y = 29;
constexpr std::uint8_t backslash = 51;
constexpr std::uint8_t equal = 21;  // with Shift, "+"
constexpr std::uint8_t minus = 20;
constexpr std::uint8_t zero = 19;
constexpr std::uint8_t comma = 59;
constexpr std::uint8_t escape = 9;
constexpr std::uint8_t superL = 133;
}  // namespace keys

// The palette's colour of that name, as the program reads it.
QColor paletteColor(const QString& name);

// A person's desktop for the real program: a display of its own with another client that types and
// clicks on it, a sound server of its own, and the folders the program keeps its library in.
class Desktop {
public:
    Desktop();
    bool ready() const;

    // Starts the program and waits for it to have started; null when it did not.
    std::unique_ptr<RunningProgram> launch();
    // The program's first-run window (fixed at 496 × 644) or its main window, once the screen shows it.
    std::optional<OtherXClient::ShownWindow> firstRunWindow();
    std::optional<OtherXClient::ShownWindow> mainWindow();
    bool waitForMainWindow();
    // Types a key with the pointer over the main window, where the person's eyes (and the keyboard) are.
    void typeInMainWindow(std::uint8_t key, std::initializer_list<std::uint8_t> modifiers = {});
    // Presses a key until `done`, checked for `each` after every press: the window may not have taken the
    // keyboard yet, or a shortcut may not be registered yet, when the first press comes. `each` must be
    // long enough that a press that worked is never repeated.
    bool pressUntil(std::uint8_t key, std::initializer_list<std::uint8_t> modifiers, const std::function<bool()>& done,
                    std::chrono::milliseconds each = std::chrono::milliseconds(3000));

    // The program's save panel (a file dialog asking where to save), once the screen shows it.
    std::optional<OtherXClient::ShownWindow> savePanel();
    // Types a key with the pointer over a window.
    void typeIn(const OtherXClient::ShownWindow& window, std::uint8_t key, std::initializer_list<std::uint8_t> modifiers = {});
    // Waits until the screen shows that colour (within a step of 2 per channel) at a point.
    bool waitForColor(QPoint at, QColor color, std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));
    // Keeps what the screen shows as `name`.png in the test's folder, to look at when a test fails.
    void keepScreen(const QString& name);

    // What the program finds in its settings at its next launch: the folder its save panel opens in
    // and the format it exports.
    void setSaveFolder(const QString& folder) const;
    void setExportFormat(const QString& word) const;
    // The folder the person once allowed for Show in Finder's clip folder.
    void setExportFolder(const QString& folder) const;
    std::optional<QString> exportFormat() const;
    // Whether the program keeps the inputs switched on for its takes.
    bool micOn() const;

    // The takes' audio files in the library's recordings folder.
    QStringList takeFiles() const;

    // Where the program's console output goes when set, to be read back; else to the test's.
    QString consoleFile;

    SoundServer sound;
    PrivateXServer x;
    OtherXClient person;
    ProgramHome home;

private:
    std::vector<OtherXClient::ShownWindow> programWindows();
};

}  // namespace kiv::test
