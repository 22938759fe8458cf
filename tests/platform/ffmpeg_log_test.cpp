/*
 * Sends messages through FFmpeg's av_log and checks what arrives at Qt's message handler, with
 * category and text joined into one string per message. The routing is set up first, then a
 * capturing handler is swapped in around the av_log calls.
 */
#include "platform/files/ffmpeg_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

QList<QByteArray> captured;

void capture(QtMsgType, const QMessageLogContext& context, const QString& message) {
    captured.append(QByteArray(context.category) + ": " + message.toUtf8());
}

// FFmpeg's chatter must not reach the terminal; its warnings and errors must reach our log.
TEST(FfmpegLog, WarningsAndErrorsReachTheLogAndChatterIsDropped) {
    kiv::routeFfmpegMessagesToLog();
    captured.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    av_log(nullptr, AV_LOG_INFO, "Qavg: 1234.567\n");
    av_log(nullptr, AV_LOG_VERBOSE, "chatty\n");
    av_log(nullptr, AV_LOG_WARNING, "too many packets buffered\n");
    av_log(nullptr, AV_LOG_ERROR, "invalid data found\n");
    // A message holding just a newline adds no entry, so the list below stays at two.
    av_log(nullptr, AV_LOG_WARNING, "\n");
    qInstallMessageHandler(previous);

    EXPECT_EQ(captured, (QList<QByteArray>{
                            "org.kiv.AudioRecorder: [ffmpeg] too many packets buffered",
                            "org.kiv.AudioRecorder: [ffmpeg] invalid data found",
                        }));
}

}  // namespace
