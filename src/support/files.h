// File-system operations with errors in the program's wording: "<op> <path>: <reason>".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "support/error.h"

namespace tavrin {

inline constexpr size_t kNoSizeLimit = static_cast<size_t>(-1);

// The whole of a regular file; "open P: ..." or "read P: ..." (a folder gives "read P: is a
// directory"). A device, FIFO or socket is "P: not a regular file" and is never waited on; a
// file over maxBytes is "P: larger than N bytes".
Result<std::string> readFile(const std::string& path, size_t maxBytes = kNoSizeLimit);
// A file replaced as a whole, written in as many pieces as the writer likes: a temporary file
// beside it takes the pieces and commit() syncs it and renames it over the file, so a reader
// finds the previous file or the whole new one, and a failure at any step leaves the previous
// file whole. A symbolic link at the path is replaced, never followed. An existing regular file
// keeps its permissions; a new one gets the mode given to open(). The temporary file is known to
// the signal cleanup while it exists, and is removed when the object goes without a commit.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile() { discard(); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file for path ("open P: ..."); an earlier uncommitted one is dropped.
  Status open(const std::string& path, mode_t mode = 0644);
  // Appends a piece ("write P: ..."). The first failure removes the temporary file at once, so
  // a full disk gets its space back; every later write and the commit return that failure.
  Status write(std::string_view piece);
  // Syncs the file and puts it in place of the previous one ("write P: ...", "rename P: ...").
  Status commit();

 private:
  Status failWith(Error err);
  void discard();

  std::string path_;
  std::string tmp_;
  int fd_ = -1;
  std::optional<Error> failed_;
};

// Replaces the file with data as one AtomicFile write, with the same guarantees.
Status writeFile(const std::string& path, std::string_view data, mode_t mode = 0644);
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
// pattern with its last "*" replaced by a unique random part; returns its path. The path is
// remembered for the signal cleanup (support/cleanup.h) until removeAllQuietly removes it.
Result<std::string> createTempFile(const std::string& dir, std::string_view pattern);
// Creates a new folder the same way (mode 0700).
Result<std::string> createTempDir(const std::string& dir, std::string_view pattern);
// The system's temporary folder: $TMPDIR or /tmp.
std::string tempDir();
// Removes a file or a whole folder tree and forgets it; errors are ignored (cleanup on every way out).
void removeAllQuietly(const std::string& path);

// Removes a temporary file or folder on every way out of a scope.
struct RemoveOnExit {
  std::string path;
  ~RemoveOnExit() { removeAllQuietly(path); }
};

// True when something that is not a folder exists at path (links followed).
bool existsAsFile(const std::string& path);
// Whether two paths name the same existing file, so an output never replaces its source.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace tavrin
