#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace kiv {

// Brings SIGTERM to the main thread. The signal handler only writes one byte into a pipe (the one
// thing it may safely do); a socket notifier on the pipe's other end emits `received` from the event
// loop, once per signal. While an instance exists SIGTERM no longer ends the process by itself; at
// most one instance exists at a time, and its destruction gives SIGTERM its default action back.
class TerminationSignal final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

    // Ends the process the way SIGTERM does by default.
    [[noreturn]] static void endNow();

Q_SIGNALS:
    void received();

private:
    void drain();

    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kiv
