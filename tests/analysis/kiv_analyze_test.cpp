/*
 * Runs the built analysis tool as a separate process on generated audio files and checks its exit
 * code and standard output, which holds one JSON object per file. The tests exist only where the
 * build defines KIV_ANALYZE_PATH.
 */
#include "support/build_paths.h"
#include "support/temp_home.h"
#include "test_audio.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#ifdef KIV_ANALYZE_PATH

namespace kiv {
namespace {

// Blocks for up to a minute. Failing to start or finish is recorded but doesn't stop the test, so
// callers must check the number of lines before they index them.
QList<QJsonObject> runTool(const QStringList& files, int* exitCode) {
    QProcess tool;
    tool.start(kiv::test::buildPath(KIV_ANALYZE_PATH), files);
    EXPECT_TRUE(tool.waitForFinished(60000));
    *exitCode = tool.exitCode();
    QList<QJsonObject> lines;
    for (const QByteArray& line : tool.readAllStandardOutput().split('\n')) {
        // The newline after the last object leaves an empty piece, which is skipped. A line that
        // isn't JSON becomes an empty object and still counts, so stray output fails the callers'
        // checks.
        if (!line.isEmpty()) lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

TEST(KivAnalyze, PrintsOneLinePerFileInEveryFormat) {
    const test::ScratchDir dir;
    const auto music = test::interleave(test::barTrack(120, 12, 44100, 0.5, 0), 2);
    QStringList files;
    const std::pair<test::AudioFormat, const char*> formats[] = {{test::AudioFormat::wav, "wav"},
                                                                 {test::AudioFormat::caf, "caf"},
                                                                 {test::AudioFormat::flac, "flac"},
                                                                 {test::AudioFormat::mp3, "mp3"}};
    for (const auto& [format, extension] : formats) {
        files.append(dir.file(QStringLiteral("music.") + extension));
        test::writeAudio(files.back(), music, 2, 44100, format);
    }
    int exitCode = -1;
    const auto lines = runTool(files, &exitCode);
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(lines.size(), files.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject& line = lines[i];
        SCOPED_TRACE(files[i].toStdString());
        EXPECT_EQ(line[QStringLiteral("file")].toString(), files[i]);
        // The tolerance leaves room for MP3, whose whole frames and padding can change the length
        // a little.
        EXPECT_NEAR(line[QStringLiteral("duration")].toDouble(), 12, 0.1);
        for (const char* field : {"silenceStart", "silenceEnd", "tempo", "firstBeat", "barPhase", "bpmAlt", "tempoAlt",
                                  "firstBeatAlt", "barPhaseAlt"}) {
            // A field that is present but null passes too: the names must be printed even when a
            // value, such as an alternative tempo, was not found.
            EXPECT_TRUE(line.contains(QString::fromUtf8(field))) << field;
        }
        EXPECT_EQ(line[QStringLiteral("bpm")].toInt(), 120);
        const QJsonObject seconds = line[QStringLiteral("seconds")].toObject();
        for (const char* stage : {"scan", "read", "tempo", "total"}) {
            EXPECT_GE(seconds[QString::fromUtf8(stage)].toDouble(-1), 0) << stage;
        }
    }
}

TEST(KivAnalyze, AFileThatCannotBeReadIsReportedAndFailsTheRun) {
    const test::ScratchDir dir;
    // Starts at the value for success, so the test can pass only if the run reports a failure.
    int exitCode = 0;
    const auto lines = runTool({dir.file(QStringLiteral("missing.wav"))}, &exitCode);
    EXPECT_EQ(exitCode, 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0][QStringLiteral("error")].toString().startsWith(QStringLiteral("sf_open failed")));
}

}  // namespace
}  // namespace kiv

#endif
