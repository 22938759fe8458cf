#pragma once

#include <QString>

namespace kiv::SystemInfo {

// "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)": the distribution's pretty name from
// /etc/os-release and the kernel release.
QString systemDescription();
// The machine's product name from the firmware tables, or "?" when it cannot be read.
QString hardwareModel();
// "x86_64" or "arm64" (the architecture this program was built for).
QString architecture();

}  // namespace kiv::SystemInfo
