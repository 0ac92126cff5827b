/*
 * Finds the stretch of text that a run of one, two or three emphasis markers encloses. `match`
 * picks the search by the length of the opening run, and each search goes from candidate to
 * candidate with `findMarker` until one meets its closing rule. For runs of one or two, the memo
 * keeps the failures that ran out of markers, so later openers need not search again. A spent
 * budget also ends a search, but is not remembered.
 */
#include "markdown/emphasis.h"

#include "markdown/chars.h"

namespace tavrin::markdown {
namespace {

bool isSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

size_t markerIndex(char c) { return c == '*' ? 0 : c == '_' ? 1 : 2; }

}  // namespace

// `budget_` refers to the caller's counter, so what one search spends is gone for those after it.
bool EmphasisScanner::spend() {
  if (budget_ == 0) return false;
  --budget_;
  return true;
}

// The next marker `c` at or after `from`, skipping code spans and the text of links. A marker
// right at `from` counts as none, which ends the search of the caller.
EmphasisScanner::Found EmphasisScanner::findMarker(size_t from, size_t limit, char c) {
  size_t i = from;
  while (i < limit) {
    while (i < limit && s_[i] != c && s_[i] != '`' && s_[i] != '[') {
      if (!spend()) return {0, false};
      ++i;
    }
    if (i >= limit) return {0, true};
    // At `from` the byte before lies outside this search and is not looked at. Further on, a
    // backslash there makes a marker, backtick or bracket plain text.
    if (i != from && s_[i - 1] == '\\') {
      ++i;
      continue;
    }
    if (s_[i] == c) return {i - from, false};
    // Zero can stand for none: the backtick or bracket comes first, so a marker after it has
    // offset 1 or more.
    size_t first = 0;  // the first marker inside the skipped stretch
    auto scanTo = [&](char stop) {
      while (i < limit && s_[i] != stop) {
        if (!spend()) return false;
        if (first == 0 && s_[i] == c) first = i - from;
        ++i;
      }
      return true;
    };
    if (s_[i] == '`') {
      ++i;
      if (!scanTo('`')) return {0, false};
      // Without a closing backtick this is no code span, so a marker inside counts after all:
      // "`a*b" searched for "*" gives offset 2.
      if (i >= limit) return {first, first == 0};
      ++i;
      continue;
    }
    ++i;
    if (!scanTo(']')) return {0, false};
    // If no bracket closed, `i` is now one past `limit`; the `>=` test below catches that before a
    // byte is read.
    ++i;
    while (i < limit && (s_[i] == ' ' || s_[i] == '\n')) ++i;
    if (i >= limit) return {first, first == 0};
    if (s_[i] != '[' && s_[i] != '(') {
      if (first > 0) return {first, false};
      continue;
    }
    char stop = s_[i++];
    while (i < limit && s_[i] != stop) {
      if (!spend()) return {0, false};
      if (first == 0 && s_[i] == c) return {i - from, false};
      ++i;
    }
    if (i >= limit) return {first, first == 0};
    ++i;
  }
  return {0, true};
}

// One marker closes when it is not doubled, follows no white space, and is followed by white
// space, punctuation or the end.
EmphasisScanner::Closer EmphasisScanner::single(size_t from, size_t limit, char c) {
  size_t len = limit - from;
  size_t i = len > 1 && s_[from] == c && s_[from + 1] == c ? 1 : 0;
  while (i < len) {
    Found f = findMarker(from + i, limit, c);
    if (f.offset == 0) return {npos, f.exhausted};
    i += f.offset;
    if (i >= len) return {npos, false};
    if (i + 1 < len && s_[from + i + 1] == c) {
      ++i;
      continue;
    }
    // `continue` leaves `i` on the rejected marker, so the next `findMarker` returns 0 and the
    // search ends. In "*foo*bar*" the opener at 0 fails this way at the marker at 4, which a
    // letter follows.
    if (isSpaceByte(s_[from + i - 1])) continue;
    bool atBoundary =
        i + 1 == len || isSpaceByte(s_[from + i + 1]) || isAsciiPunct(s_[from + i + 1]);
    if (!atBoundary) continue;
    return {from + i, false};
  }
  return {npos, false};
}

// Steps past a lone marker and goes on: for "**a*b**" it starts at 2, passes the marker at 3 and
// returns 5.
EmphasisScanner::Closer EmphasisScanner::twofold(size_t from, size_t limit, char c) {
  size_t len = limit - from;
  size_t i = 0;
  while (i < len) {
    Found f = findMarker(from + i, limit, c);
    if (f.offset == 0) return {npos, f.exhausted};
    i += f.offset;
    if (i + 1 < len && s_[from + i] == c && s_[from + i + 1] == c && i > 0 &&
        !isSpaceByte(s_[from + i - 1]))
      return {from + i, false};
    ++i;
  }
  return {npos, false};
}

// Three markers: closed by three (strong around emphasis), or handed over to the search for
// one or two markers when the first closing run is shorter.
std::optional<EmphasisSpan> EmphasisScanner::threefold(size_t pos, size_t limit, char c) {
  size_t d = pos + 3, len = limit - d;
  size_t i = 0;
  while (i < len) {
    Found f = findMarker(d + i, limit, c);
    if (f.offset == 0) return std::nullopt;
    i += f.offset;
    if (isSpaceByte(s_[d + i - 1])) continue;
    if (i + 2 < len && s_[d + i + 1] == c && s_[d + i + 2] == c)
      return EmphasisSpan{NodeKind::Strong, true, d, d + i, d + i + 3};
    if (i + 1 < len && s_[d + i + 1] == c) {
      Closer q = single(pos + 1, limit, c);
      if (q.pos == npos) return std::nullopt;
      return EmphasisSpan{NodeKind::Emphasis, false, pos + 1, q.pos, q.pos + 1};
    }
    Closer q = twofold(pos + 2, limit, c);
    if (q.pos == npos) return std::nullopt;
    return EmphasisSpan{NodeKind::Strong, false, pos + 2, q.pos, q.pos + 2};
  }
  return std::nullopt;
}

// `pos` must be below `limit`, and the byte there is taken as the marker unchecked. White space
// after the run, or a run of four or more, opens nothing; "~" opens only when doubled.
std::optional<EmphasisSpan> EmphasisScanner::match(size_t pos, size_t limit, EmphasisMemo& memo) {
  char c = s_[pos];
  size_t n = limit - pos;
  auto at = [&](size_t k) { return s_[pos + k]; };
  auto remembered = [&](int run, auto search) -> std::optional<size_t> {
    size_t& failed = memo.failedFrom[markerIndex(c)][run];
    size_t from = pos + run + 1;
    if (failed != EmphasisMemo::npos && from >= failed) return std::nullopt;
    Closer q = search(from);
    if (q.pos != npos) return q.pos;
    // A later start in the same stretch would run out of markers too. A rejected candidate proves
    // less: in "*foo*bar*" the opener at 4 still succeeds.
    if (q.exhausted) failed = std::min(failed, from);
    return std::nullopt;
  };
  if (n > 2 && at(1) != c) {
    if (c == '~' || isSpaceByte(at(1))) return std::nullopt;
    auto q = remembered(0, [&](size_t from) { return single(from, limit, c); });
    if (!q) return std::nullopt;
    return EmphasisSpan{NodeKind::Emphasis, false, pos + 1, *q, *q + 1};
  }
  if (n > 3 && at(1) == c && at(2) != c) {
    if (isSpaceByte(at(2))) return std::nullopt;
    auto q = remembered(1, [&](size_t from) { return twofold(from, limit, c); });
    if (!q) return std::nullopt;
    NodeKind kind = c == '~' ? NodeKind::Strikethrough : NodeKind::Strong;
    return EmphasisSpan{kind, false, pos + 2, *q, *q + 2};
  }
  if (n > 4 && at(1) == c && at(2) == c && at(3) != c) {
    if (c == '~' || isSpaceByte(at(3))) return std::nullopt;
    return threefold(pos, limit, c);
  }
  return std::nullopt;
}

}  // namespace tavrin::markdown
