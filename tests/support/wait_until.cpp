/*
 * Tests a condition between turns of the event loop, and before looking at the deadline, so one
 * that already holds succeeds at once.
 */
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace kiv::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    QDeadlineTimer timer(deadline);
    while (!condition()) {
        if (timer.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace kiv::test
