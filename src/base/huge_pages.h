// Large buffers that are written once from front to back (a file read whole, a big document's
// nodes, its HTML or Word XML) cost a fault per 4 KB page on first touch, and faults are dear on
// a virtual machine; asked, the kernel backs whole 2 MB stretches with huge pages instead. Only
// a hint: where it is refused or unsupported nothing changes.
#pragma once

#include <cstddef>

namespace tavrin::base {

inline constexpr size_t kHugePageSize = 2 * 1024 * 1024;

// Below this a buffer holds too few whole huge pages to be worth the advice.
inline constexpr size_t kHugeBufferFrom = 4 * 1024 * 1024;

// Asks for huge pages over the whole 2 MB pages inside [data, data + size).
void adviseHugePages(void* data, size_t size);

// Memory for a buffer of size bytes (rounded up to whole 2 MB pages) that is aligned on a huge
// page and advised, so every 2 MB costs one fault however it is touched; free it with std::free.
// Null when memory is short.
void* allocateHugePages(size_t size);

}  // namespace tavrin::base
