#pragma once

#include "platform/pulse/pulse_info.h"

#include <pulse/pulseaudio.h>

namespace kiv::PulseConversions {

// libpulse's structures as our plain copies; for the platform layer's own callbacks.
PulseServerInfo serverInfo(const pa_server_info& info);
PulseDeviceInfo sinkInfo(const pa_sink_info& info);
PulseDeviceInfo sourceInfo(const pa_source_info& info);
PulseSinkInputInfo sinkInputInfo(const pa_sink_input_info& info);

}  // namespace kiv::PulseConversions
