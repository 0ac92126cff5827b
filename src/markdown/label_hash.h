// Hashes of link labels as they are matched against the definitions: letters lowered as
// normaliseLabel does, and, in a link text, a line end read as a space (dropped after a
// space). The hash of a stretch of text follows from running hashes at its two ends, so a long
// link text can be told to name no definition without being copied: nested brackets would
// otherwise copy the text of every level, which is quadratic in the depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::markdown {

struct LabelHash {
  std::uint64_t value = 0;
  size_t length = 0;  // bytes hashed

  // Of a label that is normalised already.
  static LabelHash of(std::string_view normalised);
  LabelHash extended(unsigned char byte) const;
  // Of the bytes that `later` hashed after `earlier`; `later` must extend `earlier`.
  static LabelHash between(LabelHash earlier, LabelHash later);
};

// The running hashes of one text at its brackets: just after each "[" and at each "]".
class BracketLabelHashes {
 public:
  explicit BracketLabelHashes(std::vector<std::pair<size_t, LabelHash>>& marks) : marks_(marks) {
    marks_.clear();
  }

  // The hash of the label made of the link text between the "[" at `open` and the "]" at
  // `close`. The first call indexes `text`, which must stay the same for every call.
  LabelHash linkText(std::string_view text, size_t open, size_t close);

 private:
  void index(std::string_view text);
  LabelHash at(size_t pos) const;

  std::vector<std::pair<size_t, LabelHash>>& marks_;
  bool indexed_ = false;
};

}  // namespace tavrin::markdown
