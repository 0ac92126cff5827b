// Process memory figures attached to every log entry, in whole MiB rounded down.
#pragma once

#include <cstdint>

namespace tavrin::log {

struct MemorySnapshot {
  uint64_t Alloc = 0;       // heap bytes in use now
  uint64_t TotalAlloc = 0;  // see readMemorySnapshot for what each platform can report
  uint64_t Sys = 0;         // memory the process holds from the operating system
  uint32_t NumGC = 0;       // no collector: always 0
};

MemorySnapshot readMemorySnapshot();

}  // namespace tavrin::log
