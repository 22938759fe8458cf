/*
 * Creates one sound server on first use, shares it between the recording tests of the process, and
 * drives takes through the model by waiting on conditions for at most 30 seconds each.
 */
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

// GoogleTest owns the registered environment and deletes it, so this pointer only borrows it.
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

bool TakeTest::recordFor(AppModel& model, double seconds) {
    // Counts on 12 level values per second of take, so 2.5 seconds means waiting for 30 values.
    const auto enough = static_cast<qsizetype>(seconds * 12);
    return waitUntil([&] { return model.liveLevels()->values().size() >= enough; }, std::chrono::seconds(30));
}

bool TakeTest::stopAndWaitForClip(AppModel& model) {
    // Counted before the stop, because a clip added while stopping would otherwise be in the count
    // already.
    const auto before = model.recordings().size();
    model.stopAndKeep();
    return waitUntil([&] { return !model.isRecording() && model.recordings().size() > before; }, std::chrono::seconds(30));
}

}  // namespace kiv::test
