// The tree shapes that the DOCX writers rely on, checked on the tree itself.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "markdown/markdown.h"
#include "markdown/tree_dump.h"

namespace tavrin::markdown {
namespace {

// Parses short Markdown samples and compares the tree, printed by dumpTree, with an expected
// listing where two spaces of indentation stand for one level of depth. One test pins exact
// shapes, another walks a single tree to record which node kinds occur, and the last compares
// again after the source text was overwritten and destroyed and the tree moved. The table-driven
// tests share this record, whose name labels a failing case in the trace.
struct Case {
  const char* name;
  const char* markdown;
  const char* tree;
};

TEST(TreeShape, WhatTheWritersRead) {
  // Several samples put variants side by side. In the table, the row with one cell is filled up
  // with an empty right-aligned cell, and the row with three loses its third. In the first sample
  // a bare line end, two trailing spaces and a backslash all give the same hard_break.
  const Case cases[] = {
      {"line ends are hard breaks, none at the end", "a\nb  \nc\\\nd\n",
       "document\n"
       "  paragraph\n"
       "    text \"a\"\n    hard_break\n    text \"b\"\n    hard_break\n"
       "    text \"c\"\n    hard_break\n    text \"d\"\n"},
      {"no trailing break in items, terms or definitions", "- x\n\nT\n: d\n",
       "document\n"
       "  list bullet tight\n    item\n      paragraph\n        text \"x\"\n"
       "  list definition tight\n"
       "    item term\n      paragraph\n        text \"T\"\n"
       "    item definition\n      paragraph\n        text \"d\"\n"},
      {"references split the text", "AT&amp;T &copy; x\n",
       "document\n  paragraph\n"
       "    text \"AT\"\n    text reference \"&\"\n    text \"T \"\n"
       "    text reference \"&copy;\"\n    text \" x\"\n"},
      {"rows as wide as the header", "|a|b|\n|-|-:|\n|1|\n|1|2|3|\n",
       "document\n  table\n"
       "    table_head\n      row\n        cell header\n          text \"a\"\n"
       "        cell header right\n          text \"b\"\n"
       "    table_body\n"
       "      row\n        cell\n          text \"1\"\n        cell right\n"
       "      row\n        cell\n          text \"1\"\n        cell right\n          text \"2\"\n"},
      {"bare link holds only its text", "go http://x.y/z now\n",
       "document\n  paragraph\n    text \"go \"\n    link \"http://x.y/z\"\n"
       "      text \"http://x.y/z\"\n    text \" now\"\n"},
      {"ordered list keeps its start", "3. a\n",
       "document\n  list ordered start=3 tight\n    item\n      paragraph\n        text \"a\"\n"},
      {"heading identifier and code info (its first word)", "# T {#t}\n\n```js x\n1\n```\n",
       "document\n  heading level=1 id=t\n    text \"T\"\n  code_block info=js \"1\\n\"\n"},
      {"triple markers give strong around emphasis", "***a***\n",
       "document\n  paragraph\n    strong\n      emphasis\n        text \"a\"\n"},
      {"link title and image alt", "[a](u \"t\") ![b](i)\n",
       "document\n  paragraph\n    link \"u\" title=\"t\"\n      text \"a\"\n    text \" \"\n"
       "    image \"i\"\n      text \"b\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dumpTree(*parse(c.markdown)), c.tree);
  }
}

TEST(TreeShape, EveryKindButSoftBreakIsProduced) {
  auto doc = parse(
      "# h\n\n> q\n\n- a\n\n1. b\n\n---\n\n<div>\n</div>\n\n    code\n\n|a|\n|-|\n|b|\n\n"
      "*e* **s** ~~d~~ [l](u) ![i](p) `c` x\ny <br>\n");
  // Indexed by the kind's number, so the size relies on HtmlInline being the last enumerator; a
  // kind declared after it needs this bound moved.
  std::vector<bool> seen(size_t(NodeKind::HtmlInline) + 1);
  // Plain pointers suffice because doc owns the nodes until the test ends. Children are visited
  // last first, which is harmless as only presence is recorded.
  std::vector<const MarkdownNode*> stack{doc.get()};
  while (!stack.empty()) {
    const MarkdownNode* n = stack.back();
    stack.pop_back();
    seen[size_t(n->kind)] = true;
    for (const MarkdownNode* c : n->children) stack.push_back(c);
  }
  for (size_t k = 0; k < seen.size(); ++k) {
    // Left out here because its absence is asserted after the loop.
    if (NodeKind(k) == NodeKind::SoftBreak) continue;
    EXPECT_TRUE(seen[k]) << nodeKindName(NodeKind(k));
  }
  EXPECT_FALSE(seen[size_t(NodeKind::SoftBreak)]);
}

// Texts are views into the tree's own copy of the source, or into copies the tree keeps where
// a text is pieced together (quote markers and indentation cut out, a break added at the end of
// an item, a decoded address); the tree must stay whole once the caller's text is gone and
// after the tree itself has moved.
TEST(TreeShape, TextsOutliveTheSourceAndTheMove) {
  // In the quoted code, one of the five spaces after the marker belongs to the marker and four are
  // code indentation, leaving "c" and "d" on lines that are not adjacent in the source.
  const Case cases[] = {
      {"plain paragraph and code", "a\nb\n\n```\nx\n y\n```\n",
       "document\n  paragraph\n    text \"a\"\n    hard_break\n    text \"b\"\n"
       "  code_block \"x\\n y\\n\"\n"},
      {"quoted lines lose their markers", "> a\n> b\n>\n>     c\n>     d\n",
       "document\n  block_quote\n    paragraph\n      text \"a\"\n      hard_break\n"
       "      text \"b\"\n    code_block \"c\\nd\\n\"\n"},
      {"indented code keeps its blank lines", "    a\n\n\n    b\n",
       "document\n  code_block \"a\\n\\n\\nb\\n\"\n"},
      {"decoded destination and title of a reference", "[x][r]\n\n[r]: /a\\_b&amp;c \"T\"\n",
       "document\n  paragraph\n    link \"/a_b&c\" title=\"T\"\n      text \"x\"\n"},
      {"line ends in any convention", "a\r\nb\rc\n",
       "document\n  paragraph\n    text \"a\"\n    hard_break\n    text \"b\"\n"
       "    hard_break\n    text \"c\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the block so that the tree outlives both the source and the object it is
    // moved from.
    std::optional<MarkdownTree> kept;
    {
      std::string source = c.markdown;
      MarkdownTree tree = parse(source);
      // A view still pointing into this string would now show '#' instead of happening to read the
      // old letters.
      source.assign(source.size(), '#');  // the caller's text changes and goes
      kept.emplace(std::move(tree));
    }
    EXPECT_EQ(dumpTree(**kept), c.tree);
  }
}

}  // namespace
}  // namespace tavrin::markdown
