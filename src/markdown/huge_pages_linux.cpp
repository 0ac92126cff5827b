/*
 * Shrinks a buffer's range inward to 2 MB boundaries before advising the kernel.
 */
#include <sys/mman.h>

#include <cstdint>

#include "markdown/huge_pages.h"

namespace tavrin::markdown {

void adviseHugePages(void* data, size_t size) {
  auto begin = reinterpret_cast<uintptr_t>(data);
  uintptr_t first = (begin + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
  uintptr_t last = (begin + size) / kHugePageSize * kHugePageSize;
  // A small buffer can leave last below first, where the unsigned length would wrap.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace tavrin::markdown
