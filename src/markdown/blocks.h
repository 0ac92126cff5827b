// Block structure: the first of the two passes. Splits the text into lines, tracks the open
// containers (block quotes, list items, definitions) and leaves (paragraphs, code, HTML, tables),
// and collects link reference definitions. Paragraphs, headings and table cells keep their raw
// inline source in `literal` for the inline pass.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "markdown/node.h"
#include "markdown/references.h"

namespace tavrin::markdown {

// Builds the blocks of `text` (a part of the tree's source) under the tree's root and returns
// the reference definitions found on the way.
ReferenceMap parseBlocks(std::string_view text, MarkdownTree& tree);

// Takes a top-level block once nothing later in the text can change it, with the line of `text`
// it starts on (counted from 0).
using FinishedBlock = std::function<void(MarkdownNode&, size_t line)>;

// The same, handing each top-level block to `onFinished` in document order as soon as it is
// final, unlinked from the root. Once `onFinished` returns the block is gone: its nodes' room in
// the tree's storage is used again for the blocks after it, so the tree never holds more than a
// few top-level blocks. Links in a block handed over early are not resolved here: a definition
// may come later in the text (see mayDefineReferences).
ReferenceMap parseBlocks(std::string_view text, MarkdownTree& tree,
                         const FinishedBlock& onFinished);

// False when no line of `text` can hold a reference definition, so every link's definition is
// known before the first block is finished. A cheap look at each line start, never a false
// "false".
bool mayDefineReferences(std::string_view text);

}  // namespace tavrin::markdown
