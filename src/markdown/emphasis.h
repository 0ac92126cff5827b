// Where emphasis, strong emphasis and strike-through start and end. The pairing is the simple
// one of classic Markdown: a run of one, two or three markers looks ahead for the first marker
// run that can close it, skipping code spans and link texts on the way. A marker opens also
// inside a word ("foo*bar*"), but a single marker closes only before white space, punctuation
// or the end of the text, so "snake_case_name" stays plain.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "markdown/node.h"

namespace tavrin::markdown {

struct EmphasisSpan {
  NodeKind kind;       // Emphasis, Strong or Strikethrough
  bool innerEmphasis;  // three markers: strong around emphasis
  size_t contentBegin, contentEnd;
  size_t end;  // just after the closing markers
};

// Searches that failed for want of any closing marker, remembered per marker character and
// run length for one stretch of text, so each later opener in that stretch fails at once.
struct EmphasisMemo {
  size_t failedFrom[3][2] = {{npos, npos}, {npos, npos}, {npos, npos}};
  static constexpr size_t npos = size_t(-1);
};

class EmphasisScanner {
 public:
  // `budget` counts the characters all searches may still look at; once it is spent, no more
  // emphasis is found, so no input makes the search quadratic.
  EmphasisScanner(std::string_view text, size_t& budget) : s_(text), budget_(budget) {}

  // The emphasis opened by the marker run at `pos`, within text that ends at `limit`.
  std::optional<EmphasisSpan> match(size_t pos, size_t limit, EmphasisMemo& memo);

 private:
  struct Found {
    size_t offset;   // of the marker from the start of the search; 0 when none
    bool exhausted;  // the search ran to the end without finding any candidate
  };
  struct Closer {
    size_t pos;  // npos when none
    bool exhausted;
  };
  static constexpr size_t npos = size_t(-1);

  bool spend();
  Found findMarker(size_t from, size_t limit, char c);
  Closer single(size_t from, size_t limit, char c);
  Closer twofold(size_t from, size_t limit, char c);
  std::optional<EmphasisSpan> threefold(size_t pos, size_t limit, char c);

  std::string_view s_;
  size_t& budget_;
};

}  // namespace tavrin::markdown
