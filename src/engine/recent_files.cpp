/*
 * Keeps the recent list absolute, free of repeats and capped, and checks its entries on disk for
 * display. Additions resolve a relative path against the working folder; a list read back drops
 * relative entries instead.
 */
#include "engine/recent_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "support/paths.h"

namespace tavrin::store {
namespace {

std::string workingFolder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("/");
}

}  // namespace

std::string recentFilePath(std::string_view path) {
  if (path.empty()) return {};
  if (pathIsAbs(path)) return pathClean(path);
  return pathJoin(workingFolder(), path);
}

std::vector<std::string> withRecentFile(std::vector<std::string> list, std::string_view path) {
  std::string entry = recentFilePath(path);
  if (entry.empty()) return list;
  // Erasing before inserting moves a known path to the front: a full list of 10 stays at 10, and
  // only a new path pushes the last one out.
  std::erase(list, entry);
  list.insert(list.begin(), std::move(entry));
  if (list.size() > kMaxRecentFiles) list.resize(kMaxRecentFiles);
  return list;
}

std::vector<std::string> cleanRecentFiles(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const std::string& path : list) {
    // Counts kept entries, so dropped ones use up no places.
    if (out.size() == kMaxRecentFiles) break;
    if (path.empty() || !pathIsAbs(path)) continue;
    std::string entry = pathClean(path);
    if (std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(std::move(entry));
  }
  return out;
}

std::vector<RecentFile> describeRecentFiles(const std::vector<std::string>& list) {
  std::vector<RecentFile> out;
  out.reserve(list.size());
  for (const std::string& path : list) {
    struct stat st {};
    // stat follows links, so a link to a regular file is present and a dangling one is missing.
    bool present = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    out.push_back({path, !present});
  }
  return out;
}

}  // namespace tavrin::store
