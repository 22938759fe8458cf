/*
 * Defines the two logging categories and writes console lines, unquoted, at info level under the
 * application's category.
 */
#include "platform/core/log_category.h"

namespace kiv {

Q_LOGGING_CATEGORY(captureLogCategory, "org.kiv.AudioRecorder.capture")
Q_LOGGING_CATEGORY(appLogCategory, "org.kiv.AudioRecorder")

void consoleLine(const QString& text) { qCInfo(appLogCategory).noquote() << "KIV: " + text; }

}  // namespace kiv
