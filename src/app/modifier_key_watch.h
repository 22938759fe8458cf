#pragma once

#include <QObject>

#include <functional>

namespace kiv {

// Watches the free-move modifier (Ctrl, where the other platform has Command) while it is made: every
// key press or release that reaches the application reports whether Ctrl is now held. Installed on the
// application object while a trim handle is dragged, removed when the watch is destroyed.
class ModifierKeyWatch final : public QObject {
public:
    explicit ModifierKeyWatch(std::function<void(bool ctrlHeld)> changed);
    ~ModifierKeyWatch() override;
    ModifierKeyWatch(const ModifierKeyWatch&) = delete;
    ModifierKeyWatch& operator=(const ModifierKeyWatch&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(bool)> changed_;
};

}  // namespace kiv
