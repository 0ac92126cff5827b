#include "support/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <utility>

#include "base/huge_pages.h"
#include "support/cleanup.h"
#include "support/paths.h"

namespace tavrin {
namespace {

// Writes all of data to fd, retrying short writes and interruptions.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string randomPart() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(rng() % 10000000000ULL);
}

std::string tempName(const std::string& dir, std::string_view pattern) {
  std::string base = dir.empty() ? tempDir() : dir;
  std::string name(pattern);
  size_t star = name.rfind('*');
  std::string random = randomPart();
  if (star == std::string::npos) {
    name += random;
  } else {
    name.replace(star, 1, random);
  }
  return pathJoin(base, name);
}

Error notRegular(const std::string& path) { return Error(path + ": not a regular file"); }

Error tooLarge(const std::string& path, size_t maxBytes) {
  return Error(path + ": larger than " + std::to_string(maxBytes) + " bytes");
}

// Reads fd to its end straight into the result, which is sized for the file as it was found plus
// one byte, so a whole document costs one copy and no growth. A file that grows meanwhile, or a
// /proc file that reports no size, grows the buffer and is still held to the bound.
Result<std::string> readAll(int fd, const std::string& path, size_t expected, size_t maxBytes) {
  constexpr size_t kChunk = 65536;
  // One byte over the bound is enough to know a file is too large.
  const size_t cap = maxBytes == kNoSizeLimit ? maxBytes : maxBytes + 1;
  std::string data;
  size_t room = std::min(expected + 1, cap);
  bool atEnd = false;
  int err = 0;
  while (!atEnd && err == 0) {
    if (data.size() > maxBytes) return fail(tooLarge(path, maxBytes));
    size_t have = data.size();
    size_t want = std::min(std::max(room, have + kChunk), cap);
    data.resize_and_overwrite(want, [&](char* buf, size_t n) {
      if (have == 0 && n >= base::kHugeBufferFrom) base::adviseHugePages(buf, n);
      size_t at = have;
      while (at < n) {
        ssize_t got = ::read(fd, buf + at, n - at);
        if (got < 0) {
          if (errno == EINTR) continue;
          err = errno;
          break;
        }
        if (got == 0) {
          atEnd = true;
          break;
        }
        at += static_cast<size_t>(got);
      }
      return at;
    });
  }
  if (err != 0) return fail(systemError("read", path, err));
  if (data.size() > maxBytes) return fail(tooLarge(path, maxBytes));
  return data;
}

// A new file beside path, for writing the data that will replace it; mode applies to a new file.
// It is readable too, since a file with several links is copied back from it.
Result<std::pair<std::string, int>> openSibling(const std::string& path, mode_t mode) {
  std::string dir = pathDir(path);
  std::string pattern = "." + pathBase(path) + ".tmp-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tmp = pathJoin(dir, pattern + randomPart());
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair{std::move(tmp), fd};
    if (errno != EEXIST) return fail(systemError("open", path, errno));
  }
  return fail(systemError("open", path, EEXIST));
}

// Makes a rename durable; a folder that cannot be synced loses nothing but that guarantee.
void syncFolder(const std::string& path) {
  int fd = ::open(pathDir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Copies all of fromFd, read from its start, to toFd at its current offset.
Status copyContents(int fromFd, int toFd, const std::string& path) {
  if (::lseek(fromFd, 0, SEEK_SET) < 0) return fail(systemError("read", path, errno));
  std::string buf(1 << 16, '\0');
  for (;;) {
    ssize_t n = ::read(fromFd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(systemError("read", path, errno));
    if (n == 0) return {};
    if (!writeAll(toFd, std::string_view(buf.data(), static_cast<size_t>(n))))
      return fail(systemError("write", path, errno));
  }
}

// Where one symbolic link leads, read relative to the folder of the link; nothing when path is
// no link (or cannot be read as one).
std::optional<std::string> nextHop(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  std::string buf(4096, '\0');
  ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  if (n < 0) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  return (!buf.empty() && buf[0] == '/') ? buf : pathJoin(pathDir(path), buf);
}

constexpr int kMaxLinkHops = 40;  // the kernel's own limit

// The end of a chain of symbolic links, as the shell's ">" would open it. A loop is "open P: too
// many levels of symbolic links"; a missing end is returned as it is, to be created.
Result<std::string> linkTarget(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    auto next = nextHop(at);
    if (!next) return at;
    at = std::move(*next);
  }
  return fail(systemError("open", path, ELOOP));
}

// Whether a chain of links passes through /proc, where a link stands for an open descriptor
// (/dev/stdout, /dev/fd/3) rather than for a name that could be replaced.
bool namesADescriptor(const std::string& path) {
  std::optional<std::string> at = path;
  for (int hop = 0; at && hop < kMaxLinkHops; ++hop) {
    if (at->starts_with("/proc/")) return true;
    at = nextHop(*at);
  }
  return false;
}

// Copies everything from the start of from into to, which is truncated first.
Status replaceContents(int toFd, int fromFd, const std::string& path) {
  if (::ftruncate(toFd, 0) != 0) return fail(systemError("write", path, errno));
  if (::lseek(toFd, 0, SEEK_SET) < 0) return fail(systemError("write", path, errno));
  TRY(copyContents(fromFd, toFd, path));
  if (::fsync(toFd) != 0) return fail(systemError("write", path, errno));
  return {};
}

}  // namespace

std::string tempDir() {
  const char* env = std::getenv("TMPDIR");
  return (env != nullptr && *env != '\0') ? std::string(env) : std::string("/tmp");
}

Result<RegularFile> RegularFile::open(const std::string& path, size_t maxBytes) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO without a writer; the type is then
  // checked on the descriptor, so a name swapped after a check cannot smuggle in a device.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    struct stat st {};
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return fail(notRegular(path));
    return fail(systemError("open", path, err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(systemError("stat", path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? systemError("read", path, EISDIR) : notRegular(path));
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return fail(tooLarge(path, maxBytes));
  }
  return RegularFile(fd, st);
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::string> readFile(const std::string& path, size_t maxBytes) {
  TRY_ASSIGN(file, RegularFile::open(path, maxBytes));
  return readAll(file.fd(), path, static_cast<size_t>(file.status().st_size), maxBytes);
}

Status AtomicFile::open(const std::string& path, mode_t mode, OutputKind kind) {
  discard();
  failed_.reset();
  path_ = path;
  target_ = path;
  way_ = Way::Replace;
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) != 0) return openReplacement(nullptr, mode);
  if (S_ISLNK(existing.st_mode)) {
    // A planted link at a derived name is replaced as a whole, never followed.
    if (kind == OutputKind::Derived) return openReplacement(nullptr, mode);
    // /dev/stdout and its kind name a descriptor this process already holds: like the shell,
    // write into what it is open on, whatever that is.
    if (namesADescriptor(path)) {
      if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return failWith(systemError("open", path_, EISDIR));
      return openThrough();
    }
    // The kernel follows the chain itself.
    if (::stat(path.c_str(), &existing) != 0) {
      if (errno != ENOENT) return failWith(systemError("open", path_, errno));
      auto end = linkTarget(path);  // a dangling link: its end is created, as the shell does
      if (!end) return failWith(std::move(end.error()));
      target_ = std::move(*end);
      return openReplacement(nullptr, mode);
    }
    if (S_ISREG(existing.st_mode)) {
      // The replacement is made beside the file itself, so the rename stays in its folder.
      std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                       &std::free);
      if (!real) return failWith(systemError("open", path_, errno));
      target_ = real.get();
    }
  }
  if (S_ISDIR(existing.st_mode)) return failWith(systemError("open", path_, EISDIR));
  if (S_ISREG(existing.st_mode)) return openReplacement(&existing, mode);
  // What the shell's ">" would write into: a terminal, /dev/null, a pipe someone reads. A block
  // device is refused even then: writing a document over a disk is never what was meant.
  bool streamLike =
      S_ISCHR(existing.st_mode) || S_ISFIFO(existing.st_mode) || S_ISSOCK(existing.st_mode);
  if (kind == OutputKind::Named && streamLike) return openThrough();
  return failWith(notRegular(path_));
}

Status AtomicFile::openReplacement(const struct ::stat* existing, mode_t mode) {
  auto tmp = openSibling(target_, mode);
  if (!tmp) return failWith(std::move(tmp.error()));
  tmp_ = std::move(tmp->first);
  fd_ = tmp->second;
  rememberTemp(tmp_);
  if (existing == nullptr) return {};
  if (existing->st_nlink > 1) way_ = Way::InPlace;
  // The owner first: changing it may clear the set-id bits that the mode then restores. A
  // process that may not give the file away keeps it as its own, as an editor's save would.
  if (::fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
    (void)::fchown(fd_, static_cast<uid_t>(-1), existing->st_gid);
  }
  if (::fchmod(fd_, existing->st_mode & 07777) != 0)
    return failWith(systemError("write", path_, errno));
  return {};
}

Status AtomicFile::openThrough() {
  // Blocking, like the shell: a FIFO waits for its reader. The truncation only matters for a
  // regular file reached through a descriptor's link.
  int fd = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failWith(systemError("open", path_, errno));
  fd_ = fd;
  way_ = Way::Through;
  return {};
}

Status AtomicFile::write(std::string_view piece) {
  if (failed_) return fail(*failed_);
  if (fd_ < 0) return fail(systemError("write", path_, EBADF));
  if (!writeAll(fd_, piece)) return failWith(systemError("write", path_, errno));
  return {};
}

Status AtomicFile::commit() {
  if (failed_) return fail(*failed_);
  if (fd_ < 0) return fail(systemError("write", path_, EBADF));
  if (way_ == Way::Through) {
    // A pipe or a terminal has nothing to sync; the close still reports a failed write.
    if (::close(std::exchange(fd_, -1)) != 0) return failWith(systemError("write", path_, errno));
    return {};
  }
  if (::fsync(fd_) != 0) return failWith(systemError("write", path_, errno));
  if (way_ == Way::InPlace) return commitInPlace();
  // A close can be the first to report a failed write-back, so it counts as part of the write.
  if (::close(std::exchange(fd_, -1)) != 0) return failWith(systemError("write", path_, errno));
  if (::rename(tmp_.c_str(), target_.c_str()) != 0)
    return failWith(systemError("rename", path_, errno));
  forgetTemp(std::exchange(tmp_, std::string()));
  syncFolder(target_);
  return {};
}

// The new text is complete and synced in the temporary file. A copy of the old text is kept
// beside the file until its rewrite is synced: a failure midway puts the old text back, and a
// crash leaves that copy behind instead of losing the document.
Status AtomicFile::commitInPlace() {
  auto backup = openSibling(target_, 0600);
  if (!backup) return failWith(std::move(backup.error()));
  auto [backupPath, backupFd] = std::move(*backup);
  auto dropBackup = [&] {
    ::close(backupFd);
    ::unlink(backupPath.c_str());
  };
  int fileFd = ::open(target_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fileFd < 0) {
    int err = errno;
    dropBackup();
    return failWith(systemError("open", path_, err));
  }
  Status saved = copyContents(fileFd, backupFd, path_);
  if (saved && ::fsync(backupFd) != 0) saved = fail(systemError("write", path_, errno));
  if (!saved) {
    ::close(fileFd);
    dropBackup();
    return failWith(std::move(saved.error()));
  }
  Status rewritten = replaceContents(fileFd, fd_, path_);
  if (!rewritten) {
    Status restored = replaceContents(fileFd, backupFd, path_);
    ::close(fileFd);
    if (restored) {
      dropBackup();
      return failWith(std::move(rewritten.error()));
    }
    ::close(backupFd);
    return failWith(
        Error(rewritten.error().message() + "; the previous text is kept in " + backupPath));
  }
  int closed = ::close(fileFd);
  int closeErr = errno;
  dropBackup();
  if (closed != 0) return failWith(systemError("write", path_, closeErr));
  discard();
  return {};
}

Status AtomicFile::failWith(Error err) {
  discard();
  failed_ = err;
  return fail(std::move(err));
}

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (tmp_.empty()) return;
  ::unlink(tmp_.c_str());
  forgetTemp(std::exchange(tmp_, std::string()));
}

Status writeFile(const std::string& path, std::string_view data, mode_t mode, OutputKind kind) {
  AtomicFile file;
  TRY(file.open(path, mode, kind));
  TRY(file.write(data));
  return file.commit();
}

Status mkdirAll(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(systemError("mkdir", path, ENOTDIR));
  }
  std::string clean = pathClean(path);
  size_t slash = clean.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    auto parent = mkdirAll(clean.substr(0, slash), mode);
    if (!parent) return parent;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    return fail(systemError("mkdir", path, errno));
  }
  return {};
}

Result<FileStatus> statPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(systemError("stat", path, errno));
  return FileStatus{S_ISDIR(st.st_mode)};
}

Result<std::vector<DirEntry>> readDir(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return fail(systemError("open", path, errno));
  std::vector<DirEntry> entries;
  for (;;) {
    // readdir signals its own failure only through errno, so it is cleared right before each
    // call: a failed stat of a dangling link or a link loop must not look like a broken listing.
    errno = 0;
    dirent* ent = ::readdir(dir);
    if (ent == nullptr) break;
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = false;
    if (ent->d_type == DT_DIR) {
      isDir = true;
    } else if (ent->d_type == DT_UNKNOWN) {
      // A link is an entry of its own, never the folder it may point to.
      struct stat st {};
      std::string full = pathJoin(path, name);
      isDir = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({std::move(name), isDir});
  }
  int err = errno;
  ::closedir(dir);
  if (err != 0) return fail(systemError("readdirent", path, err));
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<std::string> createTempFile(const std::string& dir, std::string_view pattern) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string path = tempName(dir, pattern);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      rememberTemp(path);
      return path;
    }
    if (errno != EEXIST) return fail(systemError("open", path, errno));
  }
  return fail("createtemp: too many collisions");
}

Result<std::string> createTempDir(const std::string& dir, std::string_view pattern) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string path = tempName(dir, pattern);
    if (::mkdir(path.c_str(), 0700) == 0) {
      rememberTemp(path);
      return path;
    }
    if (errno != EEXIST) return fail(systemError("mkdir", path, errno));
  }
  return fail("mkdirtemp: too many collisions");
}

void removeAllQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  forgetTemp(path);
}

bool existsAsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace tavrin
