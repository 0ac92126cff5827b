// The list of documents the window opened or saved last, most recent first, as kept in
// state.json. The rules live here, apart from the store, so that every path into the list (a
// file read back, a document opened, a save) keeps it the same shape.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::store {

inline constexpr size_t kMaxRecentFiles = 10;

// The path as the list keeps it: absolute (a relative one is taken from the working folder) and
// lexically clean, so one file is not listed twice under two spellings. Empty for an empty path.
std::string recentFilePath(std::string_view path);

// The list with path first: an earlier mention of it is dropped and the list is cut to
// kMaxRecentFiles. An empty path leaves the list as it was.
std::vector<std::string> withRecentFile(std::vector<std::string> list, std::string_view path);

// A list as read from a file that anyone may have edited: entries that are empty or not absolute
// and repeats are dropped, and the rest cut to kMaxRecentFiles.
std::vector<std::string> cleanRecentFiles(const std::vector<std::string>& list);

struct RecentFile {
  std::string path;
  bool missing = false;  // nothing openable at the path now: gone, or not a regular file
};

// The list as the menus show it, each file looked at on disk now.
std::vector<RecentFile> describeRecentFiles(const std::vector<std::string>& list);

}  // namespace tavrin::store
