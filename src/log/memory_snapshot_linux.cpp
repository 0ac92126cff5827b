// Linux figures: the allocator (glibc mallinfo2) for the heap in use, the kernel
// (/proc/self/status) for what the process holds. glibc keeps no running total of bytes
// allocated, so TotalAlloc is the peak resident size (VmHWM): like a total, it never goes down.
#include <cstdio>
#include <cstring>
#include <malloc.h>

#include "log/memory_snapshot.h"

namespace tavrin::log {
namespace {

constexpr int kMiBShift = 20;

struct StatusFigures {
  uint64_t peakKiB = 0;      // VmHWM
  uint64_t residentKiB = 0;  // VmRSS
};

StatusFigures readStatus() {
  StatusFigures figures;
  std::FILE* f = std::fopen("/proc/self/status", "re");
  if (f == nullptr) return figures;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long kib = 0;
    if (std::sscanf(line, "VmHWM: %llu kB", &kib) == 1) figures.peakKiB = kib;
    if (std::sscanf(line, "VmRSS: %llu kB", &kib) == 1) figures.residentKiB = kib;
  }
  std::fclose(f);
  return figures;
}

}  // namespace

MemorySnapshot readMemorySnapshot() {
  struct mallinfo2 heap = ::mallinfo2();
  StatusFigures status = readStatus();
  MemorySnapshot snap;
  snap.Alloc = static_cast<uint64_t>(heap.uordblks + heap.hblkhd) >> kMiBShift;
  snap.TotalAlloc = (status.peakKiB * 1024) >> kMiBShift;
  snap.Sys = (status.residentKiB * 1024) >> kMiBShift;
  snap.NumGC = 0;
  return snap;
}

}  // namespace tavrin::log
