// Block-at-a-time parsing hands each top-level block over as soon as it is final and reuses its
// storage; the result must be exactly the whole-tree parse, in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown/blocks.h"
#include "markdown/markdown.h"

namespace tavrin::markdown {
namespace {

// Top-level shapes that reach back over blocks already closed: a link used long before its
// definition, a definition list that goes on after a blank line and after a paragraph that turns
// into its terms, a setext heading, a loose list settled on close, bytes that are not UTF-8.
std::string mixedDocument(int copies) {
  std::string text = "Uses [later] and [Later][] before their definition.\n\n";
  for (int i = 0; i < copies; ++i) {
    std::string n = std::to_string(i);
    text += "Term " + n + "\n: definition\n\n: another after a blank line\n\nTerm b\n: more\n\n";
    text += "Heading " + n + "\n-------\n\n- loose\n\n- list \xff item\n\n";
    text += "> quoted [later] with `code` and *emphasis*\n\n```\nfenced " + n + "\n```\n\n";
    text += "| a | b |\n|---|--:|\n| " + n + " | \xe2\x82 |\n\n";
  }
  text += "[later]: https://example.com/late \"Late\"\n";
  return text;
}

TEST(Streaming, PiecesAddUpToTheWholeTreeRendering) {
  struct Case {
    const char* name;
    std::string text;
    size_t minPieces;
  };
  std::string big = mixedDocument(3000);  // well over one piece
  std::string crlf;
  for (char c : big) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"one block", "# Title\n", 1},
      {"small mixed", mixedDocument(2), 1},
      {"large mixed", big, 3},
      {"large with CR LF", crlf, 3},
      {"byte-order mark", "\xEF\xBB\xBF# Title\n\n[x]\n\n[x]: /u\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string whole = renderHtml(*parse(c.text));
    EXPECT_EQ(markdownToHtml(c.text), whole);
    std::string joined;
    size_t pieces = 0;
    EXPECT_TRUE(markdownToHtml(c.text, [&](std::string_view piece) {
      joined += piece;
      ++pieces;
      return true;
    }));
    EXPECT_EQ(joined, whole);
    EXPECT_GE(pieces, c.minPieces);
  }
}

TEST(Streaming, BlocksComeInOrderWithTheirLinksResolved) {
  std::string text = mixedDocument(50);
  MarkdownTree tree = parse(text);
  std::vector<NodeKind> whole;
  for (const MarkdownNode* block : tree->children) whole.push_back(block->kind);
  std::vector<NodeKind> streamed;
  size_t links = 0;
  forEachBlock(text, [&](const MarkdownNode& block) {
    streamed.push_back(block.kind);
    EXPECT_EQ(block.next, nullptr);  // handed over alone, never with siblings that may change
    if (block.kind == NodeKind::Paragraph && !block.children.empty() &&
        block.children.front()->kind == NodeKind::Text && links == 0) {
      for (const MarkdownNode* child : block.children) links += child->kind == NodeKind::Link;
    }
  });
  EXPECT_EQ(streamed, whole);
  EXPECT_EQ(links, 2u);  // the first paragraph's two links found their later definition
}

TEST(Streaming, ARefusedPieceStopsTheOutput) {
  std::string text = mixedDocument(3000);
  size_t calls = 0;
  EXPECT_FALSE(markdownToHtml(text, [&](std::string_view) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1u);
}

TEST(Streaming, DefinitionsAreLookedForOnlyWhereTheBlockPassMeetsThem) {
  struct Case {
    const char* text;
    bool may;
  };
  const Case cases[] = {
      {"plain text\n\n- item [with](link)\n", false},
      {"text [a]: not at a line start\n", false},
      {"[a]: /url\n", true},
      {"   [a]: /url\n", true},
      {"> > [a]: /url\n", true},
      {"Term\n: [a]: /url\n", true},
      {"- item\n\n\t[a]: /url\n", true},
      {"```\n[a]: /url\n```\n", true},  // only costs a second look: the block pass decides
      {"[a] is not a definition\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mayDefineReferences(c.text), c.may) << c.text;
}

}  // namespace
}  // namespace tavrin::markdown
