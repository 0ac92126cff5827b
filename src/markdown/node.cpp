/*
 * Builds a tree's storage: the arena holds the root, appended nodes and, unless the tree is laid
 * over a caller's text, a normalised copy of the source. The arena sits behind a pointer, so
 * moving the tree leaves node addresses unchanged.
 */
#include "markdown/node.h"

#include <cstring>
#include <type_traits>

namespace tavrin::markdown {

// Nodes are never destroyed one by one: the arena's blocks go, and with them every node.
static_assert(std::is_trivially_destructible_v<MarkdownNode>);

std::string_view NodeArena::keepNormalised(std::string_view text) {
  if (text.empty()) return {};
  // Normalising never lengthens text, so the input size is enough: "a\r\nb" takes 4 bytes and
  // fills 3.
  char* out = allocateText(text.size());
  size_t n = 0, from = 0;
  while (from < text.size()) {
    const void* cr = std::memchr(text.data() + from, '\r', text.size() - from);
    size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - text.data()) : text.size();
    std::memcpy(out + n, text.data() + from, end - from);
    n += end - from;
    if (!cr) break;
    out[n++] = '\n';
    from = end + 1;
    if (from < text.size() && text[from] == '\n') ++from;
  }
  return {out, n};
}

MarkdownTree::MarkdownTree(std::string_view source) : arena_(std::make_unique<NodeArena>()) {
  source_ = arena_->keepNormalised(source);
  root_ = arena_->make(NodeKind::Document);
}

MarkdownTree MarkdownTree::over(std::string_view source) {
  // The default constructor supplies arena and root; only the view is replaced, so nothing is
  // copied.
  MarkdownTree tree;
  tree.source_ = source;
  return tree;
}

MarkdownNode* MarkdownTree::append(MarkdownNode& parent, NodeKind kind) const {
  MarkdownNode* node = arena_->make(kind);
  parent.children.push_back(node);
  return node;
}

}  // namespace tavrin::markdown
