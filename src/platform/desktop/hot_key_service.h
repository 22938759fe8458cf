#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace kiv {

// One system-wide key combination at a time, and the keyboard layout that names the keys.
// Key codes are the X server's numbering (the kernel's key number + 8), the same for every layout;
// modifiers are these bits.
class HotKeyService {
public:
    static constexpr std::uint32_t ctrl = 0x100;
    static constexpr std::uint32_t shift = 0x200;
    static constexpr std::uint32_t alt = 0x800;
    static constexpr std::uint32_t super = 0x1000;

    // Registration results besides 0 (done).
    static constexpr int inUse = 10;         // another client holds the combination (X's BadAccess)
    static constexpr int unavailable = -1;   // no way to register system-wide keys here

    virtual ~HotKeyService() = default;

    // Takes the combination for the whole desktop in place of the one held before; 0 or an error code.
    virtual int registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers) = 0;
    virtual void unregisterHotKey() = 0;
    // The text the key types without modifiers in the current layout; none for keys that type nothing
    // printable or when the layout cannot be read.
    virtual std::optional<QString> keyText(std::uint32_t keyCode) const = 0;
    // The lowest key code whose text is exactly `character`.
    virtual std::optional<std::uint32_t> keyCodeForCharacter(const QString& character) const = 0;
    // Where the desktop, not the application, picks the keys: the desktop's own text for the
    // combination it holds for us. None where the combination held is the one registered.
    virtual std::optional<QString> triggerText() const { return std::nullopt; }

    // Called on the main thread: once for each press of the hot key (held-key repeats do not count),
    // and after each change of the keyboard layout.
    std::function<void()> onPress;
    std::function<void()> onLayoutChange;
    // Called on the main thread when the desktop answers after registerHotKey returned: the
    // combination was taken or refused, lost, or given other keys.
    std::function<void()> onStateChange;
};

}  // namespace kiv
