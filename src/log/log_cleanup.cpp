// Removal of old log files: every "*.log" file anywhere under the log root, whichever session
// wrote it. Folders stay, empty day folders included.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "log/logger.h"
#include "support/files.h"
#include "support/paths.h"

namespace tavrin::log {
namespace {

TimePoint modificationTime(const struct stat& st) {
  using namespace std::chrono;
  return TimePoint(duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) +
                                                         nanoseconds(st.st_mtim.tv_nsec)));
}

// One folder being walked: its entries in name order and the next one to visit.
struct Folder {
  std::string path;
  std::vector<DirEntry> entries;
  size_t next = 0;
};

}  // namespace

Status DevelopmentLogger::CleanOldLogs(int days) {
  if (logDir_.empty()) return {};
  TimePoint cutoff = daysBefore(options_.now(), days);
  // Depth-first in name order with an explicit stack, so a deep tree cannot exhaust the stack.
  std::vector<Folder> stack;
  auto enter = [&stack](const std::string& path) -> Status {
    auto entries = readDir(path);
    if (!entries) return fail(std::move(entries.error()));
    stack.push_back(Folder{path, std::move(*entries), 0});
    return {};
  };
  if (auto entered = enter(logDir_); !entered) return entered;
  while (!stack.empty()) {
    Folder& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const DirEntry& entry = top.entries[top.next++];
    std::string path = pathJoin(top.path, entry.name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // vanished since the listing
    if (S_ISDIR(st.st_mode)) {
      if (auto entered = enter(path); !entered) return entered;
      continue;
    }
    if (!entry.name.ends_with(".log")) continue;
    TimePoint modified = modificationTime(st);
    if (modified >= cutoff) continue;
    System("Removing old log file",
           Json{{"file", path},
                {"age", formatSpan(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            options_.now() - modified))}});
    if (::unlink(path.c_str()) != 0) return fail(systemError("remove", path, errno));
  }
  return {};
}

}  // namespace tavrin::log
