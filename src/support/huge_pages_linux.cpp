/*
 * Asks the kernel for 2 MiB pages, ignoring a refusal, for the whole blocks inside an existing
 * buffer or for a new aligned allocation.
 */
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "support/huge_pages.h"

namespace tavrin {
namespace {
constexpr uintptr_t kHuge = 2 * 1024 * 1024;
}

void adviseHugePages(void* data, size_t size) {
  if (size < kHugeBufferFrom) return;
  auto begin = reinterpret_cast<uintptr_t>(data);
  // The start rounds up and the end down, so neighbouring memory is left alone: 1 to 5 MiB becomes
  // 2 to 4 MiB.
  uintptr_t first = (begin + kHuge - 1) / kHuge * kHuge;
  uintptr_t last = (begin + size) / kHuge * kHuge;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void* allocateHugePages(size_t size) {
  size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
  if (rounded == 0) rounded = kHuge;
  void* data = std::aligned_alloc(kHuge, rounded);
  if (data) madvise(data, rounded, MADV_HUGEPAGE);
  return data;
}

}  // namespace tavrin
