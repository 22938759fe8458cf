#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

// Plain copies of what the sound server says about itself and its devices and streams, free of
// libpulse types so that the layers above can hold them.

struct PulseServerInfo {
    std::string serverName;
    std::string serverVersion;
    std::string defaultSinkName;
    std::string defaultSourceName;
    std::uint32_t sampleRate = 0;
    bool operator==(const PulseServerInfo&) const = default;
};

enum class PulseDeviceState { running, idle, suspended, unknown };

// A sink (output) or a source (input). Channel positions are libpulse's names ("front-left", "mono").
struct PulseDeviceInfo {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::vector<std::string> channelPositions;
    std::uint64_t latencyUsec = 0;            // the device's current latency
    std::uint64_t configuredLatencyUsec = 0;  // what its streams asked for
    PulseDeviceState state = PulseDeviceState::unknown;
    std::string monitorSourceName;  // sinks: their monitor source
    std::uint32_t monitorOfSink = UINT32_MAX;  // sources: the sink they monitor, UINT32_MAX for a real input
    std::string bus;         // "device.bus": usb, bluetooth, pci, ...
    std::string formFactor;  // "device.form_factor"
    std::string api;         // "device.api": alsa, bluez, ...
    std::string className;   // "device.class": sound, monitor, abstract, ...
    bool operator==(const PulseDeviceInfo&) const = default;
};

// A playback stream and the client behind it.
struct PulseSinkInputInfo {
    std::uint32_t index = 0;
    std::uint32_t sinkIndex = 0;
    std::uint32_t clientIndex = UINT32_MAX;
    bool corked = false;
    bool muted = false;
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::optional<pid_t> processId;  // "application.process.id"
    std::string processBinary;       // "application.process.binary"
    std::string applicationId;       // "application.id"
    std::string applicationName;     // "application.name"
    std::string mediaName;           // "media.name"
    bool operator==(const PulseSinkInputInfo&) const = default;
};

}  // namespace kiv
