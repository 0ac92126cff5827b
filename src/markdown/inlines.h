// Inline structure: the second of the two passes. Turns the raw text that the block pass left in
// paragraphs, headings and table cells into inline nodes (text, emphasis, links, code spans,
// breaks, inline HTML, character references, bare links).
#pragma once

#include <string_view>

#include "markdown/node.h"
#include "markdown/references.h"

namespace tavrin::markdown {

// How much text reference links may still copy out of their definitions. One definition used
// many times would otherwise multiply its destination and title without bound; past the budget
// a reference link stays text.
struct ExpansionBudget {
  size_t left;
  // As much as the input itself, and never less than 100 KB.
  static ExpansionBudget forInput(size_t inputSize) {
    return {inputSize > kFloor ? inputSize : kFloor};
  }
  static constexpr size_t kFloor = 100 * 1024;
};

// Parses `text` and appends the inline nodes to `parent`.
void parseInlineText(std::string_view text, const ReferenceMap& refs, ExpansionBudget& budget,
                     MarkdownNode& parent);

// Runs parseInlineText over every paragraph, heading and table cell of the tree, moving their
// raw text out of `literal`.
void parseAllInlines(MarkdownNode& doc, const ReferenceMap& refs, ExpansionBudget& budget);

}  // namespace tavrin::markdown
