#pragma once

#include "audio/mic_device.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv {

class PulseConnection;

// The inputs the sound server offers (its sources), as the input menu and the recorder see them.
// Monitors of outputs are not inputs and are left out, as are meeting programs' virtual devices.
// None of these throws: a server that cannot answer gives no devices. Not on the main thread.
namespace InputDevices {

std::vector<MicDevice> listMicDevices();
std::vector<MicDevice> listMicDevices(PulseConnection& connection);

// The input channels of a device; 0 when the id names no device.
int inputChannelCount(const QString& uid);
int inputChannelCount(const QString& uid, PulseConnection& connection);

// The server's index of the device, or none.
std::optional<std::uint32_t> deviceIDForUID(const QString& uid);
std::optional<std::uint32_t> deviceIDForUID(const QString& uid, PulseConnection& connection);

// The rate the device runs at, or 0 when it cannot be read. No id, or an id that names no device:
// the default input.
double inputSampleRate(const std::optional<QString>& uid, PulseConnection& connection);

// The default input's name, or none.
std::optional<QString> defaultInputName();
std::optional<QString> defaultInputName(PulseConnection& connection);

// The filters, apart from the server: whether a device of this name, id and kind is offered.
bool offered(const QString& name, const QString& id, bool isVirtual);

}  // namespace InputDevices

}  // namespace kiv
