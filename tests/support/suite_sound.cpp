#include "support/suite_sound.h"

#include <gtest/gtest.h>

#include <memory>

namespace kiv::test {
namespace {

// Stops the suite's server after the last test, while the application still runs.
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

}  // namespace kiv::test
