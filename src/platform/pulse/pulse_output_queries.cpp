/*
 * Answers questions about the default sink and the playback streams by asking the server through
 * PulseQueries on each call, with nothing cached. A CaptureError does not leave the
 * connection-based functions: it becomes no pair, zero latency, "none" or an empty list.
 * pairFromPositions and transportWord make their choices from plain values and need no connection.
 */
#include "platform/pulse/pulse_output_queries.h"

#include "diagnostics/capture_error.h"
#include "platform/pulse/pulse_queries.h"

#include <algorithm>

namespace kiv::PulseOutputQueries {

namespace {

int positionOf(const std::vector<std::string>& positions, const std::string& name) {
    const auto found = std::find(positions.begin(), positions.end(), name);
    return found == positions.end() ? -1 : static_cast<int>(found - positions.begin());
}

// Searching backwards from position 0 compares only the start of the text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::optional<OutputPair> pairFromPositions(const std::string& sinkName, const std::vector<std::string>& positions) {
    // Mono and stereo sinks give no pair.
    if (positions.size() < 3) return std::nullopt;
    const int mono = positionOf(positions, "mono");
    int left = positionOf(positions, "front-left");
    int right = positionOf(positions, "front-right");
    // Each missing front side falls back to the mono channel: "mono", "rear-left", "rear-right"
    // gives 0 and 0. With no mono channel either, there is no pair.
    if (left < 0) left = mono;
    if (right < 0) right = mono;
    if (left < 0 || right < 0) return std::nullopt;
    return OutputPair{sinkName, 0, left, right};
}

std::optional<OutputPair> defaultOutputPair(PulseConnection& connection) {
    try {
        const auto sink = PulseQueries::defaultSink(connection);
        if (!sink) return std::nullopt;
        return pairFromPositions(sink->name, sink->channelPositions);
    } catch (const CaptureError&) {
        return std::nullopt;
    }
}

double defaultOutputLatency(PulseConnection& connection) {
    try {
        const auto sink = PulseQueries::defaultSink(connection);
        if (!sink || sink->sampleRate == 0) return 0;
        // An idle sink reports no current latency; what its streams configured is what they will get.
        const auto micros = sink->latencyUsec > 0 ? sink->latencyUsec : sink->configuredLatencyUsec;
        // In seconds: 20000 microseconds give 0.02.
        return static_cast<double>(micros) / 1e6;
    } catch (const CaptureError&) {
        return 0;
    }
}

std::string transportWord(const std::string& bus, const std::string& api, const std::string& formFactor,
                          const std::string& className, const std::string& sinkName) {
    // The first match wins, so order matters: an HDMI sink on the pci bus is "hdmi", not
    // "builtin", and a combined sink of class "abstract" is "aggregate", not "virtual".
    if (bus == "bluetooth" || api == "bluez") return "bluetooth";
    if (api == "raop" || startsWith(sinkName, "raop")) return "airplay";
    if (bus == "usb") return "usb";
    if (sinkName.find("hdmi") != std::string::npos) return "hdmi";
    if (startsWith(sinkName, "combined") || className == "filter") return "aggregate";
    if (className == "abstract") return "virtual";
    if (bus == "pci" || formFactor == "internal") return "builtin";
    return "other";
}

std::string defaultOutputTransport(PulseConnection& connection) {
    try {
        const auto sink = PulseQueries::defaultSink(connection);
        // Differs from "other", which is a sink that no rule matched.
        if (!sink) return "none";
        return transportWord(sink->bus, sink->api, sink->formFactor, sink->className, sink->name);
    } catch (const CaptureError&) {
        return "none";
    }
}

// Returns sink-input indexes, not process ids, so a program with two uncorked streams appears
// twice.
std::vector<std::uint32_t> runningOutputProcesses(PulseConnection& connection) {
    std::vector<std::uint32_t> running;
    try {
        for (const auto& input : PulseQueries::sinkInputs(connection)) {
            if (!input.corked) running.push_back(input.index);
        }
    } catch (const CaptureError&) {
        return {};
    }
    return running;
}

std::vector<std::uint32_t> sinkInputsOfProcess(PulseConnection& connection, pid_t pid) {
    std::vector<std::uint32_t> own;
    try {
        for (const auto& input : PulseQueries::sinkInputs(connection)) {
            // An input without a process id matches no pid. Corked streams are included here,
            // unlike in runningOutputProcesses.
            if (input.processId == pid) own.push_back(input.index);
        }
    } catch (const CaptureError&) {
        return {};
    }
    return own;
}

}  // namespace kiv::PulseOutputQueries
