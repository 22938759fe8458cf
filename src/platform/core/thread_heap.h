#pragma once

#include <cstddef>

namespace kiv {

// Makes room in the calling thread's heap for about `bytes` of small allocations that follow. glibc
// grows a thread's own heap a page at a time, with one mprotect for each page, and each such call
// stops every other thread of the process that touches memory; a thread that fills megabytes with small
// records spends most of its time there. Growing the heap once, to its high-water mark, spares those
// calls. Only a hint: other allocators, and the main thread's heap, are left as they are.
void reserveThreadHeap(std::size_t bytes);

}  // namespace kiv
