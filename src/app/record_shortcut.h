#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace kiv {

// The key combination of the global record shortcut: a key in the X server's numbering (the same key
// whatever the layout, so a stored choice survives a layout change) and modifier bits (Ctrl 0x100,
// Shift 0x200, Alt 0x800, Super 0x1000).
struct RecordShortcut {
    int keyCode = 0;
    int modifiers = 0;

    bool operator==(const RecordShortcut&) const = default;

    static constexpr int ctrl = 0x100;
    static constexpr int shift = 0x200;
    static constexpr int alt = 0x800;
    static constexpr int super = 0x1000;
    static constexpr int defaultModifiers = ctrl | alt;
    static constexpr int fallbackKeyCode = 27;  // the key that types "r" on the common layouts

    // The stored form: {"keyCode":27,"modifiers":2304}.
    QByteArray encoded() const;
    // None unless the data is an object with integer "keyCode" and "modifiers" that name a key and
    // known modifier bits.
    static std::optional<RecordShortcut> decoded(const QByteArray& data);

    // What a key types in the current layout, none when it types nothing printable.
    using KeyText = std::function<std::optional<QString>(int keyCode)>;
    // "Ctrl+Alt+R": the modifiers in the desktop's order, then the key's name.
    static QString displayText(int keyCode, int modifiers, const KeyText& keyText);
    QString displayText(const KeyText& keyText) const { return displayText(keyCode, modifiers, keyText); }
    // A named key ("Space", "F5"), else what it types in upper case, else "Key " and the code.
    static QString keyName(int keyCode, const KeyText& keyText);
    // Combinations the desktop or every application already uses.
    static bool isReserved(int keyCode, int modifiers);
};

// Key codes of the keys the shortcut rules name (X server numbering).
namespace KeyCode {
constexpr int escape = 9;
constexpr int backspace = 22;
constexpr int tab = 23;
constexpr int r = 27;
constexpr int t = 28;
constexpr int returnKey = 36;
constexpr int d = 40;
constexpr int l = 46;
constexpr int space = 65;
constexpr int f1 = 67;
constexpr int f5 = 71;
constexpr int f10 = 76;
constexpr int f11 = 95;
constexpr int f12 = 96;
constexpr int enter = 104;
constexpr int print = 107;
constexpr int home = 110;
constexpr int up = 111;
constexpr int pageUp = 112;
constexpr int left = 113;
constexpr int right = 114;
constexpr int end = 115;
constexpr int down = 116;
constexpr int pageDown = 117;
constexpr int insert = 118;
constexpr int deleteKey = 119;
constexpr int f13 = 191;
constexpr int f14 = 192;
constexpr int f15 = 193;
}  // namespace KeyCode

}  // namespace kiv
