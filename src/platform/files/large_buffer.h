#pragma once

#include <cstddef>

namespace kiv {

// Readies a large buffer that is about to be written from end to end (minutes of samples): asks for
// 2 MB pages where the kernel offers transparent huge pages, and faults the pages in with one call
// instead of one fault per 4 KB page. A first-touch fault costs microseconds on a virtual machine,
// which for 20 MB adds up to more than the analysis itself. Only advice: the contents stay as they
// are, small buffers are left alone and a kernel that declines changes nothing.
void prepareLargeBuffer(void* data, std::size_t bytes);

}  // namespace kiv
