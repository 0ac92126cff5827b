// The parse tree of the Markdown dialect. A document is a tree of MarkdownNode values; children
// are kept in order. The tree is built once by parse() and then only read.
//
// Every node and every text of a tree lives in the tree's own storage (MarkdownTree): nodes are
// carved out of large blocks instead of being allocated one by one, and texts are views into the
// source the tree keeps, or into copies in the same blocks where a text is not a stretch of the
// source (a paragraph inside a quote, a decoded address). Nothing in a node owns memory, so a
// tree of any depth is freed at once, without walking it.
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
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/arena.h"
#include "base/intrusive_list.h"

namespace tavrin::markdown {

enum class NodeKind : std::uint8_t {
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

enum class Alignment : std::uint8_t { None, Left, Center, Right };

// What a list item stands for: an ordinary item, or the term / a definition of a definition list.
enum class ItemRole : std::uint8_t { Item, Term, Definition };

// Deepest nesting of block containers (quotes, list items), and separately of inline
// containers (emphasis, links). Input nested deeper is kept as text.
inline constexpr int kMaxNesting = 32;

// Most empty cells a document's tables get to fill out short rows (as cmark-gfm allows).
inline constexpr size_t kMaxPaddedTableCells = 500000;

struct MarkdownNode;

// The children of a node, in order: a list linked through the nodes themselves. Iterating
// yields node pointers, so `for (const auto& child : node.children)` reads `child->kind`.
using NodeList = base::IntrusiveList<MarkdownNode>;

struct MarkdownNode {
  // First, so that the small fields below fill the padding at its end: a large document has
  // hundreds of thousands of nodes.
  [[no_unique_address]] NodeList children;
  // Heading: 1..6.
  int level = 0;
  int start = 1;  // first number of an ordered list

  NodeKind kind = NodeKind::Document;
  // List item: what the item stands for.
  ItemRole role = ItemRole::Item;
  // Table cell.
  Alignment align = Alignment::None;
  bool header = false;
  // Text: a character reference such as "&copy;", written to HTML as it stands.
  bool characterReference = false;
  // List.
  bool ordered = false;
  bool definitionList = false;
  bool tight = true;
  char bulletChar = 0;  // '-', '*' or '+' for bullet lists
  char delimiter = 0;   // '.' for ordered lists
  // Code block: fenced or indented.
  bool fenced = false;
  // Image: a title attribute is written even when empty (a title was given, or the target came
  // from a definition).
  bool titleGiven = false;

  // Text, code span, code block, HTML block, inline HTML: the literal text.
  std::string_view literal;
  // Link, image: the destination.
  std::string_view destination;

  // Link, image: the title.
  std::string_view title() const { return extra_; }
  void setTitle(std::string_view title) { extra_ = title; }
  // Heading: the explicit {#id}, empty when none was given.
  std::string_view headingId() const { return extra_; }
  void setHeadingId(std::string_view id) { extra_ = id; }
  // Code block: the info string after the opening fence.
  std::string_view info() const { return extra_; }
  void setInfo(std::string_view info) { extra_ = info; }

  MarkdownNode* next = nullptr;  // the next sibling
  MarkdownNode* prev = nullptr;  // the previous sibling

  explicit MarkdownNode(NodeKind k = NodeKind::Document) : kind(k) {}
  MarkdownNode(const MarkdownNode&) = delete;
  MarkdownNode& operator=(const MarkdownNode&) = delete;

 private:
  // The one further text that some kinds have (title, heading id or info string); sharing it
  // keeps every node of a large document smaller.
  std::string_view extra_;
};

// Storage for the nodes and texts of one tree, freed together with the tree.
class NodeArena : public base::Arena {
 public:
  MarkdownNode* make(NodeKind kind) { return Arena::make<MarkdownNode>(kind); }
  // A copy of `text` that lives as long as the arena.
  std::string_view keep(std::string_view text) { return copy(text); }
  // A copy of `text` with every CR LF pair and every lone CR turned into LF.
  std::string_view keepNormalised(std::string_view text);
};

// A parsed document: the root node together with the source text and the storage that its
// nodes and texts point into. Moving a tree keeps every node and view valid. Reads like a
// pointer to the root: `renderHtml(*tree)`, `tree->children`.
class MarkdownTree {
 public:
  // An empty document over a copy of `source`, its line ends normalised (see
  // normaliseLineEndings).
  explicit MarkdownTree(std::string_view source = {});

  // An empty document over `source` itself, which the caller keeps alive and unchanged for as
  // long as the tree lives; its line ends must be LF only already.
  static MarkdownTree over(std::string_view source);

  MarkdownNode& root() const { return *root_; }
  MarkdownNode& operator*() const { return *root_; }
  MarkdownNode* operator->() const { return root_; }
  MarkdownNode* get() const { return root_; }

  // The text the tree was parsed from; nodes may view into it.
  std::string_view source() const { return source_; }
  NodeArena& arena() const { return *arena_; }

  // Appends a new node of `kind` as the last child of `parent`.
  MarkdownNode* append(MarkdownNode& parent, NodeKind kind) const;

 private:
  std::unique_ptr<NodeArena> arena_;
  std::string_view source_;
  MarkdownNode* root_;
};

}  // namespace tavrin::markdown
