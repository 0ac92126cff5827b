/*
 * Prints a node tree as indented text by walking it depth first with its own stack, so deep
 * nesting does not use up the call stack. For each node dumpTree writes two spaces per level, has
 * describe add the kind and the attributes that belong to it, and then queues the children. Names
 * come from nodeKindName, while literals, destinations and titles pass through appendQuoted, which
 * keeps their line breaks from splitting a node's line. The tree is only read.
 */
#include "markdown/tree_dump.h"

#include <utility>
#include <vector>

namespace tavrin::markdown {

std::string_view nodeKindName(NodeKind kind) {
  switch (kind) {
    case NodeKind::Document:
      return "document";
    case NodeKind::BlockQuote:
      return "block_quote";
    case NodeKind::List:
      return "list";
    case NodeKind::ListItem:
      return "item";
    case NodeKind::Paragraph:
      return "paragraph";
    case NodeKind::Heading:
      return "heading";
    case NodeKind::ThematicBreak:
      return "thematic_break";
    case NodeKind::HtmlBlock:
      return "html_block";
    case NodeKind::CodeBlock:
      return "code_block";
    case NodeKind::Table:
      return "table";
    case NodeKind::TableHead:
      return "table_head";
    case NodeKind::TableBody:
      return "table_body";
    case NodeKind::TableRow:
      return "row";
    case NodeKind::TableCell:
      return "cell";
    case NodeKind::Text:
      return "text";
    case NodeKind::Emphasis:
      return "emphasis";
    case NodeKind::Strong:
      return "strong";
    case NodeKind::Strikethrough:
      return "strikethrough";
    case NodeKind::Link:
      return "link";
    case NodeKind::Image:
      return "image";
    case NodeKind::CodeSpan:
      return "code";
    case NodeKind::HardBreak:
      return "hard_break";
    case NodeKind::SoftBreak:
      return "soft_break";
    case NodeKind::HtmlInline:
      return "html_inline";
  }
  // Reached only by a value that matches no case above; a new kind needs its own case to get a
  // name.
  return "?";
}

namespace {

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else {
      // Escaping the backslash as well keeps a real line break, written as \n, distinct from a
      // backslash followed by an n in the text.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  out += '"';
}

void describe(std::string& out, const MarkdownNode& n) {
  out += nodeKindName(n.kind);
  switch (n.kind) {
    case NodeKind::Heading:
      out += " level=" + std::to_string(n.level);
      if (!n.headingId().empty()) out.append(" id=").append(n.headingId());
      break;
    case NodeKind::List:
      // definitionList takes precedence over ordered for the word, but the start number below
      // depends on ordered alone.
      out += n.definitionList ? " definition" : n.ordered ? " ordered" : " bullet";
      if (n.ordered) out += " start=" + std::to_string(n.start);
      out += n.tight ? " tight" : " loose";
      break;
    case NodeKind::ListItem:
      if (n.role == ItemRole::Term) out += " term";
      if (n.role == ItemRole::Definition) out += " definition";
      break;
    case NodeKind::TableCell:
      if (n.header) out += " header";
      if (n.align == Alignment::Left) out += " left";
      if (n.align == Alignment::Center) out += " center";
      if (n.align == Alignment::Right) out += " right";
      break;
    case NodeKind::Link:
    case NodeKind::Image:
      out += ' ';
      appendQuoted(out, n.destination);
      if (!n.title().empty()) {
        out += " title=";
        appendQuoted(out, n.title());
      }
      break;
    case NodeKind::CodeBlock:
      // The info string is written bare, unlike the literal, which the shared code below puts in
      // quotes.
      if (!n.info().empty()) out.append(" info=").append(n.info());
      [[fallthrough]];
    case NodeKind::Text:
    case NodeKind::CodeSpan:
    case NodeKind::HtmlBlock:
    case NodeKind::HtmlInline:
      if (n.characterReference) out += " reference";
      out += ' ';
      appendQuoted(out, n.literal);
      break;
    default:
      break;
  }
}

}  // namespace

std::string dumpTree(const MarkdownNode& root) {
  std::string out;
  std::vector<std::pair<const MarkdownNode*, int>> stack{{&root, 0}};
  while (!stack.empty()) {
    // The pair is copied, not referenced, because pop_back destroys the stack's element while node
    // and depth are still needed.
    auto [node, depth] = stack.back();
    stack.pop_back();
    out.append(size_t(depth) * 2, ' ');
    describe(out, *node);
    out += '\n';
    // Pushed from last to first so that the first child is popped next: for children A and B, A
    // and everything beneath it is printed before B. The loop relies on prev being null at the
    // first child.
    for (const MarkdownNode* child = node->children.back(); child; child = child->prev)
      stack.emplace_back(child, depth + 1);
  }
  return out;
}

}  // namespace tavrin::markdown
