// Coloured code on the print page: on only when asked, escaped, and plain where it cannot apply.
#include <gtest/gtest.h>

#include <string>

#include "html/print_html.h"

namespace tavrin::convert {
namespace {

// A failed conversion becomes an empty page, so the searches for expected text fail instead of the
// helper.
std::string page(std::string_view markdown, bool colour, std::string_view style = "default") {
  DocumentOptions options;
  options.highlightCode = colour;
  auto html = MarkdownToPrintHTML(markdown, style, options);
  return html.value_or("");
}

// Joins the pieces in the order they arrive, so that the streamed page can be compared byte for
// byte with the one page() returns.
std::string streamed(std::string_view markdown, bool colour) {
  DocumentOptions options;
  options.highlightCode = colour;
  std::string out;
  streamPrintHTML(
      markdown, "default",
      [&](std::string_view piece) {
        out += piece;
        return true;
      },
      options);
  return out;
}

TEST(ColouredCode, AKnownLanguageIsColouredAndItsTextEscaped) {
  // The code holds <, &, quotes and a comment with </code>, which would close the element early if
  // it were copied unescaped.
  const std::string html = page("```cpp\nif (a < b) return \"<x>&\"; // </code>\n```\n", true);
  EXPECT_NE(html.find("<pre><code class=\"language-cpp\"><span class=\"tk-k\">if</span>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<span class=\"tk-s\">&quot;&lt;x&gt;&amp;&quot;</span>"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"tk-c\">// &lt;/code&gt;</span>"), std::string::npos);
  EXPECT_NE(html.find(".tk-k{"), std::string::npos);
  // Streaming must give the same bytes with colours on as well.
  EXPECT_EQ(html, streamed("```cpp\nif (a < b) return \"<x>&\"; // </code>\n```\n", true));
}

TEST(ColouredCode, PagesWithoutColourOrWithoutAKnownLanguageKeepTheirBytes) {
  // Beside the cpp block these are cases with nothing to colour: an unknown language, a block with
  // no language, an indented block and a code span.
  const std::string documents[] = {
      "```cpp\nint x = 1;\n```\n",   "```no-such-language\nint x = 1;\n```\n",
      "```\nint x = 1;\n```\n",      "    int x = 1;\n",
      "Text with `int x` inline.\n",
  };
  for (const std::string& markdown : documents) {
    const std::string plain = page(markdown, false);
    EXPECT_EQ(plain, streamed(markdown, false));
    EXPECT_EQ(plain.find("tk-"), std::string::npos);
    // The cpp block is compared with the option off and then left out, because turning the option
    // on changes its body.
    if (markdown.starts_with("```cpp")) continue;
    // Only the added colour rules differ: the body is as without the option.
    std::string coloured = page(markdown, true);
    const size_t rules = coloured.find("\n.tk-k{");
    ASSERT_NE(rules, std::string::npos);
    // Cuts from the line break before the rules up to and including the one that ends them. This
    // expects all colour rules on a single line; split over several, the rest would stay and the
    // comparison would fail.
    coloured.erase(rules, coloured.find('\n', rules + 1) + 1 - rules);
    EXPECT_EQ(coloured, plain) << markdown;
  }
}

TEST(ColouredCode, LightCodeGetsTheDarkerPalette) {
  // The text holds no code at all: the rules on the page follow the option and the style, not the
  // content.
  const std::string dark = page("x\n", true, "default");
  const std::string light = page("x\n", true, "github");
  EXPECT_NE(dark.find(".tk-k{color:#c4b5fd}"), std::string::npos);
  EXPECT_NE(light.find(".tk-k{color:#6d28d9}"), std::string::npos);
}

TEST(ColouredCode, AHugeBlockStaysPlain) {
  std::string markdown = "```cpp\n";
  // 200000 lines of 11 bytes make 2.2 million bytes, while each line stays short.
  for (int i = 0; i < 200000; ++i) markdown += "int x = 1;\n";
  markdown += "```\n";
  const std::string html = page(markdown, true);
  // The search is for the opening span and not for "tk-" alone, since the stylesheet keeps its
  // colour rules even when no block uses them.
  EXPECT_EQ(html.find("<span class=\"tk-"), std::string::npos);
  EXPECT_NE(html.find("int x = 1;\nint x = 1;"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::convert
