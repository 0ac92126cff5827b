// The one line on a terminal that counts a batch while it runs: "12/300 converted, 1 failed".
#pragma once

#include <cstddef>
#include <cstdio>

#include "cli/cli_batch.h"

namespace tavrin::engine {

class ProgressLine {
 public:
  // A disabled line writes nothing: pipes and CI logs see only the normal lines.
  ProgressLine(std::FILE* terminal, size_t total, bool enabled)
      : out_(terminal), total_(total), enabled_(enabled) {}
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Draws the counts in place of the previous line.
  void show(BatchCounts counts);
  // Erases the line, so other output starts on a clean line and none is left at the end.
  void clear();

 private:
  std::FILE* out_;
  size_t total_;
  bool enabled_;
  bool shown_ = false;
};

}  // namespace tavrin::engine
