// Large buffers that are written once from front to back (a big document's nodes, its HTML)
// cost one page fault per 4 KB page; the kernel can back them with 2 MB pages instead when
// asked. Only a hint: where it is refused or unsupported nothing changes.
#pragma once

#include <cstddef>

namespace tavrin::markdown {

inline constexpr size_t kHugePageSize = 2 * 1024 * 1024;

// Asks for huge pages over the whole 2 MB pages inside [data, data + size).
void adviseHugePages(void* data, size_t size);

}  // namespace tavrin::markdown
