// Searches that the inline parser repeats from ever later positions (a closing quote, "-->",
// a ">"). Each remembers its last answer, so a run of failing attempts over the same text costs
// one scan in total instead of one scan per attempt.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrin::markdown {

// Finds the first position >= from where `matches(text, pos)` holds. Calls must come with
// non-decreasing `from` values for the memory to help; any order is still correct.
template <typename Predicate>
class MemoFinder {
 public:
  MemoFinder(std::string_view text, Predicate matches) : text_(text), matches_(matches) {}

  size_t find(size_t from) {
    if (valid_ && from >= lastFrom_ && from <= lastFound_) return lastFound_;
    size_t pos = from;
    while (pos < text_.size() && !matches_(text_, pos)) ++pos;
    valid_ = true;
    lastFrom_ = from;
    lastFound_ = pos < text_.size() ? pos : std::string_view::npos;
    return lastFound_;
  }

 private:
  std::string_view text_;
  Predicate matches_;
  bool valid_ = false;
  size_t lastFrom_ = 0;
  size_t lastFound_ = 0;
};

}  // namespace tavrin::markdown
