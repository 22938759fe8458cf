#pragma once

#include <QString>

namespace kiv {

// What the capture probe found out.
enum class AudioAccess { granted, denied, unknown };

inline QString toString(AudioAccess access) {
    switch (access) {
        case AudioAccess::granted: return "granted";
        case AudioAccess::denied: return "denied";
        case AudioAccess::unknown: return "unknown";
    }
    return "unknown";
}

}  // namespace kiv
