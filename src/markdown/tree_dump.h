// A readable outline of a parse tree, one node per line, indented by depth: for tests and for
// looking at what the parser made of a text.
//   paragraph
//     text "a"
//     hard_break
#pragma once

#include <string>
#include <string_view>

#include "markdown/node.h"

namespace tavrin::markdown {

std::string_view nodeKindName(NodeKind kind);
std::string dumpTree(const MarkdownNode& root);

}  // namespace tavrin::markdown
