#pragma once

#include <QString>

namespace kiv {

// An audio input offered to the user. `id` is the sound server's name of the input (its source),
// which stays the same while the device is plugged in.
struct MicDevice {
    QString id;
    QString name;
    bool isDefault = false;
    bool isVirtual = false;
    bool operator==(const MicDevice&) const = default;
};

}  // namespace kiv
