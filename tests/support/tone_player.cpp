/*
 * Runs a separate program that plays a tone and talks with it in lines over its pipes: it first
 * prints its sink input number, then answers each command with a line. Answers have to be read in
 * order, or a leftover line would pass for the next one.
 */
#include "support/build_paths.h"
#include "support/tone_player.h"

#include <gtest/gtest.h>

namespace kiv::test {

TonePlayer::TonePlayer(const QString& soundServer, const QString& name, const QString& id, double frequency,
                       double amplitude, Start start, const QString& program) {
    const QString binary = program.isEmpty() ? TonePlayer::program() : program;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SERVER", soundServer);
    process_.setProcessEnvironment(environment);
    const QStringList arguments{name, id, QString::number(frequency), QString::number(amplitude)};
    // The program goes in as $0 and its arguments as $@, so spaces in them need no quoting. The
    // shell waits for the player, so the process lasts as long as the tone.
    if (start == Start::apart) {
        // The shell gives a background job an empty input: the player's comes through another descriptor.
        process_.start("sh", QStringList{"-c", "exec 3<&0; \"$0\" \"$@\" <&3 & wait", binary} + arguments);
    } else {
        process_.start(binary, arguments);
    }
    // A busy machine can take seconds to start a sanitised program.
    if (!process_.waitForStarted(15000) || !process_.waitForReadyRead(15000)) {
        ADD_FAILURE() << "the tone player did not start: " << process_.readAllStandardError().toStdString();
        return;
    }
    // The early return above leaves UINT32_MAX here, which started() takes as not playing.
    sinkInput_ = process_.readLine().trimmed().toUInt();
}

QString TonePlayer::program() { return kiv::test::buildPath(KIV_TONE_PLAYER); }

TonePlayer::~TonePlayer() {
    // End of input is the player's cue to quit; one still running after 5 seconds is killed.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(1000);
}

void TonePlayer::send(const QString& command) {
    process_.write((command + "\n").toUtf8());
    process_.waitForBytesWritten(2000);
    if (!process_.waitForReadyRead(5000)) ADD_FAILURE() << "no answer to " << command.toStdString();
    process_.readLine();
}

int TonePlayer::underflows() {
    process_.write("underflows\n");
    process_.waitForBytesWritten(2000);
    // Output may arrive with part of a line, so this waits on until a whole one is there.
    while (!process_.canReadLine())
        if (!process_.waitForReadyRead(5000)) return -1;
    bool ok = false;
    const int count = process_.readLine().trimmed().toInt(&ok);
    return ok ? count : -1;
}

}  // namespace kiv::test
