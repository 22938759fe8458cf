/*
 * Passes each message on synchronously, on the caller's thread. The sink gets it as given; the
 * redaction belongs to the diagnostics log's own line.
 */
#include "diagnostics/capture_log.h"

#include "diagnostics/diagnostics_log.h"
#include "platform/core/log_category.h"

namespace kiv {

CaptureLog::CaptureLog(Sink sink) : sink_(std::move(sink)) {}

void CaptureLog::log(const QString& message) const {
    qCInfo(captureLogCategory).noquote() << message;
    DiagnosticsLog::shared().log(message, QDateTime::currentDateTimeUtc());
    if (sink_) sink_(message);
}

}  // namespace kiv
