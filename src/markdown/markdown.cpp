#include "markdown/markdown.h"

#include <memory>

#include "markdown/blocks.h"
#include "markdown/inlines.h"
#include "markdown/references.h"

namespace tavrin::markdown {

std::string normaliseLineEndings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  while (from < text.size()) {
    size_t cr = text.find('\r', from);
    if (cr == std::string_view::npos) break;
    out.append(text.substr(from, cr - from));
    out.push_back('\n');
    from = cr + 1;
    if (from < text.size() && text[from] == '\n') ++from;
  }
  out.append(text.substr(from));
  return out;
}

MarkdownTree parse(std::string_view source) {
  MarkdownTree tree(source);
  std::string_view text = tree.source();
  // A byte-order mark is no part of the text: "\xEF\xBB\xBF# Title" is a heading.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  ReferenceMap references = parseBlocks(text, tree);
  ExpansionBudget budget = ExpansionBudget::forInput(text.size());
  parseAllInlines(tree, references, budget);
  return tree;
}

void forEachBlock(std::string_view text, const std::function<void(const MarkdownNode&)>& visit) {
  forEachBlock(text, [&](const MarkdownNode& block, size_t) { visit(block); });
}

void forEachBlock(std::string_view text, const BlockVisitor& visit) {
  // Without a CR the text is already normalised: no copy of it is made.
  std::string normalised;
  std::string_view source = text;
  if (text.find('\r') != std::string_view::npos) {
    normalised = normaliseLineEndings(text);
    source = normalised;
  }
  if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
  // A link may come before its definition. When the text may hold definitions, a first pass
  // over its blocks collects them (and keeps none of the blocks) before any block is finished.
  ReferenceMap references;
  if (mayDefineReferences(source)) {
    MarkdownTree scan = MarkdownTree::over(source);
    references = parseBlocks(source, scan, [](MarkdownNode&, size_t) {});
  }
  BlockSpanRecorder* recorder = BlockSpanRecorder::active();
  const ReferenceMap* known = &references;
  if (recorder && recorder->documentReferences && references.empty())
    known = recorder->documentReferences.get();
  MarkdownTree tree = MarkdownTree::over(source);
  ExpansionBudget budget = ExpansionBudget::forInput(source.size());
  const size_t budgetAtStart = budget.left;
  // Each block's inline nodes live only while it is visited: their room is used again by the
  // next block, as the blocks' own room is by the block pass.
  NodeArena inlines;
  InlineScratch scratch;
  parseBlocks(source, tree, [&](MarkdownNode& block, size_t line) {
    NodeArena::Mark start = inlines.mark();
    parseInlinesUnder(block, *known, budget, inlines, scratch);
    visit(block, line);
    inlines.release(start);
  });
  if (recorder) {
    recorder->references =
        references.empty() ? nullptr : std::make_shared<const ReferenceMap>(std::move(references));
    recorder->expansionUsed = budgetAtStart - budget.left;
    recorder->expansionRefused = budget.refused;
  }
}

}  // namespace tavrin::markdown
