/*
 * Checks what is derived about the output in use: its front channel pair, a word for its
 * transport, and its latency. Two tests feed plain values to the deriving functions and need no
 * server. The other two ask through a connection, once with the test server and once with none.
 */
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_output_queries.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Positions = std::vector<std::string>;

TEST(PulseOutputQueries, PairFromPositions) {
    struct Case {
        const char* story;
        Positions positions;
        std::optional<OutputPair> pair;
    };
    // The pair holds the indices of front-left and front-right in the map: with aux0 and aux1
    // ahead of them they are 2 and 3. Plain stereo gives no pair although it has both positions,
    // and neither does a map without them.
    const Case cases[] = {
        {"stereo", {"front-left", "front-right"}, std::nullopt},
        {"mono", {"mono"}, std::nullopt},
        {"5.1", {"front-left", "front-right", "front-center", "lfe", "rear-left", "rear-right"}, OutputPair{"out", 0, 0, 1}},
        {"front pair later in the map", {"aux0", "aux1", "front-left", "front-right", "aux2"}, OutputPair{"out", 0, 2, 3}},
        {"no front pair", {"aux0", "aux1", "aux2"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        EXPECT_EQ(PulseOutputQueries::pairFromPositions("out", c.positions), c.pair);
    }
}

TEST(PulseOutputQueries, TransportWord) {
    struct Case {
        std::string bus, api, formFactor, className, sink, word;
    };
    // The two pci rows differ just in the sink's name, so "hdmi" has to come from there. Where bus
    // and interface are empty, the class decides: "abstract" gives "virtual" and "filter" gives
    // "aggregate". A bus without a word of its own ends as "other".
    const Case cases[] = {
        {"bluetooth", "bluez", "headset", "sound", "bluez_sink.00_11", "bluetooth"},
        {"usb", "alsa", "", "sound", "alsa_output.usb-X", "usb"},
        {"pci", "alsa", "internal", "sound", "alsa_output.pci-0000_00_1f.3.hdmi-stereo", "hdmi"},
        {"pci", "alsa", "internal", "sound", "alsa_output.pci-0000_00_1f.3.analog-stereo", "builtin"},
        {"", "", "", "abstract", "kivtest", "virtual"},
        {"", "raop", "", "sound", "raop_output.speaker", "airplay"},
        {"", "", "", "filter", "combined", "aggregate"},
        {"firewire", "", "", "sound", "fw", "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sink);
        EXPECT_EQ(PulseOutputQueries::transportWord(c.bus, c.api, c.formFactor, c.className, c.sink), c.word);
    }
}

TEST(PulseOutputQueries, TheTestServersOutput) {
    auto& connection = PulseConnection::shared();
    EXPECT_EQ(PulseOutputQueries::defaultOutputPair(connection), std::nullopt);
    EXPECT_EQ(PulseOutputQueries::defaultOutputTransport(connection), "virtual");
    // Latency varies from reading to reading, so it is held to a range and not to a value.
    EXPECT_GE(PulseOutputQueries::defaultOutputLatency(connection), 0.0);
    EXPECT_LT(PulseOutputQueries::defaultOutputLatency(connection), 2.0);
}

TEST(PulseOutputQueries, NeutralAnswersWithoutAServer) {
    // Unlike the queries in PulseQueries, which throw without a server, these give a neutral
    // answer, so callers need no error handling. "none" stays distinct from "other", which stands
    // for an output of unrecognised kind.
    PulseConnection connection({.server = "unix:/nonexistent/kiv-no-server", .applicationName = "KIV",
                                .applicationId = "org.kiv.test"});
    EXPECT_EQ(PulseOutputQueries::defaultOutputPair(connection), std::nullopt);
    EXPECT_EQ(PulseOutputQueries::defaultOutputLatency(connection), 0.0);
    EXPECT_EQ(PulseOutputQueries::defaultOutputTransport(connection), "none");
    EXPECT_TRUE(PulseOutputQueries::runningOutputProcesses(connection).empty());
}

}  // namespace
}  // namespace kiv
