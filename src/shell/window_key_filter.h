#pragma once

#include "app/app_commands.h"
#include "app/key_router.h"

#include <QObject>

#include <functional>

class QKeyEvent;
class QMouseEvent;
class QQuickItem;
class QQuickWindow;
class QWindow;

namespace kiv {

// Sees every key before the application's windows do. In the main window the key router decides
// first; then, in every window of the application, the commands' keys act as window-wide shortcuts,
// except where a text field being edited is to get the key itself. A click outside the search field
// while it is being edited ends the editing. Installed on the application.
class WindowKeyFilter final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<QQuickWindow*()> mainWindow;
        std::function<bool(QWindow*)> isApplicationWindow;
        // The model's side of the router's state; the filter adds what the window's focus says.
        std::function<KeyRouter::State()> routerState;
        std::function<void(KeyRouter::Action)> perform;
        // The commands' state; the filter adds text focus and selection.
        std::function<AppCommands::State()> commandState;
        std::function<void(AppCommands::Command)> run;
    };

    explicit WindowKeyFilter(Hooks hooks, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // A text field (a text input or text edit) that has keyboard focus in the window, none otherwise.
    static QQuickItem* editedTextField(const QQuickWindow* window);
    // The commands' state as seen from the active window.
    AppCommands::State commandState() const;

private:
    enum class Verdict { pass, consume };

    Verdict onKey(QQuickWindow& window, const QKeyEvent& key, bool deliver);
    void onPress(QQuickWindow& window, const QMouseEvent& press);
    QQuickWindow* windowOf(QObject* receiver) const;

    Hooks hooks_;
};

}  // namespace kiv
