#pragma once

#include <QFileDevice>

namespace kiv {

// Flushes the file and asks the kernel to put its data on disk; throws PlatformError on failure.
void syncToDisk(QFileDevice& file);

}  // namespace kiv
