// The parse tree of the Markdown dialect. A document is a tree of MarkdownNode values owned by
// the document node; children are kept in order. The tree is built once by parse() and then
// only read.
//
// Shapes consumers rely on:
// - every line end inside a paragraph is a HardBreak node; no block ends with a break;
// - a character reference is a Text node of its own with characterReference set: "&amp;" holds
//   "&", any other reference holds its source text ("&copy;");
// - a table row has exactly as many cells as the header row, except that a document pads at
//   most kMaxPaddedTableCells missing cells in all; later short rows keep only their own cells;
// - a bare link is a Link whose only child is a Text holding the URL;
// - nesting is capped (kMaxNesting block levels, as many inline levels), so a consumer may
//   recurse over the tree.
#pragma once

#include <cstddef>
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

// Deepest nesting of block containers (quotes, list items), and separately of inline
// containers (emphasis, links). Input nested deeper is kept as text.
inline constexpr int kMaxNesting = 32;

// Most empty cells a document's tables get to fill out short rows (as cmark-gfm allows).
inline constexpr size_t kMaxPaddedTableCells = 500000;

struct MarkdownNode {
  NodeKind kind = NodeKind::Document;
  std::vector<std::unique_ptr<MarkdownNode>> children;

  // Text, code span, code block, HTML block, inline HTML: the literal text.
  std::string literal;
  // Text: a character reference such as "&copy;", written to HTML as it stands.
  bool characterReference = false;
  // Heading: 1..6.
  int level = 0;
  // Heading: the explicit {#id}, empty when none was given.
  std::string headingId;
  // List.
  bool ordered = false;
  bool definitionList = false;
  bool tight = true;
  char bulletChar = 0;     // '-', '*' or '+' for bullet lists
  char delimiter = 0;      // '.' for ordered lists
  int start = 1;           // first number of an ordered list
  // List item.
  ItemRole role = ItemRole::Item;
  // Code block: the info string after the opening fence; fenced or indented.
  std::string info;
  bool fenced = false;
  // Link, image: destination and title.
  std::string destination;
  std::string title;
  // Image: a title attribute is written even when empty (a title was given, or the target came
  // from a definition).
  bool titleGiven = false;
  // Table cell.
  bool header = false;
  Alignment align = Alignment::None;

  explicit MarkdownNode(NodeKind k = NodeKind::Document) : kind(k) {}
  // Destroys the subtree without recursion, so no tree is too deep to free.
  ~MarkdownNode();
  MarkdownNode(const MarkdownNode&) = delete;
  MarkdownNode& operator=(const MarkdownNode&) = delete;

  MarkdownNode* append(NodeKind k) {
    children.push_back(std::make_unique<MarkdownNode>(k));
    return children.back().get();
  }
};

}  // namespace tavrin::markdown
