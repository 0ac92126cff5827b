// File-system operations with errors in the program's wording: "<op> <path>: <reason>".
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"

namespace tavrin {

inline constexpr size_t kNoSizeLimit = static_cast<size_t>(-1);

// The whole of a regular file; "open P: ..." or "read P: ..." (a folder gives "read P: is a
// directory"). A device, FIFO or socket is "P: not a regular file" and is never waited on; a
// file over maxBytes is "P: larger than N bytes".
Result<std::string> readFile(const std::string& path, size_t maxBytes = kNoSizeLimit);

// A regular file opened for reading, with readFile's checks and wording: the type and size are
// checked on the opened descriptor, so a name swapped after a check cannot smuggle in a device,
// and a FIFO is never waited on. The descriptor is closed with the object unless released.
class RegularFile {
 public:
  static Result<RegularFile> open(const std::string& path, size_t maxBytes = kNoSizeLimit);

  RegularFile(RegularFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), status_(other.status_) {}
  RegularFile& operator=(RegularFile&&) = delete;
  RegularFile(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  // The file as it was when opened: device, inode, size.
  const struct ::stat& status() const { return status_; }
  // Hands the descriptor to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  RegularFile(int fd, const struct ::stat& status) : fd_(fd), status_(status) {}
  int fd_ = -1;
  struct ::stat status_ {};
};
// How a write treats what already stands at the destination.
enum class OutputKind {
  // A name the program made (beside the source, in an output folder, for the watch): a symbolic
  // link planted there is replaced, never followed, and a device, FIFO or socket is an error
  // ("P: not a regular file") with nothing written.
  Derived,
  // A name the user typed or chose (-o, Save, Save As): it behaves like the shell's ">". A
  // symbolic link is followed and its target replaced, so the link stays a link; a character
  // device, FIFO or socket is written straight through, with no temporary file and no rename.
  Named,
};

// A file replaced as a whole, written in as many pieces as the writer likes: a temporary file
// beside it takes the pieces and commit() syncs it and renames it over the file, so a reader
// finds the previous file or the whole new one, and a failure at any step leaves the previous
// file whole. A folder at the path is "open P: is a directory". An existing regular file keeps
// its permissions, and its owner and group where the process may set them; a new one gets the
// mode given to open(). A regular file with more than one hard link is rewritten in place once
// the new text is complete (a copy of the old one is kept until the rewrite is synced), so every
// link sees the change. The temporary file is known to the signal cleanup while it exists, and
// is removed when the object goes without a commit.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile() { discard(); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Prepares the write to path ("open P: ..."); an earlier uncommitted one is dropped.
  Status open(const std::string& path, mode_t mode = 0644, OutputKind kind = OutputKind::Derived);
  // Appends a piece ("write P: ..."). The first failure removes the temporary file at once, so
  // a full disk gets its space back; every later write and the commit return that failure.
  Status write(std::string_view piece);
  // Syncs the file and puts it in place of the previous one ("write P: ...", "rename P: ...").
  Status commit();

 private:
  // Where the pieces go until the commit.
  enum class Way { Replace, InPlace, Through };

  Status openReplacement(const struct ::stat* existing, mode_t mode);
  Status openThrough();
  Status commitInPlace();
  Status failWith(Error err);
  void discard();

  std::string path_;    // as the caller named it, for messages
  std::string target_;  // the file that is replaced: path_, or the end of its links
  std::string tmp_;
  int fd_ = -1;
  Way way_ = Way::Replace;
  std::optional<Error> failed_;
};

// Replaces the file with data as one AtomicFile write, with the same guarantees.
Status writeFile(const std::string& path, std::string_view data, mode_t mode = 0644,
                 OutputKind kind = OutputKind::Derived);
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
// Removes a file or a whole folder tree and forgets it; errors are ignored (cleanup on every way
// out).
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
