/*
 * Installs a process-wide FFmpeg log callback that formats each message of warning level or worse
 * into one trimmed line for the application log.
 */
#include "platform/files/ffmpeg_log.h"

#include "platform/core/log_category.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QByteArray>

#include <cstdarg>
#include <mutex>

namespace kiv {
namespace {

void logFfmpegMessage(void* context, int level, const char* format, va_list arguments) {
    // FFmpeg's levels grow with chattiness, so larger numbers are the less serious messages.
    if (level > AV_LOG_WARNING) return;
    char line[1024] = {};
    int printPrefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    const QByteArray text = QByteArray(line).trimmed();
    if (text.isEmpty()) return;
    qCWarning(appLogCategory, "[ffmpeg] %s", text.constData());
}

}  // namespace

void routeFfmpegMessagesToLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logFfmpegMessage); });
}

}  // namespace kiv
