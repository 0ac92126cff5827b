// Recognisers for the lines that open a block. Each looks at the rest of a line after its
// containers (tabs already expanded) and says whether, and how, a block starts there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/node.h"

namespace tavrin::markdown {

inline int countIndent(std::string_view s) {
  int n = 0;
  while (size_t(n) < s.size() && s[n] == ' ') ++n;
  return n;
}

// Indentation as it counts for code and list items: a tab at the start of a line is four
// columns, otherwise each leading space is one.
inline int indentWidth(std::string_view s) {
  if (!s.empty() && s[0] == '\t') return 4;
  return countIndent(s);
}

// How many characters of indentation make a line of indented code: one tab or four spaces.
inline size_t codePrefix(std::string_view s) {
  if (!s.empty() && s[0] == '\t') return 1;
  return s.substr(0, 4) == "    " ? 4 : 0;
}

struct FenceOpen {
  char ch;
  int length;
  std::string info;
};
std::optional<FenceOpen> matchFenceOpen(std::string_view rest);
// A fence closes only with the same run of the same character as it opened with.
bool isFenceClose(std::string_view rest, char ch, int length);

struct AtxHeading {
  int level;
  std::string_view text;
  std::string_view id;
};
std::optional<AtxHeading> matchAtxHeading(std::string_view rest);

// "===" gives 1, "---" gives 2, anything else 0.
int setextLevel(std::string_view rest);

bool isThematicBreak(std::string_view rest);

struct ListMarker {
  bool ordered;
  char bullet;
  int start;
  size_t contentOffset;  // where the item's text begins in `rest`
};
std::optional<ListMarker> matchListMarker(std::string_view rest);

// ": text" - the offset of the text, or nothing.
std::optional<size_t> matchDefinitionMarker(std::string_view rest);

// Splits a table row into the raw text of its cells: outer pipes are optional, "\|" is a pipe
// inside a cell. Returns nothing when the line holds no unescaped pipe.
std::optional<std::vector<std::string_view>> splitTableRow(std::string_view line);
// The alignments of a separator row, or nothing when the line is not one.
std::optional<std::vector<Alignment>> matchTableSeparator(std::string_view rest);

// A raw HTML block starts at the first column with "<" and a block-level tag (written in lower
// case), a comment or an <hr>. It is a block only when it ends: an element at a line that holds
// its closing tag followed by nothing but white space and then an empty line (or the end); a
// comment at "-->" followed by nothing else on its line; an <hr> on its own line.
struct HtmlBlockStart {
  enum Kind { Element, Comment, Rule };
  std::string tag;  // the element's name; empty for a comment
  Kind kind = Element;
};
std::optional<HtmlBlockStart> matchHtmlBlockStart(std::string_view rest);
// Where the closing tag of `tag` ends on `line` when only white space follows it, or npos.
size_t htmlClosingTagEnd(std::string_view line, std::string_view tag);

}  // namespace tavrin::markdown
