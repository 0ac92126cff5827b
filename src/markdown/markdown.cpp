#include "markdown/markdown.h"

#include "markdown/blocks.h"
#include "markdown/inlines.h"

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
  MarkdownTree tree = parse(text);
  for (const MarkdownNode* block : tree->children) visit(*block);
}

}  // namespace tavrin::markdown
