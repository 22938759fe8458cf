#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

class PulseConnection;

// Where the default output's stereo pair lies when the output has more than two channels. There is
// one stream per sink here, so `stream` is always 0; `deviceUID` is the sink's name.
struct OutputPair {
    std::string deviceUID;
    int stream = 0;
    int left = 0;
    int right = 1;
    bool operator==(const OutputPair&) const = default;
};

// The output questions the capture side asks again and again. None keeps state; none throws: a
// missing output or server gives the neutral answer (none, 0 s, "none", an empty list).
namespace PulseOutputQueries {

// The pair on a sink with these channel positions, or none for a sink of at most two channels or
// without a recognisable front pair. Left: front-left, else mono; right: front-right, else mono.
std::optional<OutputPair> pairFromPositions(const std::string& sinkName, const std::vector<std::string>& positions);

std::optional<OutputPair> defaultOutputPair(PulseConnection& connection);
double defaultOutputLatency(PulseConnection& connection);

// The sink's bus and driver in one word: "bluetooth", "usb", "hdmi", "builtin", "airplay", "virtual",
// "aggregate", "other", or "none" without a default output.
std::string transportWord(const std::string& bus, const std::string& api, const std::string& formFactor,
                          const std::string& className, const std::string& sinkName);
std::string defaultOutputTransport(PulseConnection& connection);

// The sink-inputs that are playing now (not corked), in the server's order.
std::vector<std::uint32_t> runningOutputProcesses(PulseConnection& connection);

// This process's playback streams, in the server's order (empty before it has played anything).
std::vector<std::uint32_t> sinkInputsOfProcess(PulseConnection& connection, pid_t pid);

}  // namespace PulseOutputQueries

}  // namespace kiv
