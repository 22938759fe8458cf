#pragma once

#include <QObject>

namespace kiv {

// Whether the network can be reached now, and a signal each time that changes. Nothing is watched
// until `start`. Lives on the main thread, as the usage counts that watch it do.
class UsageReachability : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() {}
    virtual bool isReachable() const = 0;

Q_SIGNALS:
    void reachabilityChanged(bool reachable);
};

}  // namespace kiv
