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

struct FenceOpen {
  char ch;
  int length;
  std::string info;
};
std::optional<FenceOpen> matchFenceOpen(std::string_view rest);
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

// How an HTML block ends: at the line where its tag's nesting returns to zero, or at "-->".
struct HtmlBlockStart {
  std::string tag;  // lower case; empty for a comment
  bool comment = false;
};
std::optional<HtmlBlockStart> matchHtmlBlockStart(std::string_view rest);
// Nesting change of `tag` (opening minus closing tags) within one line.
int htmlTagBalance(std::string_view line, std::string_view tag);

}  // namespace tavrin::markdown
