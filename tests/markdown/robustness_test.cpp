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
    for (const auto& c : node->children) stack.emplace_back(c.get(), depth + 1);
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
      {"quotes on many lines", [] {
         std::string s;
         for (int i = 1; i < 200; ++i) s += repeat(">", i) + " a\n";
         return s;
       }(), "a"},
      {"list levels", [] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += repeat("  ", i) + "- a\n";
         return s;
       }(), "a"},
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
  }
}

TEST(Robustness, DeepTreesAreFreedWithoutRecursion) {
  // Built by hand past any cap the parser keeps.
  auto root = std::make_unique<MarkdownNode>(NodeKind::Document);
  MarkdownNode* node = root.get();
  for (int i = 0; i < 200000; ++i) node = node->append(NodeKind::BlockQuote);
  EXPECT_FALSE(renderHtml(*root).empty());
  root.reset();
}

TEST(Robustness, UnclosedConstructsKeepTheirText) {
  // Pairs of backticks left over become quotes, as in LaTeX.
  EXPECT_EQ(renderHtml(*parse("x " + repeat("`", 10) + "a")),
            "<p>x &ldquo;&rdquo;&ldquo;&rdquo;&ldquo;a</p>\n");
  EXPECT_EQ(renderHtml(*parse("[a](b \"c")), "<p>[a](b &ldquo;c</p>\n");
  EXPECT_EQ(renderHtml(*parse("x <!-- a")), "<p>x &lt;!&ndash; a</p>\n");
}

}  // namespace
}  // namespace tavrin::markdown
