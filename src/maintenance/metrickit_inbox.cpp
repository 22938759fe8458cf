/*
 * Reports crash payloads already waiting in the pending folder: subscribe() looks once and calls
 * the callback a single time, however many files match.
 */
#include "maintenance/metrickit_inbox.h"

#include <QDir>

namespace kiv {

MetricKitInbox::MetricKitInbox(DiagnosticsStore store, std::function<void()> arrived)
    : store_(std::move(store)), arrived_(std::move(arrived)) {}

void MetricKitInbox::subscribe() {
    const QStringList waiting = QDir(store_.pendingFolder()).entryList({"metrickit-*.json"}, QDir::Files);
    if (!waiting.isEmpty() && arrived_) arrived_();
}

}  // namespace kiv
