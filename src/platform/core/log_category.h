#pragma once

#include <QLoggingCategory>

namespace kiv {

// Stands in for the system's unified log: lines go to the journal or stderr under these categories.
Q_DECLARE_LOGGING_CATEGORY(captureLogCategory)  // "org.kiv.AudioRecorder.capture"
Q_DECLARE_LOGGING_CATEGORY(appLogCategory)      // "org.kiv.AudioRecorder"

// Writes a console line of the form "KIV: <text>" for failures the user does not see.
void consoleLine(const QString& text);

}  // namespace kiv
