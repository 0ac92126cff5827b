#include "support/owned_temp.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

#include "support/cleanup.h"
#include "support/files.h"
#include "support/paths.h"

namespace tavrin {
namespace {

constexpr int kAttempts = 10000;

std::string entryName(std::string_view prefix, std::string_view suffix) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::string(prefix) + std::to_string(::getpid()) + "-" +
         std::to_string(rng() % 10000000000ULL) + std::string(suffix);
}

// Locks a freshly made entry. False when another process holds it or removed it in the moment
// between its creation and the lock (a sweep that took it for a dead run's): try another name.
bool lockFresh(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// The owner's process number when name is "<prefix><digits>-<digits><suffix>", else 0.
pid_t ownerOf(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return 0;
  std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(middle.data(), middle.data() + middle.size(), pid);
  std::string_view rest(end, static_cast<size_t>(middle.data() + middle.size() - end));
  if (ec != std::errc() || pid <= 0 || rest.size() < 2 || rest[0] != '-' ||
      rest.substr(1).find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  return pid;
}

bool processAlive(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

// Removes one entry if its owner has let go of it. Links are never followed, and only this
// user's own entries are considered.
void removeIfAbandoned(const std::string& path) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0 || before.st_uid != ::geteuid()) return;
  int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  if (S_ISDIR(before.st_mode)) {
    flags |= O_DIRECTORY;
  } else if (!S_ISREG(before.st_mode)) {
    return;
  }
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return;
  struct stat opened {};
  // Held while removing, so the entry's name is not reused under the sweep.
  if (::fstat(fd, &opened) == 0 && opened.st_dev == before.st_dev &&
      opened.st_ino == before.st_ino && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ::close(fd);
}

// Makes a new entry at path and opens it: its descriptor, or -errno (-EEXIST: try another name).
using MakeEntry = int (*)(const std::string& path);

int makeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  return fd >= 0 ? fd : -errno;
}

int makeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return -errno;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) return fd;
  int err = errno;
  ::rmdir(path.c_str());
  return -err;
}

}  // namespace

Result<OwnedTemp> OwnedTemp::create(const std::string& dir, std::string_view prefix,
                                    std::string_view suffix, bool folder) {
  std::string base = dir.empty() ? tempDir() : dir;
  MakeEntry make = folder ? makeDir : makeFile;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string path = pathJoin(base, entryName(prefix, suffix));
    int fd = make(path);
    if (fd == -EEXIST) continue;
    if (fd < 0) return fail(systemError(folder ? "mkdir" : "open", path, -fd));
    if (!lockFresh(fd)) {
      ::close(fd);
      continue;
    }
    OwnedTemp temp;
    temp.path_ = std::move(path);
    temp.fd_ = fd;
    rememberTemp(temp.path_);
    return temp;
  }
  return fail(folder ? "mkdirtemp: too many collisions" : "createtemp: too many collisions");
}

Result<OwnedTemp> OwnedTemp::createFile(const std::string& dir, std::string_view prefix,
                                        std::string_view suffix) {
  return create(dir, prefix, suffix, false);
}

Result<OwnedTemp> OwnedTemp::createDir(const std::string& dir, std::string_view prefix) {
  return create(dir, prefix, "", true);
}

OwnedTemp::OwnedTemp(OwnedTemp&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), fd_(std::exchange(other.fd_, -1)) {}

OwnedTemp& OwnedTemp::operator=(OwnedTemp&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, std::string());
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedTemp::~OwnedTemp() { remove(); }

Status OwnedTemp::write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(systemError("write", path_, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void OwnedTemp::remove() {
  // Removed before the lock goes, so a sweep never finds it unlocked.
  if (!path_.empty()) removeAllQuietly(std::exchange(path_, std::string()));
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void sweepOwnedTemps(const std::string& dir, std::string_view prefix, std::string_view suffix) {
  std::string base = dir.empty() ? tempDir() : dir;
  std::vector<std::string> abandoned;
  if (DIR* d = ::opendir(base.c_str())) {
    while (const dirent* entry = ::readdir(d)) {
      pid_t owner = ownerOf(entry->d_name, prefix, suffix);
      if (owner > 0 && !processAlive(owner)) abandoned.push_back(pathJoin(base, entry->d_name));
    }
    ::closedir(d);
  }
  for (const std::string& path : abandoned) removeIfAbandoned(path);
}

}  // namespace tavrin
