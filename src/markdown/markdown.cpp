#include "markdown/markdown.h"

#include "markdown/blocks.h"
#include "markdown/inlines.h"

namespace tavrin::markdown {

std::string normaliseLineEndings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::unique_ptr<MarkdownNode> parse(std::string_view normalisedText) {
  // A byte-order mark is no part of the text: "\xEF\xBB\xBF# Title" is a heading.
  if (normalisedText.starts_with("\xEF\xBB\xBF")) normalisedText.remove_prefix(3);
  BlockParseResult blocks = parseBlocks(normalisedText);
  ExpansionBudget budget = ExpansionBudget::forInput(normalisedText.size());
  parseAllInlines(*blocks.document, blocks.references, budget);
  return std::move(blocks.document);
}

}  // namespace tavrin::markdown
