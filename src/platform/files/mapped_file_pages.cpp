/*
 * Asks the kernel to fault in a whole address range with one madvise call, for reading or for
 * writing. The result is ignored, since a refusal only means ordinary faults later.
 */
#include "platform/files/mapped_file_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14; older kernels answer EINVAL, which is ignored
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // the same
#endif

namespace kiv {
namespace {

// madvise needs a page-aligned start, so the range grows downwards: with 4096-byte pages, address
// 10000 becomes 8192 and the length grows by 1808.
void populate(const void* data, std::size_t bytes, int advice) {
    if (!data || bytes == 0) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

}  // namespace

void populateMappedPages(const void* data, std::size_t bytes) { populate(data, bytes, MADV_POPULATE_READ); }

void populateWritablePages(void* data, std::size_t bytes) { populate(data, bytes, MADV_POPULATE_WRITE); }

}  // namespace kiv
