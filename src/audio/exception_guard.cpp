/*
 * Turns an AudioEngineException thrown inside a callable into a returned value, and from there
 * into a CaptureError that names the failed step.
 */
#include "audio/exception_guard.h"

#include "diagnostics/capture_error.h"

namespace kiv {

// what_ is built from the other two members, which relies on its being declared after them.
AudioEngineException::AudioEngineException(QString name, std::optional<QString> reason)
    : name_(std::move(name)), reason_(std::move(reason)),
      what_((reason_ ? *reason_ : name_).toStdString()) {}

std::optional<AudioEngineException> KIVCatchException(const std::function<void()>& block) {
    try {
        block();
    } catch (const AudioEngineException& exception) {
        return exception;
    }
    return std::nullopt;
}

void catchingException(const QString& step, const std::function<void()>& body) {
    if (auto caught = KIVCatchException(body))
        throw CaptureError(step, std::nullopt, caught->reason() ? *caught->reason() : caught->name());
}

}  // namespace kiv
