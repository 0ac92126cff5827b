#include "docx/picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "support/files.h"

namespace tavrin::docx {
namespace {

Error tooLarge(const std::string& path, size_t maxBytes) {
  return Error(path + ": larger than " + std::to_string(maxBytes) + " bytes");
}

// Fills buf from offset at of fd until it is full or the file ends; the count read, or -errno.
ssize_t readAt(int fd, char* buf, size_t n, off_t at) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, buf + got, n - got, at + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

Result<PictureFile> PictureFile::open(const std::string& path, size_t maxBytes) {
  TRY_ASSIGN(file, RegularFile::open(path, maxBytes));
  const struct stat& st = file.status();
  FileIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
  auto size = static_cast<size_t>(st.st_size);
  return PictureFile(path, file.release(), identity, size, maxBytes);
}

PictureFile::PictureFile(PictureFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      identity_(other.identity_),
      size_(other.size_),
      maxBytes_(other.maxBytes_) {}

PictureFile& PictureFile::operator=(PictureFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    identity_ = other.identity_;
    size_ = other.size_;
    maxBytes_ = other.maxBytes_;
  }
  return *this;
}

PictureFile::~PictureFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::string> PictureFile::head(size_t n) const {
  std::string out(std::min(n, size_), '\0');
  ssize_t got = readAt(fd_, out.data(), out.size(), 0);
  if (got < 0) return fail(systemError("read", path_, static_cast<int>(-got)));
  out.resize(static_cast<size_t>(got));
  return out;
}

Result<std::string> PictureFile::readAll() const {
  // Sized for the file as it was found plus one byte, so the usual read is one pass without
  // growth; a file that grew meanwhile is read on, in steps, up to one byte past the bound.
  constexpr size_t kStep = 65536;
  const size_t cap = maxBytes_ == static_cast<size_t>(-1) ? maxBytes_ : maxBytes_ + 1;
  std::string data;
  size_t want = std::min(size_ + 1, cap);
  for (;;) {
    size_t have = data.size();
    int err = 0;
    bool atEnd = false;
    data.resize_and_overwrite(want, [&](char* buf, size_t n) {
      ssize_t got = readAt(fd_, buf + have, n - have, static_cast<off_t>(have));
      if (got < 0) {
        err = static_cast<int>(-got);
        return have;
      }
      atEnd = have + static_cast<size_t>(got) < n;
      return have + static_cast<size_t>(got);
    });
    if (err != 0) return fail(systemError("read", path_, err));
    if (data.size() > maxBytes_) return fail(tooLarge(path_, maxBytes_));
    if (atEnd) return data;
    want = std::min(data.size() + kStep, cap);
  }
}

}  // namespace tavrin::docx
