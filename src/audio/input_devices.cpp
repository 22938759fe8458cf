/*
 * Lists and looks up the sound server's inputs, asking through a PulseConnection on each call and
 * keeping no list here. Sources pass first through inputs(), which drops output monitors and turns
 * a CaptureError into an empty list, so a failing server ends in none, 0 or an empty list. A
 * device's id is its source name; the description is for display. Overloads without a connection
 * use the shared one.
 */
#include "audio/input_devices.h"

#include "diagnostics/capture_error.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_queries.h"

#include <QStringList>

#include <algorithm>

namespace kiv::InputDevices {

namespace {

const QStringList skippedPrefixes = {"CADefaultDeviceAggregate", "KIV Audio Recorder Tap"};
const QStringList skippedNames = {"zoomaudiodevice", "microsoft teams audio"};
const QStringList meetingWords = {"zoom", "teams", "webex", "gotomeeting", "goto ", "skype",
                                  "bluejeans", "ringcentral", "whereby", "chime"};

std::vector<PulseDeviceInfo> inputs(PulseConnection& connection) {
    try {
        auto sources = PulseQueries::sources(connection);
        // A source that monitors no sink carries UINT32_MAX here; another value marks the
        // recording side of an output.
        std::erase_if(sources, [](const PulseDeviceInfo& source) { return source.monitorOfSink != UINT32_MAX; });
        return sources;
    } catch (const CaptureError&) {
        return {};
    }
}

QString nameOf(const PulseDeviceInfo& source) {
    return QString::fromStdString(source.description.empty() ? source.name : source.description);
}

// Hardware inputs name the driver that runs them; sine generators, remaps, filters and pipes do not.
bool isVirtualSource(const PulseDeviceInfo& source) {
    return source.api.empty() || source.className == "abstract" || source.className == "filter";
}

std::optional<PulseDeviceInfo> inputNamed(const QString& uid, PulseConnection& connection) {
    for (const auto& source : inputs(connection))
        if (QString::fromStdString(source.name) == uid) return source;
    return std::nullopt;
}

}  // namespace

// Prefixes are matched with case against both name and id; the other two lists are matched in
// lower case against the name alone. Meeting words rule out virtual devices only: a device with
// "zoom" in its name is offered as hardware and left out as virtual.
bool offered(const QString& name, const QString& id, bool isVirtual) {
    for (const auto& prefix : skippedPrefixes)
        if (name.startsWith(prefix) || id.startsWith(prefix)) return false;
    const QString lower = name.toLower();
    if (skippedNames.contains(lower)) return false;
    if (!isVirtual) return true;
    return std::none_of(meetingWords.begin(), meetingWords.end(),
                        [&](const QString& word) { return lower.contains(word); });
}

std::vector<MicDevice> listMicDevices() { return listMicDevices(PulseConnection::shared()); }

std::vector<MicDevice> listMicDevices(PulseConnection& connection) {
    // Asked for before the sources, because without it no entry could be marked as the default; a
    // failure gives an empty list.
    std::string defaultName;
    try {
        defaultName = PulseQueries::serverInfo(connection).defaultSourceName;
    } catch (const CaptureError&) {
        return {};
    }
    // Two lists put hardware ahead of virtual devices while each group keeps the server's order.
    std::vector<MicDevice> real;
    std::vector<MicDevice> virtuals;
    for (const auto& source : inputs(connection)) {
        MicDevice device{QString::fromStdString(source.name), nameOf(source), source.name == defaultName,
                         isVirtualSource(source)};
        if (!offered(device.name, device.id, device.isVirtual)) continue;
        (device.isVirtual ? virtuals : real).push_back(device);
    }
    real.insert(real.end(), virtuals.begin(), virtuals.end());
    return real;
}

int inputChannelCount(const QString& uid) { return inputChannelCount(uid, PulseConnection::shared()); }

int inputChannelCount(const QString& uid, PulseConnection& connection) {
    const auto source = inputNamed(uid, connection);
    return source ? static_cast<int>(source->channels) : 0;
}

std::optional<std::uint32_t> deviceIDForUID(const QString& uid) { return deviceIDForUID(uid, PulseConnection::shared()); }

std::optional<std::uint32_t> deviceIDForUID(const QString& uid, PulseConnection& connection) {
    const auto source = inputNamed(uid, connection);
    if (!source) return std::nullopt;
    return source->index;
}

double inputSampleRate(const std::optional<QString>& uid, PulseConnection& connection) {
    // A uid that matches nothing falls through to the default just as a missing uid does. If the
    // default's query fails too, source stays empty and the result is 0.
    std::optional<PulseDeviceInfo> source = uid ? inputNamed(*uid, connection) : std::nullopt;
    if (!source) {
        try {
            const auto defaultName = PulseQueries::serverInfo(connection).defaultSourceName;
            for (const auto& candidate : inputs(connection))
                if (candidate.name == defaultName) source = candidate;
        } catch (const CaptureError&) {
        }
    }
    return source ? static_cast<double>(source->sampleRate) : 0.0;
}

std::optional<QString> defaultInputName() { return defaultInputName(PulseConnection::shared()); }

// The filter in offered() is not applied here, so the name may belong to a device that
// listMicDevices leaves out. A default that is a monitor was already dropped by inputs() and gives
// none.
std::optional<QString> defaultInputName(PulseConnection& connection) {
    try {
        const auto defaultName = PulseQueries::serverInfo(connection).defaultSourceName;
        for (const auto& source : inputs(connection))
            if (source.name == defaultName) return nameOf(source);
    } catch (const CaptureError&) {
    }
    return std::nullopt;
}

}  // namespace kiv::InputDevices
