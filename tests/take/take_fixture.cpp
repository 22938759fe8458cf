#include "take_fixture.h"

#include "app/live_levels.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <memory>

namespace kiv::test {
namespace {

// Stops the suite's server after the last test.
class SoundEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { server.reset(); }
    std::unique_ptr<SoundServer> server;
};

SoundEnvironment* const environment =
    static_cast<SoundEnvironment*>(::testing::AddGlobalTestEnvironment(new SoundEnvironment));

}  // namespace

SoundServer& suiteSound() {
    if (!environment->server) {
        SoundServer::Options options;
        options.microphone = true;
        options.keepSinksAwake = true;
        environment->server = std::make_unique<SoundServer>(options);
        qputenv("PULSE_SERVER", environment->server->address().toUtf8());
    }
    return *environment->server;
}

TakeTest::TakeTest() {
    // A child process records on its parent's server.
    if (qgetenv("KIV_TAKE_CHILD_DATA").isEmpty()) suiteSound();
}

TonePlayer::TonePlayer(const QString& name, const QString& id, double frequency, double amplitude) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SERVER", suiteSound().address());
    process_.setProcessEnvironment(environment);
    // Through a shell: a process started by one that plays (this one plays its record cues) counts
    // as part of that program, so the player must not be this process's own child. The input goes
    // through another descriptor: the shell gives a background job an empty input otherwise.
    process_.start("sh", {"-c", "exec 3<&0; \"$0\" \"$@\" <&3 & wait", KIV_TONE_PLAYER, name, id, QString::number(frequency),
                          QString::number(amplitude)});
    if (!process_.waitForStarted(15000) || !process_.waitForReadyRead(15000)) {
        ADD_FAILURE() << "the tone player did not start: " << process_.readAllStandardError().toStdString();
        return;
    }
    sinkInput_ = process_.readLine().trimmed().toUInt();
}

TonePlayer::~TonePlayer() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(1000);
}

bool TakeTest::recordFor(AppModel& model, double seconds) {
    const auto enough = static_cast<qsizetype>(seconds * 12);
    return waitUntil([&] { return model.liveLevels()->values().size() >= enough; }, std::chrono::seconds(30));
}

bool TakeTest::stopAndWaitForClip(AppModel& model) {
    const auto before = model.recordings().size();
    model.stopAndKeep();
    return waitUntil([&] { return !model.isRecording() && model.recordings().size() > before; }, std::chrono::seconds(30));
}

}  // namespace kiv::test
