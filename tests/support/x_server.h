#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <sys/types.h>
#include <vector>

struct xcb_connection_t;

namespace kiv::test {

// An X server of the test's own (Xvfb on a free display, no TCP), stopped when this goes. Sets DISPLAY.
class PrivateXServer final {
public:
    // `screen` as Xvfb takes it: width x height x depth.
    explicit PrivateXServer(const char* screen = "1280x800x24");
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool isRunning() const { return !display_.isEmpty(); }
    const QString& display() const { return display_; }

private:
    pid_t pid_ = -1;
    QString display_;
};

// Another client of the X server, as a person's other programs are: it types through XTest and holds
// key grabs and selections of its own.
class OtherXClient final {
public:
    OtherXClient();  // on $DISPLAY
    ~OtherXClient();
    OtherXClient(const OtherXClient&) = delete;
    OtherXClient& operator=(const OtherXClient&) = delete;

    bool isConnected() const;
    // Presses (or releases) a key as the keyboard would; returns once the server has handled it.
    void key(std::uint8_t keyCode, bool press);
    // Presses the modifiers, presses and releases the key, releases the modifiers.
    void type(std::uint8_t keyCode, std::initializer_list<std::uint8_t> modifiers);
    // Types printable ASCII text with the keys the server's keyboard map gives each character (Shift
    // where the map asks for it); false, having typed nothing, when a character has no key.
    bool typeText(const QString& text);
    // Moves the pointer to a point of the screen, as the mouse would.
    void moveTo(int x, int y);
    // Presses (or releases) a mouse button (1 is the left one) where the pointer is.
    void button(std::uint8_t number, bool press);
    // Moves there and clicks the left button.
    void click(int x, int y);
    // Presses the left button at `from`, moves to `to` in small steps, and lets go there.
    void drag(int fromX, int fromY, int toX, int toY);

    // A window the screen shows: another client's top-level window, with its title, where it is, and
    // the opacity it asks the desktop's compositor for (0 is a window no one sees).
    struct ShownWindow {
        std::uint32_t id = 0;
        QString title;
        QRect frame;
        double opacity = 1;
    };
    std::vector<ShownWindow> shownWindows();
    // Gives a window the keyboard, as a desktop's window manager does for a window it has just shown.
    void focus(std::uint32_t window);
    // What the screen shows in that area, as a person would see it; null when the server refused.
    QImage grab(const QRect& area);

    // Grabs the key with the modifier mask (X's masks) on the root window; true when the server agreed.
    bool grabKey(std::uint8_t keyCode, std::uint16_t mask);
    // Becomes the desktop's tray, as a panel does: owns _NET_SYSTEM_TRAY_S0.
    void becomeTray();
    // Waits until the server has handled every request so far.
    void sync();

    static constexpr std::uint8_t controlL = 37;
    static constexpr std::uint8_t altL = 64;
    static constexpr std::uint8_t shiftL = 50;
    static constexpr std::uint16_t controlMask = 4;
    static constexpr std::uint16_t altMask = 8;
    static constexpr std::uint16_t shiftMask = 1;

private:
    std::uint32_t atom(const char* name);
    // The key and whether Shift goes with it for a Latin-1 character; none when no key types it.
    std::optional<std::pair<std::uint8_t, bool>> keyFor(char32_t character);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t trayWindow_ = 0;
};

}  // namespace kiv::test
