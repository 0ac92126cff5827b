// Block structure: the first of the two passes. Splits the text into lines, tracks the open
// containers (block quotes, list items, definitions) and leaves (paragraphs, code, HTML, tables),
// and collects link reference definitions. Paragraphs, headings and table cells keep their raw
// inline source in `literal` for the inline pass.
#pragma once

#include <string_view>

#include "markdown/node.h"
#include "markdown/references.h"

namespace tavrin::markdown {

// Builds the blocks of `text` (a part of the tree's source) under the tree's root and returns
// the reference definitions found on the way.
ReferenceMap parseBlocks(std::string_view text, MarkdownTree& tree);

}  // namespace tavrin::markdown
