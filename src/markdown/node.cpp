#include "markdown/node.h"

namespace tavrin::markdown {

MarkdownNode::~MarkdownNode() {
  // Detach every descendant onto a work list first; each node is then destroyed with no
  // children left, so destruction never recurses.
  std::vector<std::unique_ptr<MarkdownNode>> pending = std::move(children);
  while (!pending.empty()) {
    std::unique_ptr<MarkdownNode> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->children) pending.push_back(std::move(child));
    node->children.clear();
  }
}

}  // namespace tavrin::markdown
