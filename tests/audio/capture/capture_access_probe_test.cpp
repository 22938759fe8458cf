/*
 * Tests what probeAudioAccess answers with and without a reachable sound server, and which capture
 * targets isTargetPlaying counts as playing. The first access test takes the surroundings as they
 * are; the second points PULSE_SERVER at a dead socket while it runs. The two playing tests each
 * start a SoundServer of their own and ask over its connection, so they decide what sounds there.
 */
#include "audio/capture_access_probe.h"
#include "capture_test_support.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_probe_tone.h"
#include "platform/pulse/pulse_queries.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(CaptureAccessProbe, GrantedWhenTheToneComesBack) {
    EXPECT_EQ(probeAudioAccess(0.6, 10), AudioAccess::granted);
}

TEST(CaptureAccessProbe, DeniedWithoutASoundServer) {
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kiv-dead-socket");
    {
        // Made only after PULSE_SERVER has changed and gone before the old value is put back, so
        // the dead address holds for the connection's whole life.
        PulseConnection connection;
        EXPECT_EQ(probeAudioAccess(0.6, 10, connection), AudioAccess::denied);
        EXPECT_FALSE(isTargetPlaying(CaptureTarget::allMacAudio(), connection));
    }
    qputenv("PULSE_SERVER", saved);
}

TEST(CaptureAccessProbe, IsTargetPlaying) {
    test::SoundServer server;
    test::TonePlayer a(server, "Tone A", "org.kiv.test.tonea", 440);
    test::TonePlayer b(server, "Tone B", "org.kiv.test.toneb", 660);
    b.send("cork");
    // PipeWire's pulse server confirms a cork before its graph has paused the stream, and reports the
    // stream as the graph has it: the cases start once the server says the stream is corked.
    test::waitUntil([&] {
        const auto input = PulseQueries::sinkInput(server.connection(), b.sinkInput());
        return input && input->corked;
    }, std::chrono::seconds(2));
    struct Case {
        const char* story;
        CaptureTarget target;
        bool playing;
    };
    // Tone B still has its sink input while corked, so its row shows that having a stream is not
    // enough to count as playing.
    const Case cases[] = {
        {"input alone", CaptureTarget::inputOnly(), false},
        {"all audio while another program plays", CaptureTarget::allMacAudio(), true},
        {"a playing application", CaptureTarget::app("org.kiv.test.tonea", "Tone A", {a.sinkInput()}), true},
        {"a corked application", CaptureTarget::app("org.kiv.test.toneb", "Tone B", {b.sinkInput()}), false},
        {"an application without streams", CaptureTarget::app("org.kiv.test.none", "None", {}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        EXPECT_EQ(isTargetPlaying(c.target, server.connection()), c.playing);
    }
}

TEST(CaptureAccessProbe, AllAudioIsNotPlayingWhenOnlyWePlay) {
    test::SoundServer server;
    // No other stream is started on this server, so a true answer could come only from the
    // program's own tone.
    ProbeTone own(server.connection(), 1000, 0.25f);
    own.start();
    own.setAudible(true);
    EXPECT_FALSE(isTargetPlaying(CaptureTarget::allMacAudio(), server.connection()));
}

}  // namespace
}  // namespace kiv
