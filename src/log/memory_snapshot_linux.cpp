// Linux figures: the allocator (glibc mallinfo2) for the heap in use, the kernel for what the
// process holds: the resident size from /proc/self/statm and the peak resident size from
// getrusage. glibc keeps no running total of bytes allocated, so TotalAlloc is the peak resident
// size: like a total, it never goes down. (/proc/self/status has both figures but costs a
// hundred times more to read, and the figures are read for every entry.)
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "log/memory_snapshot.h"

namespace tavrin::log {
namespace {

constexpr int kMiBShift = 20;

uint64_t residentBytes() {
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[128];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  unsigned long long sizePages = 0, residentPages = 0;
  if (std::sscanf(buf, "%llu %llu", &sizePages, &residentPages) != 2) return 0;
  return residentPages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

uint64_t peakResidentBytes() {
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // reported in KiB
}

}  // namespace

MemorySnapshot readMemorySnapshot() {
  struct mallinfo2 heap = ::mallinfo2();
  MemorySnapshot snap;
  snap.Alloc = static_cast<uint64_t>(heap.uordblks + heap.hblkhd) >> kMiBShift;
  snap.TotalAlloc = peakResidentBytes() >> kMiBShift;
  snap.Sys = residentBytes() >> kMiBShift;
  snap.NumGC = 0;
  return snap;
}

}  // namespace tavrin::log
