/*
 * Cuts lines out of one buffer, calling the read callback only when the bytes already held contain
 * no further line end. Each returned view points into that buffer, which the next call may shift
 * or reallocate.
 */
#include "mcp/mcp_lines.h"

#include <algorithm>
#include <cstring>

namespace tavrin::engine {

LineReader::LineReader(ReadFn read, size_t maxLine)
    : read_(std::move(read)), maxLine_(maxLine), buf_(std::min(kInitialBuffer, maxLine)) {}

Result<std::optional<std::string_view>> LineReader::next() {
  for (;;) {
    const char* base = buf_.data();
    if (const void* nl = std::memchr(base + scanned_, '\n', end_ - scanned_)) {
      size_t at = static_cast<const char*>(nl) - base;
      std::string_view line(base + start_, at - start_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start_ = scanned_ = at + 1;
      return line;
    }
    // Marking these bytes as searched keeps a long line that arrives in small pieces from being
    // rescanned after each read.
    scanned_ = end_;
    if (eof_) {
      if (start_ == end_) return std::nullopt;
      std::string_view line(base + start_, end_ - start_);
      start_ = scanned_ = end_;
      return line;
    }
    // More input is needed for this line: move it to the front, then grow if it fills the buffer.
    if (start_ > 0) {
      std::memmove(buf_.data(), base + start_, end_ - start_);
      end_ -= start_;
      scanned_ = end_;
      start_ = 0;
    }
    if (end_ == buf_.size()) {
      // With maxLine_ 100000 the buffer grows from 65536 to 100000, not 131072; once that is full
      // without a line end, the line fails.
      if (buf_.size() >= maxLine_) {
        return fail("read request: line longer than " + std::to_string(maxLine_) + " bytes");
      }
      buf_.resize(std::min(buf_.size() * 2, maxLine_));
    }
    auto n = read_(buf_.data() + end_, buf_.size() - end_);
    if (!n) return fail(std::move(n.error()));
    if (*n == 0) {
      eof_ = true;
    } else {
      end_ += *n;
    }
  }
}

}  // namespace tavrin::engine
