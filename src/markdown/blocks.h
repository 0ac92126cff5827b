// Block structure: the first of the two passes. Splits the text into lines, tracks the open
// containers (block quotes, list items, definitions) and leaves (paragraphs, code, HTML, tables),
// and collects link reference definitions. Paragraphs, headings and table cells keep their raw
// inline source in `literal` for the inline pass.
#pragma once

#include <memory>
#include <string_view>

#include "markdown/node.h"
#include "markdown/references.h"

namespace tavrin::markdown {

struct BlockParseResult {
  std::unique_ptr<MarkdownNode> document;
  ReferenceMap references;
};

BlockParseResult parseBlocks(std::string_view text);

}  // namespace tavrin::markdown
