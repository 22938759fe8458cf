/*
 * Fixes the what() text at construction, falling back to a form like "errno error 2" without a
 * message.
 */
#include "diagnostics/platform_error.h"

namespace kiv {

PlatformError::PlatformError(QString domain, std::int64_t code, QString message)
    : domain_(std::move(domain)), code_(code), message_(std::move(message)) {
    const QString text = message_.isEmpty() ? QString("%1 error %2").arg(domain_).arg(code_) : message_;
    what_ = text.toStdString();
}

}  // namespace kiv
