/*
 * Reduces Qt's network information to a yes or no, as a query and as a signal. start() loads the
 * backend and connects the signal; before it has run, isReachable() answers true.
 */
#include "platform/network/network_reachability.h"

#include <QNetworkInformation>

#include <utility>

namespace kiv {
namespace {

// Unknown, local and site-only states count as reachable too; only a definite disconnection
// doesn't.
bool reachable(QNetworkInformation::Reachability reachability) {
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

}  // namespace

void NetworkReachability::start() {
    // A second connection would emit every change twice.
    if (std::exchange(started_, true)) return;
    hasBackend_ = QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend();
    if (!hasBackend_) return;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability value) { Q_EMIT reachabilityChanged(reachable(value)); });
}

bool NetworkReachability::isReachable() const {
    const QNetworkInformation* information = QNetworkInformation::instance();
    return !hasBackend_ || !information || reachable(information->reachability());
}

}  // namespace kiv
