#pragma once

#include "platform/core/clock.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace kiv {

class QuitModel;

// The one way out of the application. Quit from the menu or the tray, closing the last window while
// no tray item is shown and the session's logout all end up in `requestQuit`: a take under way is
// stopped and kept first (the model waits for it at most 20 s), running exports are waited for, the
// model does its last writes (a failure alert still shows, the event loop is running), the session
// is marked as ended normally, and only then is the event loop asked to quit. Once asked, the
// application always quits; a second request meanwhile changes nothing.
class QuitController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool quitting READ quitting NOTIFY quittingChanged)

public:
    // An export that never ends must not keep the application from quitting.
    static constexpr std::chrono::seconds exportWaitLimit{120};

    struct Hooks {
        std::function<QuitModel*()> model;  // none until a window has shown the model
        std::function<void()> endSession;   // logs the quit and removes this run's session marker
        std::function<void()> quit;         // ends the event loop; QCoreApplication::quit when none
    };

    explicit QuitController(Hooks hooks, Clock& clock = Clock::system(), QObject* parent = nullptr);

    Q_INVOKABLE void requestQuit();
    bool quitting() const { return stage_ != Stage::idle; }

Q_SIGNALS:
    void quittingChanged();

private:
    enum class Stage { idle, waitingForTake, waitingForExports, terminating };

    void setStage(Stage stage);
    void waitForExports();
    void terminate();

    Hooks hooks_;
    Clock& clock_;
    Stage stage_ = Stage::idle;
    std::optional<Clock::TimerId> exportTimer_;
};

}  // namespace kiv
