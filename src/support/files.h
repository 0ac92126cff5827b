// File-system operations with errors in the program's wording: "<op> <path>: <reason>".
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "support/error.h"

namespace tavrin {

// The whole file; "open P: ..." or "read P: ..." (a folder gives "read P: is a directory").
Result<std::string> readFile(const std::string& path);
// Creates or truncates the file and writes data in one piece; new files get mode.
Status writeFile(const std::string& path, std::string_view data, mode_t mode = 0644);
// Writes a sibling temporary file, flushes it and renames it over path, so a crash never
// leaves a half-written file. An existing file keeps its permissions; a new one gets mode.
Status writeFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0600);
// Creates the folder and missing parents ("mkdir P: ..."); existing folders are fine.
Status mkdirAll(const std::string& path, mode_t mode = 0755);

struct FileStatus {
  bool isDir = false;
};
// "stat P: no such file or directory" when missing.
Result<FileStatus> statPath(const std::string& path);

struct DirEntry {
  std::string name;
  bool isDir = false;
};
// Entries of a folder sorted by name in byte order ("open P: ..." on failure).
Result<std::vector<DirEntry>> readDir(const std::string& path);

// Creates a new empty file in dir (the system's temporary folder when empty) whose name is
// pattern with its last "*" replaced by a unique random part; returns its path.
Result<std::string> createTempFile(const std::string& dir, std::string_view pattern);
// Creates a new folder the same way (mode 0700).
Result<std::string> createTempDir(const std::string& dir, std::string_view pattern);
// The system's temporary folder: $TMPDIR or /tmp.
std::string tempDir();
// Removes a file or a whole folder tree; errors are ignored (cleanup on every way out).
void removeAllQuietly(const std::string& path);

}  // namespace tavrin
