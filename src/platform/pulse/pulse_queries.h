#pragma once

#include "platform/pulse/pulse_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

class PulseConnection;

// Questions to the sound server, each asked anew and answered in full before returning. Not from the
// main loop's thread. They connect first when needed and throw CaptureError, step the libpulse call
// ("pa_context_get_server_info", ...), when the server cannot answer.
namespace PulseQueries {

PulseServerInfo serverInfo(PulseConnection& connection);
std::vector<PulseDeviceInfo> sinks(PulseConnection& connection);
std::optional<PulseDeviceInfo> sink(PulseConnection& connection, const std::string& name);
std::optional<PulseDeviceInfo> defaultSink(PulseConnection& connection);
std::vector<PulseDeviceInfo> sources(PulseConnection& connection);
std::vector<PulseSinkInputInfo> sinkInputs(PulseConnection& connection);
std::optional<PulseSinkInputInfo> sinkInput(PulseConnection& connection, std::uint32_t index);

}  // namespace PulseQueries

}  // namespace kiv
