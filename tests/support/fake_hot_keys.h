#pragma once

#include "platform/desktop/hot_key_service.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace kiv::test {

// The desktop's keys as the global shortcut sees them: a layout (key code to text), the combinations
// other clients hold, and, where the desktop picks the keys, its text for them.
class FakeHotKeys final : public HotKeyService {
public:
    using Pair = std::pair<std::uint32_t, std::uint32_t>;

    int registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override {
        held.reset();
        ++registrations;
        if (!works) return unavailable;
        if (taken.count({keyCode, modifiers})) return inUse;
        held = Pair{keyCode, modifiers};
        return 0;
    }
    void unregisterHotKey() override { held.reset(); }
    std::optional<QString> keyText(std::uint32_t keyCode) const override {
        const auto found = layout.find(keyCode);
        return found == layout.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<std::uint32_t> keyCodeForCharacter(const QString& character) const override {
        for (const auto& [code, text] : layout) {
            if (text == character) return code;
        }
        return std::nullopt;
    }
    std::optional<QString> triggerText() const override { return trigger; }

    void switchLayout(std::map<std::uint32_t, QString> to) {
        layout = std::move(to);
        onLayoutChange();
    }

    static std::map<std::uint32_t, QString> qwerty() {
        return {{24, "q"}, {27, "r"}, {28, "t"}, {32, "o"}, {44, "j"}, {45, "k"}};
    }
    // Dvorak types "r" on the key that types "o" on QWERTY.
    static std::map<std::uint32_t, QString> dvorak() { return {{24, "'"}, {27, "p"}, {28, "y"}, {32, "r"}, {45, "t"}}; }
    static std::map<std::uint32_t, QString> withoutR() { return {{24, "й"}, {27, "к"}, {28, "е"}, {32, "щ"}, {45, "л"}}; }

    std::map<std::uint32_t, QString> layout = qwerty();
    std::set<Pair> taken;
    std::optional<Pair> held;
    std::optional<QString> trigger;
    bool works = true;
    int registrations = 0;
};

}  // namespace kiv::test
