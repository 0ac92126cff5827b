#include <malloc.h>

#include "mcp/mcp_heap.h"

namespace tavrin::engine {

void keepHeapBetweenRequests() {
  // Buffers up to this size come from the heap and are reused; a larger one (a document of
  // several megabytes) is mapped and returned to the system on its own, as before.
  constexpr int kMapFrom = 16 * 1024 * 1024;
  // Free memory at the top of the heap is returned only beyond this much.
  constexpr int kTrimFrom = 64 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kMapFrom);
  mallopt(M_TRIM_THRESHOLD, kTrimFrom);
}

}  // namespace tavrin::engine
