// Where libzip writes an archive in memory: one string, sized for the archive before writing
// starts, which becomes the result without a copy. (libzip's own in-memory source keeps the
// archive in fragments that have to be copied out, and a long document's package runs to
// megabytes.)
#pragma once

#include <zip.h>

#include <memory>
#include <string>

namespace tavrin::docx {

class ZipOutput {
 public:
  ZipOutput();
  ~ZipOutput();
  ZipOutput(const ZipOutput&) = delete;
  ZipOutput& operator=(const ZipOutput&) = delete;

  // A new source writing here, for zip_open_from_source; null with error set on failure. This
  // object must outlive the source, which the archive frees.
  zip_source_t* source(zip_error_t* error);
  // About how long the archive will be: room for it is taken once when writing begins.
  void expect(size_t bytes) { expected_ = bytes; }
  // The archive as written and committed.
  std::string take() { return std::move(committed_); }

 private:
  static zip_int64_t callback(void* state, void* data, zip_uint64_t length,
                              zip_source_cmd_t command);
  zip_int64_t answerCommand(void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t write(const void* data, zip_uint64_t length);
  void beginWrite();

  std::string committed_;  // what a reader of the source sees
  std::string writing_;    // between the beginning and the commit of a write
  size_t at_ = 0;          // the write position
  size_t readAt_ = 0;
  size_t expected_ = 0;
  zip_error_t error_;
};

}  // namespace tavrin::docx
