/*
 * Pushes a file's data through Qt's buffer and then the kernel's, throwing if either step fails.
 */
#include "platform/files/sync_to_disk.h"

#include "diagnostics/platform_error.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kiv {

void syncToDisk(QFileDevice& file) {
    if (!file.flush()) throw PlatformError(PlatformError::fileDomain, file.error(), file.errorString());
    if (::fsync(file.handle()) != 0) {
        // Saved at once, because later calls may change errno.
        const int code = errno;
        throw PlatformError(PlatformError::errnoDomain, code, QString::fromLocal8Bit(std::strerror(code)));
    }
}

}  // namespace kiv
