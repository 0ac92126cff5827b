#include <sys/mman.h>

#include <cstdint>

#include "support/huge_pages.h"

namespace tavrin {

void adviseHugePages(void* data, size_t size) {
  constexpr uintptr_t kHuge = 2 * 1024 * 1024;
  if (size < kHugeBufferFrom) return;
  auto begin = reinterpret_cast<uintptr_t>(data);
  uintptr_t first = (begin + kHuge - 1) / kHuge * kHuge;
  uintptr_t last = (begin + size) / kHuge * kHuge;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace tavrin
