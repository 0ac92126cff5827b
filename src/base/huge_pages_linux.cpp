/*
 * Rounds ranges to whole huge pages for madvise, whose result is ignored because the memory works
 * either way.
 */
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "base/huge_pages.h"

namespace tavrin::base {

void adviseHugePages(void* data, size_t size) {
  auto begin = reinterpret_cast<uintptr_t>(data);
  // Rounds inwards: a buffer from 1 MB to 6 MB is advised from 2 MB to 6 MB.
  uintptr_t first = (begin + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
  uintptr_t last = (begin + size) / kHugePageSize * kHugePageSize;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void* allocateHugePages(size_t size) {
  size_t rounded = (size + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
  // Zero bytes still take one page, so null keeps meaning that memory is short.
  if (rounded == 0) rounded = kHugePageSize;
  void* data = std::aligned_alloc(kHugePageSize, rounded);
  if (data) madvise(data, rounded, MADV_HUGEPAGE);
  return data;
}

}  // namespace tavrin::base
