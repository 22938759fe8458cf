#include "popup_sound.h"

#include <gtest/gtest.h>

#include <memory>

namespace kiv::test {

namespace {

// Stops the server after the last test, while the application still runs.
class SoundEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { server.reset(); }
    std::unique_ptr<SoundServer> server;
};

SoundEnvironment* const environment =
    static_cast<SoundEnvironment*>(::testing::AddGlobalTestEnvironment(new SoundEnvironment));

}  // namespace

SoundServer& popupSound() {
    if (!environment->server) {
        SoundServer::Options options;
        options.microphone = true;
        options.keepSinksAwake = true;
        environment->server = std::make_unique<SoundServer>(options);
        qputenv("PULSE_SERVER", environment->server->address().toUtf8());
    }
    return *environment->server;
}

TonePlayer::TonePlayer(const QString& name, const QString& id, double frequency) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SERVER", popupSound().address());
    process_.setProcessEnvironment(environment);
    // Through a shell, so the player is not this process's child (which would make it part of this
    // program); its input stays open through another descriptor, and closing it ends the player.
    process_.start("sh", {"-c", "exec 3<&0; \"$0\" \"$@\" <&3 & wait", KIV_TONE_PLAYER, name, id,
                          QString::number(frequency), QStringLiteral("0.25")});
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

}  // namespace kiv::test
