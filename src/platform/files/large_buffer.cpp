#include "platform/files/large_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels answer EINVAL, which is ignored
#endif

namespace kiv {

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;

std::uintptr_t roundDown(std::uintptr_t x, std::uintptr_t unit) { return x & ~(unit - 1); }
std::uintptr_t roundUp(std::uintptr_t x, std::uintptr_t unit) { return roundDown(x + unit - 1, unit); }

}  // namespace

void prepareLargeBuffer(void* data, std::size_t bytes) {
    if (!data || bytes < 2 * hugePage) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t end = begin + bytes;

    // Huge pages only where a whole aligned 2 MB lies inside the buffer: the pages at either edge may
    // be shared with the allocator's other blocks.
    const std::uintptr_t hugeBegin = roundUp(begin, hugePage);
    const std::uintptr_t hugeEnd = roundDown(end, hugePage);
    if (hugeEnd > hugeBegin) {
        madvise(reinterpret_cast<void*>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
    }

    // Populating writes nothing: a page of the buffer's edge that already holds data keeps it.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = roundDown(begin, page);
    madvise(reinterpret_cast<void*>(first), roundUp(end, page) - first, MADV_POPULATE_WRITE);
}

}  // namespace kiv
