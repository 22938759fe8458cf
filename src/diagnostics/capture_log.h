#pragma once

#include <QString>

#include <functional>

namespace kiv {

// The logger of the capture engine: each message goes to the capture log category, then to the
// diagnostics log, then to the optional sink. Callable from any thread.
class CaptureLog final {
public:
    using Sink = std::function<void(const QString&)>;
    explicit CaptureLog(Sink sink = {});

    void log(const QString& message) const;

private:
    Sink sink_;
};

}  // namespace kiv
