#include "platform/core/termination_signal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kiv {
namespace {

// The handler's end of the pipe must be reachable from the signal handler, hence file-scope.
int pipeEnds[2] = {-1, -1};

void onTerminate(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up; dropping this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

void setDisposition(void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent) {
    if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("[kiv] SIGTERM can't be handled: %s", pipeEnds[0] >= 0 ? "already handled" : std::strerror(errno));
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignal::drain);
    setDisposition(onTerminate);
}

TerminationSignal::~TerminationSignal() {
    if (!notifier_) return;
    setDisposition(SIG_DFL);
    notifier_.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void TerminationSignal::endNow() {
    setDisposition(SIG_DFL);
    ::raise(SIGTERM);
    std::_Exit(128 + SIGTERM);  // only when SIGTERM is blocked
}

void TerminationSignal::drain() {
    char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(pipeEnds[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) Q_EMIT received();
    }
}

}  // namespace kiv
