#pragma once

#include <cstddef>

namespace kiv {

// Sets up the page tables of a file mapping that is about to be read from end to end, in one call,
// instead of one fault for every few pages as the reading goes. Only advice: a kernel that declines
// (before Linux 5.14) changes nothing and the pages fault in as usual.
void populateMappedPages(const void* data, std::size_t bytes);

// The same for fresh memory about to be written from end to end (a large list filled once): its pages
// are made writable in one call. Only advice, as above (Linux 5.14).
void populateWritablePages(void* data, std::size_t bytes);

}  // namespace kiv
