// A picture file opened for embedding.
//
// The file is identified (device and inode) on the open descriptor, and every byte is read from
// that descriptor: the bytes kept for a file are the bytes of the file identified, whatever its
// name points to meanwhile. That is what lets a document that uses one file many times read and
// store it once.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/error.h"

namespace tavrin::docx {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

class PictureFile {
 public:
  // Opens a regular file of at most maxBytes, with the wording of readFile: "open P: ...",
  // "read P: is a directory", "P: not a regular file" (never waiting on a FIFO), "P: larger than
  // N bytes".
  static Result<PictureFile> open(const std::string& path, size_t maxBytes);

  PictureFile(PictureFile&& other) noexcept;
  PictureFile& operator=(PictureFile&& other) noexcept;
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;
  ~PictureFile();

  FileIdentity identity() const { return identity_; }
  // The size when the file was opened.
  size_t size() const { return size_; }
  // Up to n bytes from the start: enough to tell the type before reading the whole file.
  Result<std::string> head(size_t n) const;
  // The whole file; "read P: ..." on failure, "P: larger than N bytes" if it grew past the bound.
  Result<std::string> readAll() const;

 private:
  PictureFile(std::string path, int fd, FileIdentity identity, size_t size, size_t maxBytes)
      : path_(std::move(path)), fd_(fd), identity_(identity), size_(size), maxBytes_(maxBytes) {}

  std::string path_;
  int fd_ = -1;
  FileIdentity identity_;
  size_t size_ = 0;
  size_t maxBytes_ = 0;
};

}  // namespace tavrin::docx
