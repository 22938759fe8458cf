#include "platform/files/large_buffer.h"

#include "platform/files/mapped_file_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace kiv {

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;

std::uintptr_t roundDown(std::uintptr_t x, std::uintptr_t unit) { return x & ~(unit - 1); }

}  // namespace

void prepareLargeBuffer(void* data, std::size_t bytes) {
    if (!data || bytes < 2 * hugePage) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t end = begin + bytes;

    // Huge pages only where a whole aligned 2 MB lies inside the buffer: the pages at either edge may
    // be shared with the allocator's other blocks.
    const std::uintptr_t hugeBegin = roundDown(begin + hugePage - 1, hugePage);
    const std::uintptr_t hugeEnd = roundDown(end, hugePage);
    if (hugeEnd > hugeBegin) {
        madvise(reinterpret_cast<void*>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
    }

    // Populating writes nothing: a page of the buffer's edge that already holds data keeps it.
    populateWritablePages(data, bytes);
}

}  // namespace kiv
