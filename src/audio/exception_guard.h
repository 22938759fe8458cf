#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace kiv {

// The failure of an audio-engine call. The sound-server layer reports errors by return codes; it
// throws this with the call's error name and message so that callers guard engine calls in one way.
class AudioEngineException final : public std::exception {
public:
    explicit AudioEngineException(QString name, std::optional<QString> reason = std::nullopt);

    const QString& name() const { return name_; }
    const std::optional<QString>& reason() const { return reason_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString name_;
    std::optional<QString> reason_;
    std::string what_;
};

// Runs `block` once on this thread; returns the AudioEngineException it threw, or none. Other
// exceptions pass through.
std::optional<AudioEngineException> KIVCatchException(const std::function<void()>& block);

// Runs `body`; an AudioEngineException becomes CaptureError(step, no status, reason or else name).
void catchingException(const QString& step, const std::function<void()>& body);

}  // namespace kiv
