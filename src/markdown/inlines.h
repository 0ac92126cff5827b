// Inline structure: the second of the two passes. Turns the raw text that the block pass left in
// paragraphs, headings and table cells into inline nodes (text, emphasis, links, code spans,
// breaks, inline HTML, character references, bare links).
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "markdown/emphasis.h"
#include "markdown/label_hash.h"
#include "markdown/node.h"
#include "markdown/references.h"

namespace tavrin::markdown {

// How much text reference links may still copy out of their definitions. One definition used
// many times would otherwise multiply its destination and title without bound; past the budget
// a reference link stays text.
struct ExpansionBudget {
  size_t left;
  bool refused = false;  // a reference was left unexpanded for want of budget
  // As much as the input itself, and never less than 100 KB.
  static ExpansionBudget forInput(size_t inputSize) {
    return {inputSize > kFloor ? inputSize : kFloor};
  }
  static constexpr size_t kFloor = 100 * 1024;
};

// Working memory of the inline parser, kept from one text to the next so that the texts of a
// document do not each allocate their own.
struct InlineScratch {
  struct Frame {
    MarkdownNode* node;
    size_t beg;     // start of the text not yet emitted
    size_t end;     // the frame's text ends here
    size_t resume;  // where the enclosing frame goes on
    bool insideLink;
    EmphasisMemo memo;
  };
  std::vector<Frame> frames;
  std::vector<std::pair<size_t, size_t>> brackets;
  std::vector<std::pair<size_t, size_t>> ticks;
  std::vector<size_t> tickTree;
  std::vector<std::pair<size_t, LabelHash>> labelMarks;
  std::vector<size_t> openBrackets;
  std::vector<MarkdownNode*> blocks;  // the blocks still to visit
};

// Parses `text`, which lives as long as the tree, and appends the inline nodes to `parent`;
// new nodes and texts that are not views into `text` go to `arena`.
void parseInlineText(std::string_view text, const ReferenceMap& refs, ExpansionBudget& budget,
                     NodeArena& arena, InlineScratch& scratch, MarkdownNode& parent);

// Runs parseInlineText over every paragraph, heading and table cell of `root` and below, in
// document order, taking their raw text out of `literal`.
void parseInlinesUnder(MarkdownNode& root, const ReferenceMap& refs, ExpansionBudget& budget,
                       NodeArena& arena, InlineScratch& scratch);

// The same over the whole tree.
void parseAllInlines(MarkdownTree& tree, const ReferenceMap& refs, ExpansionBudget& budget);

}  // namespace tavrin::markdown
