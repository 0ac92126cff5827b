// The parse tree of the Markdown dialect. A document is a tree of MarkdownNode values owned by
// the document node; children are kept in order. The tree is built once by parse() and then
// only read.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavrin::markdown {

enum class NodeKind {
  Document,
  BlockQuote,
  List,
  ListItem,
  Paragraph,
  Heading,
  ThematicBreak,
  HtmlBlock,
  CodeBlock,
  Table,
  TableHead,
  TableBody,
  TableRow,
  TableCell,
  Text,
  Emphasis,
  Strong,
  Strikethrough,
  Link,
  Image,
  CodeSpan,
  HardBreak,
  SoftBreak,  // never produced by this dialect; kept so every consumer handles it
  HtmlInline,
};

enum class Alignment { None, Left, Center, Right };

// What a list item stands for: an ordinary item, or the term / a definition of a definition list.
enum class ItemRole { Item, Term, Definition };

struct MarkdownNode {
  NodeKind kind = NodeKind::Document;
  std::vector<std::unique_ptr<MarkdownNode>> children;

  // Text, code span, code block, HTML block, inline HTML: the literal text.
  std::string literal;
  // Heading: 1..6.
  int level = 0;
  // Heading: the explicit {#id}, empty when none was given.
  std::string headingId;
  // List.
  bool ordered = false;
  bool definitionList = false;
  bool tight = true;
  char bulletChar = 0;     // '-', '*' or '+' for bullet lists
  char delimiter = 0;      // '.' or ')' for ordered lists
  int start = 1;           // first number of an ordered list
  // List item.
  ItemRole role = ItemRole::Item;
  // Code block: the info string after the opening fence; fenced or indented.
  std::string info;
  bool fenced = false;
  // Link, image: destination and title.
  std::string destination;
  std::string title;
  // Table cell.
  bool header = false;
  Alignment align = Alignment::None;

  explicit MarkdownNode(NodeKind k = NodeKind::Document) : kind(k) {}
  MarkdownNode* append(NodeKind k) {
    children.push_back(std::make_unique<MarkdownNode>(k));
    return children.back().get();
  }
};

}  // namespace tavrin::markdown
