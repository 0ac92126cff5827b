#include "docx/zip_output.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "base/huge_pages.h"

namespace tavrin::docx {

ZipOutput::ZipOutput() { zip_error_init(&error_); }
ZipOutput::~ZipOutput() { zip_error_fini(&error_); }

zip_source_t* ZipOutput::source(zip_error_t* error) {
  return zip_source_function_create(&ZipOutput::callback, this, error);
}

void ZipOutput::beginWrite() {
  writing_.clear();
  at_ = 0;
  // Room for a huge page more lets the advice (given only to buffers of kHugeBufferFrom or more)
  // cover the end of a large archive as well; the untouched rest costs nothing.
  using base::kHugeBufferFrom, base::kHugePageSize;
  const size_t room =
      expected_ + kHugePageSize >= kHugeBufferFrom ? expected_ + kHugePageSize : expected_;
  if (writing_.capacity() < room) {
    writing_.reserve(room);
    if (writing_.capacity() >= kHugeBufferFrom)
      base::adviseHugePages(writing_.data(), writing_.capacity());
  }
}

zip_int64_t ZipOutput::write(const void* data, zip_uint64_t length) {
  const size_t end = at_ + length;
  if (end > writing_.size()) {
    // Never cleared first: the bytes from at_ to end are written below, and a gap after a seek
    // past the end (which libzip does not make) is zeroed.
    const size_t old = writing_.size();
    writing_.resize_and_overwrite(end, [&](char* bytes, size_t) {
      if (at_ > old) std::memset(bytes + old, 0, at_ - old);
      return end;
    });
  }
  std::memcpy(writing_.data() + at_, data, length);
  at_ = end;
  return static_cast<zip_int64_t>(length);
}

zip_int64_t ZipOutput::callback(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command) {
  auto* self = static_cast<ZipOutput*>(state);
  // libzip is C: a failure to grow the archive goes back through it as its out-of-memory error,
  // never as an exception.
  try {
    return self->answerCommand(data, length, command);
  } catch (const std::exception&) {
    zip_error_set(&self->error_, ZIP_ER_MEMORY, 0);
    return -1;
  }
}

zip_int64_t ZipOutput::answerCommand(void* data, zip_uint64_t length, zip_source_cmd_t command) {
  switch (command) {
    // Reading: the archive as last committed (empty before the first).
    case ZIP_SOURCE_OPEN:
      readAt_ = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const size_t n = std::min<size_t>(length, committed_.size() - readAt_);
      std::memcpy(data, committed_.data() + readAt_, n);
      readAt_ += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t to =
          zip_source_seek_compute_offset(readAt_, committed_.size(), data, length, &error_);
      if (to < 0) return -1;
      readAt_ = static_cast<size_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(readAt_);
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
      if (!st) return -1;
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE;
      st->size = committed_.size();
      return sizeof(*st);
    }
    // Writing: a new archive, which replaces the committed one when done.
    case ZIP_SOURCE_BEGIN_WRITE:
      beginWrite();
      return 0;
    case ZIP_SOURCE_WRITE:
      return write(data, length);
    case ZIP_SOURCE_SEEK_WRITE: {
      zip_int64_t to = zip_source_seek_compute_offset(at_, writing_.size(), data, length, &error_);
      if (to < 0) return -1;
      at_ = static_cast<size_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(at_);
    case ZIP_SOURCE_COMMIT_WRITE:
      committed_ = std::move(writing_);
      writing_ = {};
      return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
      writing_ = {};
      return 0;
    case ZIP_SOURCE_REMOVE:
      committed_.clear();
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, length);
    case ZIP_SOURCE_FREE:
      return 0;  // this object is its owner's, not the source's
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
          ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS,
          ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
          ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_REMOVE, -1);
    default:
      zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace tavrin::docx
