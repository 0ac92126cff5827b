#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown/markdown.h"

namespace tavrin::markdown {
namespace {

std::vector<size_t> startLines(std::string_view text) {
  std::vector<size_t> lines;
  forEachBlock(text, [&](const MarkdownNode&, size_t line) { lines.push_back(line); });
  return lines;
}

// The line each top-level block starts on: where the preview and the editor meet when scrolled.
// Blocks that become something else on a later line (a table under its header, a heading over its
// underline, terms before their definition) start where their first line is.
TEST(BlockLines, EachTopLevelBlockStartsOnItsFirstLine) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<size_t> lines;
  } cases[] = {
      {"paragraphs and headings", "# Title\n\nOne\ntwo\n\n## Next\ntext\n", {0, 2, 5, 6}},
      {"table under its header", "intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nafter\n", {0, 2, 6}},
      {"setext heading of one line", "Title\n=====\n\npara\n", {0, 3}},
      {"setext heading under a paragraph", "first\nsecond\nTitle\n-----\nnext\n", {0, 2, 4}},
      {"fenced code with blank lines", "```\na\n\nb\n```\n\ntext\n", {0, 6}},
      {"list with a nested list", "- a\n  - b\n- c\n\n> quote\n> more\n", {0, 4}},
      {"definition list", "para\n\nTerm\n: definition\n\nnext\n", {0, 2, 5}},
      {"html block", "<div>\n<p>x</p>\n</div>\n\ntext\n", {0, 4}},
      {"reference definitions make no block", "[a]: /x\n\n[a]\n", {2}},
      {"CR LF and lone CR end lines", "one\r\n\r\ntwo\r\rthree\n", {0, 2, 4}},
      {"byte-order mark", "\xEF\xBB\xBF# A\n\nb\n", {0, 2}},
      {"thematic break", "a\n\n---\n\nb\n", {0, 2, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(startLines(c.text), c.lines) << c.name;
}

// The renders list their blocks' spans only while a recorder lives; the spans end where each
// block's markup ends, and the output is the same with and without one.
TEST(BlockLines, RecorderListsWhereEachBlocksMarkupEnds) {
  const std::string text = "# A\n\npara *x*\n\n| a |\n|---|\n| 1 |\n";
  const std::string plain = markdownToHtml(text);
  BlockSpanRecorder outer;
  std::string recorded;
  {
    BlockSpanRecorder inner;
    recorded = markdownToHtml(text);
    ASSERT_EQ(inner.spans.size(), 3u);
    EXPECT_EQ(inner.outputSize, recorded.size());
    EXPECT_EQ(inner.spans.back().htmlEnd, recorded.size());
    EXPECT_EQ(recorded.substr(0, inner.spans[0].htmlEnd), "<h1>A</h1>\n");
    EXPECT_EQ((std::vector<size_t>{inner.spans[0].line, inner.spans[1].line, inner.spans[2].line}),
              (std::vector<size_t>{0, 2, 4}));
  }
  EXPECT_EQ(recorded, plain);
  EXPECT_TRUE(outer.spans.empty());  // the inner recorder took that render
  EXPECT_EQ(BlockSpanRecorder::active(), &outer);
  markdownToStyledHtml("text\n", InlineStyles{});
  EXPECT_EQ(outer.spans.size(), 1u);
}

TEST(BlockLines, RepairedOutputListsNoSpans) {
  BlockSpanRecorder recorder;
  std::string html = markdownToHtml("bad \xFF byte\n\nnext\n");
  EXPECT_NE(html.find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_TRUE(recorder.spans.empty());
}

}  // namespace
}  // namespace tavrin::markdown
