/*
 * Turns libpulse's asynchronous queries into calls that return a finished list. Each list query
 * and serverInfo() go through ask(), which starts the operation and sleeps while the callbacks, on
 * the main loop's thread, convert the entries into a Collected and signal the end. The lookups by
 * name or index are built on the lists, so they fetch everything and pick one entry.
 */
#include "platform/pulse/pulse_queries.h"

#include "diagnostics/capture_error.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_conversions.h"

namespace kiv::PulseQueries {

namespace {

// What a reply callback needs, passed through libpulse's single userdata pointer. It sits on
// ask()'s stack and is filled while ask() waits.
template <typename Value>
struct Collected {
    PulseConnection* connection;
    std::vector<Value> values;
};

// Called once per entry with eol 0, then a last time with eol nonzero and no entry, so three sinks
// make four calls. Only the last one wakes the waiting thread. An entry is converted at once
// because libpulse's memory is valid only during the call.
template <typename Value, typename Info, Value (*convert)(const Info&)>
void collect(pa_context*, const Info* info, int eol, void* userdata) {
    auto* collected = static_cast<Collected<Value>*>(userdata);
    if (eol == 0 && info) collected->values.push_back(convert(*info));
    if (eol != 0) collected->connection->signal();
}

// Server info comes in a single call without an end marker, so this one signals every time. A null
// info leaves the list empty, which serverInfo() turns into an exception.
void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* collected = static_cast<Collected<PulseServerInfo>*>(userdata);
    if (info) collected->values.push_back(PulseConversions::serverInfo(*info));
    collected->connection->signal();
}

[[noreturn]] void fail(PulseConnection& connection, const char* step) {
    const int error = connection.context() ? pa_context_errno(connection.context()) : PA_ERR_CONNECTIONTERMINATED;
    throw CaptureError(step, error, QString::fromUtf8(pa_strerror(error)));
}

// Connects when needed, runs the operation made by `start` and waits for its list.
template <typename Value, typename Start>
std::vector<Value> ask(PulseConnection& connection, const char* step, Start start) {
    connection.ensureConnected();
    auto guard = connection.lock();
    Collected<Value> collected{&connection, {}};
    // Checked again under the lock, as the connection can drop after ensureConnected() returns.
    if (!connection.contextReady()) fail(connection, step);
    if (!connection.waitFor(start(connection.context(), &collected))) fail(connection, step);
    // The list is a member, so without the move it would be copied.
    return std::move(collected.values);
}

}  // namespace

PulseServerInfo serverInfo(PulseConnection& connection) {
    auto values = ask<PulseServerInfo>(connection, "pa_context_get_server_info",
                                       [](pa_context* context, auto* collected) {
                                           return pa_context_get_server_info(context, &onServerInfo, collected);
                                       });
    if (values.empty()) throw CaptureError("pa_context_get_server_info");
    return values.front();
}

std::vector<PulseDeviceInfo> sinks(PulseConnection& connection) {
    return ask<PulseDeviceInfo>(connection, "pa_context_get_sink_info_list", [](pa_context* context, auto* collected) {
        return pa_context_get_sink_info_list(
            context, &collect<PulseDeviceInfo, pa_sink_info, &PulseConversions::sinkInfo>, collected);
    });
}

// A name that matches nothing gives none; only a query that fails throws.
std::optional<PulseDeviceInfo> sink(PulseConnection& connection, const std::string& name) {
    for (auto& device : sinks(connection)) {
        if (device.name == name) return device;
    }
    return std::nullopt;
}

// Two questions in a row: the name first, then the sinks. A default that disappears in between
// gives none.
std::optional<PulseDeviceInfo> defaultSink(PulseConnection& connection) {
    return sink(connection, serverInfo(connection).defaultSinkName);
}

std::vector<PulseDeviceInfo> sources(PulseConnection& connection) {
    return ask<PulseDeviceInfo>(connection, "pa_context_get_source_info_list",
                                [](pa_context* context, auto* collected) {
                                    return pa_context_get_source_info_list(
                                        context,
                                        &collect<PulseDeviceInfo, pa_source_info, &PulseConversions::sourceInfo>,
                                        collected);
                                });
}

std::vector<PulseSinkInputInfo> sinkInputs(PulseConnection& connection) {
    return ask<PulseSinkInputInfo>(
        connection, "pa_context_get_sink_input_info_list", [](pa_context* context, auto* collected) {
            return pa_context_get_sink_input_info_list(
                context, &collect<PulseSinkInputInfo, pa_sink_input_info, &PulseConversions::sinkInputInfo>,
                collected);
        });
}

std::optional<PulseSinkInputInfo> sinkInput(PulseConnection& connection, std::uint32_t index) {
    for (auto& input : sinkInputs(connection)) {
        if (input.index == index) return input;
    }
    return std::nullopt;
}

}  // namespace kiv::PulseQueries
