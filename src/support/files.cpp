#include "support/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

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

}  // namespace

std::string tempDir() {
  const char* env = std::getenv("TMPDIR");
  return (env != nullptr && *env != '\0') ? std::string(env) : std::string("/tmp");
}

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(systemError("open", path, errno));
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(systemError("read", path, err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

Status writeFile(const std::string& path, std::string_view data, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(systemError("open", path, errno));
  if (!writeAll(fd, data)) {
    int err = errno;
    ::close(fd);
    return fail(systemError("write", path, err));
  }
  if (::close(fd) != 0) return fail(systemError("close", path, errno));
  return {};
}

Status writeFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
  std::string tmp = pathDir(path) + "/." + pathBase(path) + ".tmp-" + randomPart();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(systemError("open", tmp, errno));
  bool ok = writeAll(fd, data) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return fail(systemError("write", path, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
    return fail(systemError("rename", path, err));
  }
  return {};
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
  errno = 0;
  while (dirent* ent = ::readdir(dir)) {
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = false;
    if (ent->d_type == DT_DIR) {
      isDir = true;
    } else if (ent->d_type == DT_UNKNOWN || ent->d_type == DT_LNK) {
      struct stat st {};
      std::string full = pathJoin(path, name);
      // A link counts as what it points to, as a listing by status would see it.
      isDir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ent->d_type != DT_LNK;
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
      return path;
    }
    if (errno != EEXIST) return fail(systemError("open", path, errno));
  }
  return fail("createtemp: too many collisions");
}

Result<std::string> createTempDir(const std::string& dir, std::string_view pattern) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string path = tempName(dir, pattern);
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST) return fail(systemError("mkdir", path, errno));
  }
  return fail("mkdirtemp: too many collisions");
}

void removeAllQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace tavrin
