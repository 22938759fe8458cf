/*
 * Checks the connection against a running test server: what its queries answer, how a failed
 * connect is reported, and how stream events reach a listener. The event test uses two
 * connections, one that records for a moment and one that hears of it. Callbacks wake the waiting
 * test through signal(), and waitUntil then looks at its condition again.
 */
#include "diagnostics/capture_error.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace kiv {
namespace {

// The default options must lead to a server set up with the sinks kivtest and kivtest2 and the
// source kivmic; on another server the names below do not match.
TEST(PulseConnection, AnswersWithTheTestServersDevices) {
    PulseConnection connection;
    connection.ensureConnected();
    EXPECT_TRUE(connection.isConnected());

    const auto server = PulseQueries::serverInfo(connection);
    EXPECT_EQ(server.defaultSinkName, "kivtest");
    EXPECT_EQ(server.defaultSourceName, "kivmic");

    const auto sinks = PulseQueries::sinks(connection);
    const auto named = [&](const std::string& name) {
        return std::any_of(sinks.begin(), sinks.end(), [&](const auto& sink) { return sink.name == name; });
    };
    EXPECT_TRUE(named("kivtest"));
    EXPECT_TRUE(named("kivtest2"));
    const auto sink = PulseQueries::sink(connection, "kivtest");
    ASSERT_TRUE(sink.has_value());
    EXPECT_EQ(sink->sampleRate, 48000u);
    EXPECT_EQ(sink->monitorSourceName, "kivtest.monitor");
    EXPECT_EQ(sink->description, "KIVTest");

    const auto sources = PulseQueries::sources(connection);
    EXPECT_TRUE(std::any_of(sources.begin(), sources.end(), [](const auto& s) { return s.name == "kivmic"; }));
}

TEST(PulseConnection, NoServerIsAnErrorNotASpawnedServer) {
    // The socket path does not exist, so the failure has to surface as a CaptureError from the
    // connect step. A query on the same connection must then throw too, rather than return empty
    // data.
    PulseConnection connection({.server = "unix:/nonexistent/kiv-no-server", .applicationName = "KIV", .applicationId = "org.kiv.test"});
    try {
        connection.ensureConnected();
        FAIL() << "connected to nothing";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.step(), "pa_context_connect");
    }
    EXPECT_FALSE(connection.isConnected());
    EXPECT_THROW(PulseQueries::serverInfo(connection), CaptureError);
}

TEST(PulseConnection, TellsListenersOfStreamsComingAndGoing) {
    PulseConnection connection;
    connection.ensureConnected();
    std::atomic<int> added{0};
    std::atomic<int> removed{0};
    const auto id = connection.addListener([&](const PulseConnection::Event& event) {
        // A recording stream is a source output. The second client causes other events as well,
        // such as its own arrival, and those must not be counted.
        if (event.facility != PulseConnection::Event::Facility::sourceOutput) return;
        if (event.change == PulseConnection::Event::Change::added) ++added;
        if (event.change == PulseConnection::Event::Change::removed) ++removed;
        connection.signal();
    });

    // A second client records for a moment; the first hears of it.
    PulseConnection other({.server = {}, .applicationName = "KIV Test Recorder", .applicationId = "org.kiv.test"});
    other.ensureConnected();
    {
        // Held while the stream is created, awaited and dropped, because libpulse objects may not
        // be used alongside the main loop's thread without its lock.
        auto lock = other.lock();
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
        pa_stream* stream = pa_stream_new(other.context(), "listener test", &spec, nullptr);
        ASSERT_NE(stream, nullptr);
        // Without this signal the wait below would not be told that the stream's state has
        // changed.
        pa_stream_set_state_callback(
            stream, [](pa_stream*, void* self) { static_cast<PulseConnection*>(self)->signal(); }, &other);
        ASSERT_EQ(pa_stream_connect_record(stream, "kivtest.monitor", nullptr, PA_STREAM_NOFLAGS), 0);
        EXPECT_TRUE(other.waitUntil([&] { return pa_stream_get_state(stream) == PA_STREAM_READY; },
                                    std::chrono::seconds(5)));
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    {
        auto lock = connection.lock();
        // Both counts are awaited together, since the stream may be gone before this wait begins.
        // Counters keep the events that came earlier.
        EXPECT_TRUE(connection.waitUntil([&] { return added > 0 && removed > 0; }, std::chrono::seconds(5)));
    }
    // The listener refers to the local counters, which are destroyed before the connection, so it
    // has to be removed first.
    connection.removeListener(id);
}

}  // namespace
}  // namespace kiv
