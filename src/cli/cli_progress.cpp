#include "cli/cli_progress.h"

namespace tavrin::engine {

// Carriage return, then "erase to the end of the line".
constexpr const char* kEraseLine = "\r\033[K";

void ProgressLine::show(BatchCounts counts) {
  if (!enabled_) return;
  std::fprintf(out_, "%s%zu/%zu converted, %zu failed", kEraseLine, counts.converted, total_,
               counts.failed);
  std::fflush(out_);
  shown_ = true;
}

void ProgressLine::clear() {
  if (!shown_) return;
  std::fputs(kEraseLine, out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace tavrin::engine
