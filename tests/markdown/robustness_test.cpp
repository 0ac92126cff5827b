// Hostile shapes of input: deep nesting must neither overflow the stack nor build a tree deeper
// than the nesting cap; the rest of the text is kept as text.
#include <gtest/gtest.h>

#include "markdown/markdown.h"

namespace tavrin::markdown {
namespace {

size_t treeDepth(const MarkdownNode& root) {
  size_t deepest = 0;
  std::vector<std::pair<const MarkdownNode*, size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    for (const MarkdownNode* c : node->children) stack.emplace_back(c, depth + 1);
  }
  return deepest;
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Robustness, DeepNestingIsCappedAndKeptAsText) {
  struct Case {
    const char* name;
    std::string markdown;
    const char* kept;  // text at the innermost level that must survive
  };
  const Case cases[] = {
      {"quotes on one line", repeat(">", 100000) + " end\n", "end"},
      {"quotes on many lines",
       [] {
         std::string s;
         for (int i = 1; i < 200; ++i) s += repeat(">", i) + " a\n";
         return s;
       }(),
       "a"},
      {"list levels",
       [] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += repeat("  ", i) + "- a\n";
         return s;
       }(),
       "a"},
      {"list markers on one line", repeat("- ", 50000) + "x\n", "x"},
      {"open brackets", repeat("[", 100000) + "a", "a"},
      {"nested links", repeat("[", 50000) + "a" + repeat("](u)", 50000), "a"},
      {"nested emphasis", repeat("*_", 50000) + "a" + repeat("_*", 50000), "a"},
      {"links after many open brackets", repeat("[", 50000) + repeat("[a](u) <b> http://c ", 20000),
       "http://c"},
      {"nested strike-through", repeat("~~a ", 50000) + "b" + repeat(" c~~", 50000), "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = parse(c.markdown);
    EXPECT_LE(treeDepth(*doc), size_t(4 * kMaxNesting));
    std::string html = renderHtml(*doc);
    EXPECT_FALSE(html.empty());
    EXPECT_NE(html.find(c.kept), std::string::npos);
    EXPECT_EQ(markdownToHtml(c.markdown), html);
  }
}

TEST(Robustness, DeepTreesAreFreedWithoutRecursion) {
  // Built by hand past any cap the parser keeps.
  auto tree = std::make_unique<MarkdownTree>();
  MarkdownNode* node = tree->get();
  for (int i = 0; i < 200000; ++i) node = tree->append(*node, NodeKind::BlockQuote);
  EXPECT_FALSE(renderHtml(**tree).empty());
  tree.reset();
}

TEST(Robustness, UnclosedConstructsKeepTheirText) {
  // Pairs of backticks left over become quotes, as in LaTeX.
  EXPECT_EQ(renderHtml(*parse("x " + repeat("`", 10) + "a")),
            "<p>x &ldquo;&rdquo;&ldquo;&rdquo;&ldquo;a</p>\n");
  EXPECT_EQ(renderHtml(*parse("[a](b \"c")), "<p>[a](b &ldquo;c</p>\n");
  EXPECT_EQ(renderHtml(*parse("x <!-- a")), "<p>x &lt;!&ndash; a</p>\n");
}

TEST(HostileInput, ByteOrderMarkAtTheStartIsDropped) {
  EXPECT_EQ(renderHtml(*parse("\xEF\xBB\xBF# Title\n")), "<h1>Title</h1>\n");
  // Anywhere else it is a character of the text.
  EXPECT_EQ(renderHtml(*parse("a \xEF\xBB\xBF\n")), "<p>a \xEF\xBB\xBF</p>\n");
}

TEST(HostileInput, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* name;
    std::string markdown;
    std::string html;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"stray continuation byte",
       "a\x80"
       "b",
       "<p>a" + r + "b</p>\n"},
      {"sequence cut short", "a\xE2\x82 b", "<p>a" + r + " b</p>\n"},
      {"sequence cut by the end", "a\xF0\x9F\x98", "<p>a" + r + "</p>\n"},
      {"overlong form", "\xC0\xAF", "<p>" + r + r + "</p>\n"},
      {"surrogate", "\xED\xA0\x80", "<p>" + r + r + r + "</p>\n"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "<p>" + r + r + r + r + "</p>\n"},
      {"inside code", "`\xFF`", "<p><code>" + r + "</code></p>\n"},
      {"inside raw html", "<b title=\"\xFE\">", "<p><b title=\"" + r + "\"></p>\n"},
      {"valid text stays", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "<p>\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</p>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(renderHtml(*parse(c.markdown)), c.html);
  }
}

size_t countKind(const MarkdownNode& root, NodeKind kind) {
  size_t n = 0;
  std::vector<const MarkdownNode*> stack{&root};
  while (!stack.empty()) {
    const MarkdownNode* node = stack.back();
    stack.pop_back();
    n += node->kind == kind;
    for (const MarkdownNode* c : node->children) stack.push_back(c);
  }
  return n;
}

TEST(HostileInput, TablePaddingIsCappedPerDocument) {
  // A 1,000-column header over 10,000 one-cell rows would ask for ten million empty cells.
  std::string markdown = "|" + repeat("h|", 1000) + "\n|" + repeat("-|", 1000) + "\n";
  markdown += repeat("|a|\n", 10000);
  auto doc = parse(markdown);
  ASSERT_EQ(doc->children.size(), 1u);
  const MarkdownNode& table = *doc->children.front();
  ASSERT_EQ(table.children.size(), 2u);
  const MarkdownNode& body = *table.children.back();
  ASSERT_EQ(body.children.size(), 10000u);
  EXPECT_EQ(body.children.front()->children.size(), 1000u);  // padded while the cap lasts
  EXPECT_EQ(body.children.back()->children.size(), 1u);      // then kept as written
  EXPECT_LE(countKind(*doc, NodeKind::TableCell), 1000 + 10000 + kMaxPaddedTableCells);

  // Ordinary tables are padded as before.
  EXPECT_EQ(renderHtml(*parse("|a|b|\n|-|-|\n|c|\n")),
            "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n\n<tbody>\n"
            "<tr>\n<td>c</td>\n<td></td>\n</tr>\n</tbody>\n</table>\n");
}

TEST(HostileInput, ReferenceExpansionIsCapped) {
  // One 16 KB destination used 32,000 times would copy 512 MB into the document.
  std::string markdown = "[r]: http://example.com/" + repeat("x", 16000) + "\n\n";
  markdown += repeat("[r], ", 32000) + "\n";
  std::string html = renderHtml(*parse(markdown));
  EXPECT_LT(html.size(), 4 * markdown.size());
  EXPECT_TRUE(html.starts_with("<p><a href=\"http://example.com/xxx"));
  EXPECT_NE(html.find("[r]"), std::string::npos);  // past the cap a reference stays text

  // The budget is spent in document order, by the whole tree and by the block-at-a-time HTML
  // alike: the first use of a 60 KB destination fits the 100 KB floor, the second does not.
  std::string twice =
      "[r]: http://example.com/" + repeat("x", 60000) + "\n\nfirst [r]\n\n> second [r]\n";
  std::string whole = renderHtml(*parse(twice));
  EXPECT_EQ(markdownToHtml(twice), whole);
  EXPECT_TRUE(whole.starts_with("<p>first <a href=\"http://example.com/xxx"))
      << whole.substr(0, 40);
  EXPECT_NE(whole.find("<p>second [r]</p>"), std::string::npos);

  // An ordinary document uses its references as often as it likes.
  std::string ordinary = "[r]: http://example.com/some/page\n\n" + repeat("[r], ", 2000) + "\n";
  EXPECT_EQ(countKind(*parse(ordinary), NodeKind::Link), 2000u);
}

}  // namespace
}  // namespace tavrin::markdown
