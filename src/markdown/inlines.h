// Inline structure: the second of the two passes. Turns the raw text that the block pass left in
// paragraphs, headings and table cells into inline nodes (text, emphasis, links, code spans,
// breaks, inline HTML, character references, bare links).
#pragma once

#include <string_view>

#include "markdown/node.h"
#include "markdown/references.h"

namespace tavrin::markdown {

// Parses `text` and appends the inline nodes to `parent`.
void parseInlineText(std::string_view text, const ReferenceMap& refs, MarkdownNode& parent);

// Runs parseInlineText over every paragraph, heading and table cell of the tree, moving their
// raw text out of `literal`.
void parseAllInlines(MarkdownNode& doc, const ReferenceMap& refs);

}  // namespace tavrin::markdown
