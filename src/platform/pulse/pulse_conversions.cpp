/*
 * Copies libpulse's info structures, which are valid only during the callback that delivers them,
 * into structs that own their data. Sinks and sources go through one template for the fields they
 * share, then add their own state and monitor link. Null strings and missing properties become
 * empty strings, and unlisted states become unknown.
 */
#include "platform/pulse/pulse_conversions.h"

#include <charconv>
#include <string>

namespace kiv::PulseConversions {

namespace {

// Building a std::string from a null pointer is undefined, and libpulse leaves optional strings
// null.
std::string text(const char* value) { return value ? value : ""; }

// A missing list, an unset key and an empty value all read as the empty string.
std::string property(const pa_proplist* properties, const char* key) {
    return properties ? text(pa_proplist_gets(properties, key)) : std::string();
}

// Names keep the channel order, so an index here is also the channel's index within a frame. A
// position without a name gives an empty entry rather than being left out, which would shift the
// later ones.
std::vector<std::string> positions(const pa_channel_map& map) {
    std::vector<std::string> names;
    for (unsigned channel = 0; channel < map.channels; ++channel) {
        names.emplace_back(text(pa_channel_position_to_string(map.map[channel])));
    }
    return names;
}

PulseDeviceState sinkState(pa_sink_state_t state) {
    switch (state) {
        case PA_SINK_RUNNING: return PulseDeviceState::running;
        case PA_SINK_IDLE: return PulseDeviceState::idle;
        case PA_SINK_SUSPENDED: return PulseDeviceState::suspended;
        default: return PulseDeviceState::unknown;
    }
}

PulseDeviceState sourceState(pa_source_state_t state) {
    switch (state) {
        case PA_SOURCE_RUNNING: return PulseDeviceState::running;
        case PA_SOURCE_IDLE: return PulseDeviceState::idle;
        case PA_SOURCE_SUSPENDED: return PulseDeviceState::suspended;
        default: return PulseDeviceState::unknown;
    }
}

// Accepts only a whole positive number that fits pid_t: "1234" gives 1234, while "", "12a", " 12",
// "-5" and "0" give none.
std::optional<pid_t> processId(const pa_proplist* properties) {
    const std::string value = property(properties, PA_PROP_APPLICATION_PROCESS_ID);
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pid);
    if (error != std::errc() || end != value.data() + value.size() || pid <= 0) return std::nullopt;
    return pid;
}

// pa_sink_info and pa_source_info are unrelated types that name these fields alike, so a field
// used here must exist in both.
template <typename Info>
void deviceProperties(PulseDeviceInfo& device, const Info& info) {
    device.index = info.index;
    device.name = text(info.name);
    device.description = text(info.description);
    device.sampleRate = info.sample_spec.rate;
    device.channels = info.sample_spec.channels;
    device.channelPositions = positions(info.channel_map);
    device.latencyUsec = info.latency;
    device.configuredLatencyUsec = info.configured_latency;
    device.bus = property(info.proplist, PA_PROP_DEVICE_BUS);
    device.formFactor = property(info.proplist, PA_PROP_DEVICE_FORM_FACTOR);
    device.api = property(info.proplist, PA_PROP_DEVICE_API);
    device.className = property(info.proplist, PA_PROP_DEVICE_CLASS);
    // PipeWire's pulse server names no class for its null sink, only the factory that made it.
    if (device.className.empty() && property(info.proplist, "factory.name") == "support.null-audio-sink")
        device.className = "abstract";
}

}  // namespace

PulseServerInfo serverInfo(const pa_server_info& info) {
    // Filled by position: the first four members are all strings, so a swapped pair would still
    // compile.
    return {text(info.server_name), text(info.server_version), text(info.default_sink_name),
            text(info.default_source_name), info.sample_spec.rate};
}

PulseDeviceInfo sinkInfo(const pa_sink_info& info) {
    PulseDeviceInfo device;
    deviceProperties(device, info);
    device.state = sinkState(info.state);
    device.monitorSourceName = text(info.monitor_source_name);
    return device;
}

PulseDeviceInfo sourceInfo(const pa_source_info& info) {
    PulseDeviceInfo device;
    deviceProperties(device, info);
    device.state = sourceState(info.state);
    // libpulse gives PA_INVALID_INDEX for a source that monitors no sink, the same value as the
    // field's UINT32_MAX default.
    device.monitorOfSink = info.monitor_of_sink;
    return device;
}

PulseSinkInputInfo sinkInputInfo(const pa_sink_input_info& info) {
    PulseSinkInputInfo input;
    input.index = info.index;
    input.sinkIndex = info.sink;
    // PA_INVALID_INDEX, equal to UINT32_MAX, when the stream belongs to no client.
    input.clientIndex = info.client;
    input.corked = info.corked != 0;
    input.muted = info.mute != 0;
    input.sampleRate = info.sample_spec.rate;
    input.channels = info.sample_spec.channels;
    input.processId = processId(info.proplist);
    input.processBinary = property(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    input.applicationId = property(info.proplist, PA_PROP_APPLICATION_ID);
    input.applicationName = property(info.proplist, PA_PROP_APPLICATION_NAME);
    input.mediaName = text(info.name);
    return input;
}

}  // namespace kiv::PulseConversions
