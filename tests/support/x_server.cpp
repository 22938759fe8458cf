/*
 * Starts a private Xvfb and drives it over a separate xcb connection, as another program on the
 * desktop would. The server object has to be made first, since it sets the DISPLAY the client
 * connects to. Fake input ends in sync(), a round trip that keeps the caller from going on before
 * the server has taken the event. Replies from xcb are malloced, so the code frees them, mostly
 * through unique_ptr with free as the deleter.
 */
#include "support/x_server.h"

#include <QByteArray>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>

namespace kiv::test {

PrivateXServer::PrivateXServer(const char* screen) {
    int fds[2];
    // The pipe brings back the display number. If it can't be made, pid_ stays -1 and isRunning()
    // is false.
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // The pipe has no close-on-exec flag, so Xvfb inherits the write end and needs just its
        // number.
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen,
               static_cast<char*>(nullptr));
        // Reached when Xvfb can't be run. _exit skips the exit handlers and buffered output this
        // child copied from the test process.
        _exit(127);
    }
    // With this copy left open, the read below would see no end of file when Xvfb dies early, and
    // would wait out the whole timeout.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    // Xvfb writes the display number it found once it accepts clients.
    QByteArray number;
    pollfd reader{fds[0], POLLIN, 0};
    // The 20 seconds apply to each byte, not to the whole. The bytes "99" and a newline make the
    // display ":99"; an end of file before any digit leaves the number empty.
    while (poll(&reader, 1, 20000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.isEmpty()) return;
    display_ = ":" + QString::fromLatin1(number);
    // Changes the environment of the whole test process, so clients that connect later without
    // naming a display reach this server.
    qputenv("DISPLAY", display_.toLatin1());
}

PrivateXServer::~PrivateXServer() {
    // Needed for -1 above all: kill() with that pid signals every process this user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Collects the child, so it doesn't stay as a zombie and the server is gone on return.
    waitpid(pid_, nullptr, 0);
}

OtherXClient::OtherXClient() {
    // A null name means $DISPLAY. xcb returns a connection object even on failure, so the error is
    // asked for separately and the destructor can disconnect in either case.
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

OtherXClient::~OtherXClient() { xcb_disconnect(connection_); }

bool OtherXClient::isConnected() const { return connection_ && !xcb_connection_has_error(connection_); }

// The server handles a client's requests in order, so a reply to this one shows that the earlier
// ones are done. The focus it reports is thrown away.
void OtherXClient::sync() { free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

void OtherXClient::key(std::uint8_t keyCode, bool press) {
    xcb_test_fake_input(connection_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keyCode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void OtherXClient::type(std::uint8_t keyCode, std::initializer_list<std::uint8_t> modifiers) {
    // The modifiers stay down around both key events, because the server derives the modifier
    // state from the keys held.
    for (const auto modifier : modifiers) key(modifier, true);
    key(keyCode, true);
    key(keyCode, false);
    for (const auto modifier : modifiers) key(modifier, false);
}

void OtherXClient::moveTo(int x, int y) {
    // The 0 after the event type makes the position absolute; otherwise XTest would move by x and
    // y.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    sync();
}

void OtherXClient::button(std::uint8_t number, bool press) {
    xcb_test_fake_input(connection_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number, XCB_CURRENT_TIME, XCB_NONE,
                        0, 0, 0);
    sync();
}

void OtherXClient::click(int x, int y) {
    moveTo(x, y);
    button(1, true);
    button(1, false);
}

void OtherXClient::drag(int fromX, int fromY, int toX, int toY) {
    moveTo(fromX, fromY);
    button(1, true);
    constexpr int steps = 12;
    // Multiplying before dividing keeps the integer steps even and makes the last one exact: from
    // 10 to 50 the first stop is 13 and the twelfth is 50.
    for (int i = 1; i <= steps; ++i) moveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    button(1, false);
}

std::optional<std::pair<std::uint8_t, bool>> OtherXClient::keyFor(char32_t character) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const std::uint8_t first = setup->min_keycode;
    // Both ends count: keycodes 8 to 255 make 248, which still fits the 8-bit field of the
    // request.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&free)> map(
        xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, first, static_cast<std::uint8_t>(count)), nullptr),
        &free);
    if (!map) return std::nullopt;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(map.get());
    const int perKey = map->keysyms_per_keycode;
    // Latin-1 characters are their own keysyms; the first two columns are the key alone and with Shift.
    for (int key = 0; key < count; ++key) {
        // The symbols lie in rows of perKey: with 7 per key, row 30 starts at index 210. A map
        // with one column has no shifted symbol, hence the min.
        for (int column = 0; column < std::min(perKey, 2); ++column) {
            if (symbols[key * perKey + column] == character)
                return std::pair{static_cast<std::uint8_t>(first + key), column == 1};
        }
    }
    return std::nullopt;
}

bool OtherXClient::typeText(const QString& text) {
    std::vector<std::pair<std::uint8_t, bool>> keys;
    for (const QChar character : text) {
        // All keys are found before any is pressed, so a character without one leaves nothing half
        // typed. Line breaks and tabs fall outside the range and fail too.
        const auto found = character.unicode() >= 0x20 && character.unicode() < 0x7f ? keyFor(character.unicode()) : std::nullopt;
        if (!found) return false;
        keys.push_back(*found);
    }
    for (const auto& [code, shifted] : keys) {
        if (shifted) type(code, {shiftL});
        else type(code, {});
    }
    return true;
}

void OtherXClient::focus(std::uint32_t window) {
    // The second argument says where the focus goes if the window later stops being viewable.
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    sync();
}

// An area reaching past the edge of the screen makes the server refuse, which gives a null image.
QImage OtherXClient::grab(const QRect& area) {
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> image(
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(area.x()),
                                          static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
                                          static_cast<std::uint16_t>(area.height()), ~0u),
                            nullptr),
        &free);
    // The server's 24-bit screen comes as 32-bit pixels, blue first: Qt's RGB32 on a little-endian machine.
    if (!image || image->depth != 24 ||
        xcb_get_image_data_length(image.get()) != area.width() * area.height() * 4)
        return {};
    // QImage only wraps the reply's memory, which is freed on return, so the pixels must be
    // copied.
    return QImage(xcb_get_image_data(image.get()), area.width(), area.height(), area.width() * 4, QImage::Format_RGB32).copy();
}

std::uint32_t OtherXClient::atom(const char* name) {
    // The 0 asks for the atom to be created if it doesn't exist, so none means that the request
    // failed.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const std::uint32_t found = reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
    free(reply);
    return found;
}

std::vector<OtherXClient::ShownWindow> OtherXClient::shownWindows() {
    const std::uint32_t opacityAtom = atom("_NET_WM_WINDOW_OPACITY");
    auto freeing = [](auto* reply) { return std::unique_ptr<std::remove_pointer_t<decltype(reply)>, decltype(&free)>(reply, &free); };
    std::vector<ShownWindow> shown;
    // The children come in stacking order, bottom first, and the result keeps that order.
    const auto tree = freeing(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) return shown;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = children[i];
        const auto attributes = freeing(
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
        // A window can vanish between two requests; its missing reply then skips it.
        // Override-redirect windows, such as menus and tooltips, are left out.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->override_redirect) continue;
        const auto geometry = freeing(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
        // The length is in 32-bit units, so up to 1024 bytes of the title are read.
        const auto name = freeing(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr));
        const auto opacity = freeing(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, opacityAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (!geometry) continue;
        ShownWindow found;
        found.id = window;
        found.frame = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        if (name) {
            found.title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name.get())),
                                            xcb_get_property_value_length(name.get()));
        }
        // A window without the property still gets a reply, but an empty one, and keeps the
        // default opacity of 1.
        if (opacity && xcb_get_property_value_length(opacity.get()) == 4) {
            // The full 32-bit range maps to 0 to 1: 4294967295 is opaque, 2147483647 about a half.
            found.opacity = *static_cast<const std::uint32_t*>(xcb_get_property_value(opacity.get())) / 4294967295.0;
        }
        shown.push_back(found);
    }
    return shown;
}

bool OtherXClient::grabKey(std::uint8_t keyCode, std::uint16_t mask) {
    // The checked form lets the next line wait for the server's verdict; a combination another
    // client holds comes back as an error.
    const auto cookie = xcb_grab_key_checked(connection_, 1, root_, mask, keyCode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    free(error);
    return error == nullptr;
}

void OtherXClient::becomeTray() {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    trayWindow_ = xcb_generate_id(connection_);
    // A 1 x 1 window that isn't mapped: it exists to own the selection, which lapses when the
    // connection closes.
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, trayWindow_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const char name[] = "_NET_SYSTEM_TRAY_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof(name) - 1, name), nullptr);
    if (atom) xcb_set_selection_owner(connection_, trayWindow_, atom->atom, XCB_CURRENT_TIME);
    free(atom);
    sync();
}

}  // namespace kiv::test
