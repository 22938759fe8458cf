#include "platform/core/thread_heap.h"

#include <cstdlib>
#include <vector>

namespace kiv {

namespace {

// Below glibc's smallest threshold for serving a block with its own mapping, so each block comes
// from the thread's heap.
constexpr std::size_t blockBytes = 64 * 1024;

}  // namespace

void reserveThreadHeap(std::size_t bytes) {
    // The heap keeps its high-water mark writable when the blocks are given back, so later growth
    // up to it costs no call.
    std::vector<void*> blocks;
    blocks.reserve(bytes / blockBytes + 1);
    for (std::size_t held = 0; held < bytes; held += blockBytes) {
        void* block = std::malloc(blockBytes);
        if (!block) break;
        blocks.push_back(block);
    }
    for (void* block : blocks) std::free(block);
}

}  // namespace kiv
