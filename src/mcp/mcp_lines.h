// Line-by-line reading for the MCP server, with a bound on the length of one line.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tavrin::engine {

// Fills up to n bytes at buf; returns how many were read, 0 at the end of the input.
using ReadFn = std::function<Result<size_t>(char* buf, size_t n)>;

// Splits the input at "\n", dropping a "\r" right before it; the last line may lack its line
// end. The buffer starts small and grows only as far as the longest line needs, so memory
// follows the longest line, not the input. A line that does not fit in maxLine bytes
// (its line end included) is an error, and nothing after it is read.
class LineReader {
 public:
  static constexpr size_t kInitialBuffer = 64 * 1024;

  LineReader(ReadFn read, size_t maxLine);

  // The next line, valid until the following call; nothing at the end of the input.
  Result<std::optional<std::string_view>> next();

 private:
  ReadFn read_;
  size_t maxLine_;
  std::vector<char> buf_;
  size_t start_ = 0;    // first byte of the current line
  size_t scanned_ = 0;  // bytes before this are known to hold no "\n"
  size_t end_ = 0;      // end of the bytes read so far
  bool eof_ = false;
};

}  // namespace tavrin::engine
