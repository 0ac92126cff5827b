// The headings of a document as a contents list sees them: their plain text and an identifier
// for each that is unique in the document.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "markdown/node.h"

namespace tavrin::markdown {

// The text a reader sees in a heading (or any inline container): texts, code spans and the
// alternative texts of pictures, with markup and inline HTML left out. Walks with its own stack.
std::string plainText(const MarkdownNode& node);

// Hands out the identifiers of a document's headings in order: a heading's explicit {#id}, else
// a slug of its text ("Intro to C++" gives "intro-to-c"), with "-1", "-2"... added when the
// identifier is taken already.
class HeadingIds {
 public:
  std::string next(const MarkdownNode& heading);

 private:
  std::string unique(std::string base);
  std::unordered_set<std::string> taken_;
  // The last number tried for each base, so many equal headings cost no more than as many tries.
  std::unordered_map<std::string, size_t> tried_;
};

struct HeadingEntry {
  int level = 0;
  std::string text;  // plain text, not escaped
  std::string id;    // as HeadingIds gives it
};

// The top-level headings of the Markdown text (those inside quotes and lists are no sections),
// with the identifiers that rendering with heading identifiers gives them.
std::vector<HeadingEntry> collectHeadings(std::string_view text);

}  // namespace tavrin::markdown
