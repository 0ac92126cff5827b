/*
 * Checks the HTML fragment made from Markdown for previews and pasting, where styles sit on the
 * tags themselves. The first tests give HTML straight to addHTMLStyling; the later ones start from
 * Markdown and look for the same styled tags in the result. The preview and MarkdownToDocx are
 * compared with what ConvertToHTML gives for the same text, so the three must stay in step. The
 * last test turns colouring on and checks that text without coloured code keeps its bytes.
 */
#include "html/html_fragment.h"

#include <gtest/gtest.h>

namespace tavrin::convert {
namespace {

// These five constants are the exact opening tags after styling. A change to a style in the code
// has to be made here too, as the tests compare whole strings.
const std::string kTable =
    R"(<table style="border-collapse: collapse; width: 100%; margin: 1em 0;">)";
const std::string kTh =
    R"(<th style="border: 1px solid #ddd; padding: 12px; text-align: left; background-color: #f2f2f2; font-weight: bold;">)";
const std::string kTd = R"(<td style="border: 1px solid #ddd; padding: 12px; text-align: left;">)";
const std::string kPre =
    R"(<pre style="background-color: #f9f2f4; padding: 15px; border-radius: 5px; overflow-x: auto;">)";
const std::string kCode =
    R"(<code style="background-color: #f9f2f4; padding: 2px 5px; border-radius: 4px; font-family: 'Monaco', monospace;">)";

// Converts without colours. A failure is recorded by EXPECT and gives an empty text, because
// ASSERT cannot be used in a function that returns a value.
std::string html(std::string_view markdown) {
  auto r = ConvertToHTML(markdown);
  EXPECT_TRUE(r.has_value());
  return r ? *r : "";
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(AddHTMLStyling, StylesBareTagsOnlyAndUnstylesCodeInsideBlocks) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // A tag is styled when it is bare, so <th align="center"> stays as it is. A <code> directly
  // after <pre> stays unstyled, since the block already has the box; a line break or a letter
  // between them makes it a span with its own style. The last cases give in text that carries the
  // styles already: a styled <code> right after a <pre> loses its style, and one with text before
  // it keeps it.
  const Case cases[] = {
      {"empty", "", ""},
      {"table cells",
       "<table><tr><th>a</th><th align=\"center\">b</th></tr><tr><td>1</td><td "
       "align=\"right\">2</td></tr></table>",
       kTable + "<tr>" + kTh + "a</th><th align=\"center\">b</th></tr><tr>" + kTd +
           "1</td><td align=\"right\">2</td></tr></table>"},
      {"code block", "<pre><code>x\n</code></pre>", kPre + "<code>x\n</code></pre>"},
      {"code block with class", "<pre><code class=\"language-json\">{}\n</code></pre>",
       kPre + "<code class=\"language-json\">{}\n</code></pre>"},
      {"code span", "<p><code>x</code> and <code>y</code></p>",
       "<p>" + kCode + "x</code> and " + kCode + "y</code></p>"},
      {"span in a cell", "<td><code>x</code></td>", kTd + kCode + "x</code></td>"},
      {"pre and code apart keep both styles", "<pre>\n<code>x</code></pre>",
       kPre + "\n" + kCode + "x</code></pre>"},
      {"escaped tags are text", "<p>&lt;table&gt; &lt;code&gt;</p>",
       "<p>&lt;table&gt; &lt;code&gt;</p>"},
      {"tags with attributes stay", "<table class=\"x\"><pre class=\"y\">",
       "<table class=\"x\"><pre class=\"y\">"},
      {"text around the tags", "a<td>b<td>", "a" + kTd + "b" + kTd},
      {"a document's own styled pre before code", kPre + "<code>x", kPre + "<code>x"},
      {"a document's own styled code after a pre", "<pre>" + kCode + "x", kPre + "<code>x"},
      {"a styled pre with text after it", "<pre>x<code>y", kPre + "x" + kCode + "y"},
  };
  for (const Case& c : cases) EXPECT_EQ(addHTMLStyling(c.input), c.expected) << c.name;
}

// Tags are looked for many bytes at a time; one may start anywhere in such a group.
TEST(AddHTMLStyling, TagsAnywhereInALongText) {
  for (size_t pos = 0; pos <= 40; ++pos) {
    // The two fillers add up to 40, so <td> moves from byte 0 to 40 while <pre> stays at 44. The
    // last <code> moves the other way, from byte 109 down to 69, so its start also varies within a
    // group.
    std::string text(pos, 'x'), gap(40 - pos, 'y');
    EXPECT_EQ(addHTMLStyling(text + "<td>" + gap + "<pre><code>z</code></pre>" + gap + "<code>"),
              text + kTd + gap + kPre + "<code>z</code></pre>" + gap + kCode)
        << pos;
  }
}

TEST(GetDocxPreviewHTML, EmptyTextGivesTheWrapperAlone) {
  auto preview = GetDocxPreviewHTML("");
  ASSERT_TRUE(preview.has_value());
  // The tabs and line breaks of the wrapper remain when there is no text to put between them.
  EXPECT_EQ(*preview,
            "\n\t<div class=\"docx-preview\">\n\t\t<div "
            "class=\"docx-page\">\n\t\t\t\n\t\t</div>\n\t</div>\n\t");
}

TEST(GetDocxPreviewHTML, WrapsTheStyledFragment) {
  const char* text = "Some `code` here.\n";
  auto preview = GetDocxPreviewHTML(text);
  ASSERT_TRUE(preview.has_value());
  // The fragment is inserted as it is, without new indentation; extra spaces inside a <pre> would
  // show up in the code.
  EXPECT_EQ(*preview, "\n\t<div class=\"docx-preview\">\n\t\t<div class=\"docx-page\">\n\t\t\t" +
                          html(text) + "\n\t\t</div>\n\t</div>\n\t");
  EXPECT_TRUE(contains(*preview, kCode + "code</code>"));
}

TEST(ConvertToHTML, LineEndsOfAnyKindRenderAlike) {
  // The same document three times, with a fenced block in it, so that line ends inside code are
  // covered as well as those between paragraphs.
  std::string lf = "# Title\n\nline one\nline two\n\n```\ncode\n```\n";
  std::string crlf = "# Title\r\n\r\nline one\r\nline two\r\n\r\n```\r\ncode\r\n```\r\n";
  std::string cr = "# Title\r\rline one\rline two\r\r```\rcode\r```\r";
  EXPECT_EQ(html(crlf), html(lf));
  EXPECT_EQ(html(cr), html(lf));
  // A single line break inside a paragraph is kept as a visible break.
  EXPECT_TRUE(contains(html(lf), "line one<br />"));
}

TEST(ConvertToHTML, StylesTablesButNotAlignedCells) {
  // The :-: centres the middle column, which gives its cells an align attribute and so no style.
  // The code span inside such a cell is still a bare tag and gets its own.
  std::string out = html("| a | b | c |\n|---|:-:|---|\n| 1 | `x` | 3 |\n");
  EXPECT_TRUE(contains(out, kTable)) << out;
  EXPECT_TRUE(contains(out, kTh + "a</th>")) << out;
  EXPECT_TRUE(contains(out, "<th align=\"center\">b</th>")) << out;
  EXPECT_TRUE(contains(out, "<td align=\"center\">" + kCode + "x</code></td>")) << out;
  EXPECT_TRUE(contains(out, kTd + "3</td>")) << out;
}

TEST(ConvertToHTML, CodeBlocksGetTheBoxAndSpansKeepTheirStyle) {
  std::string json = html("```json\n{\"a\": 1}\n```\n");
  EXPECT_TRUE(contains(json, kPre + "<code class=\"language-json\">")) << json;
  std::string plain = html("```\nx <y>\n```\n");
  EXPECT_TRUE(contains(plain, kPre + "<code>x &lt;y&gt;\n</code></pre>")) << plain;
  // An indented block has no language, yet it gets the same box as a fenced one.
  std::string indented = html("    indented\n");
  EXPECT_TRUE(contains(indented, kPre + "<code>indented\n</code></pre>")) << indented;
}

TEST(ConvertToHTML, RawHtmlTablesAreStyledToo) {
  // Styling runs on the finished HTML, so tags that the author wrote by hand are treated like
  // those made from Markdown.
  std::string out = html("<table>\n<tr><td>raw</td></tr>\n</table>\n");
  EXPECT_TRUE(contains(out, kTable)) << out;
  EXPECT_TRUE(contains(out, kTd + "raw</td>")) << out;
}

TEST(ConvertToHTML, SmartPunctuationFractionsAndHeadingIds) {
  // Straight quotes, two hyphens, 1/2 and three dots each become typographic characters. A heading
  // gets an id when the text gives one in braces; "Plain" has none and gets none.
  std::string out = html("He said \"hello\" -- 1/2 of it...\n\n# Intro {#intro}\n\n## Plain\n");
  EXPECT_TRUE(contains(out, "&ldquo;hello&rdquo;")) << out;
  EXPECT_TRUE(contains(out, "&ndash;")) << out;
  EXPECT_TRUE(contains(out, "<sup>1</sup>&frasl;<sub>2</sub>")) << out;
  EXPECT_TRUE(contains(out, "&hellip;")) << out;
  EXPECT_TRUE(contains(out, "<h1 id=\"intro\">Intro</h1>")) << out;
  EXPECT_TRUE(contains(out, "<h2>Plain</h2>")) << out;
}

TEST(MarkdownToDocx, GivesTheStyledFragment) {
  const char* text = "| a |\n|---|\n| b |\n";
  auto copy = MarkdownToDocx(text);
  ASSERT_TRUE(copy.has_value());
  // For Markdown without coloured code this is the same fragment as ConvertToHTML's, byte for
  // byte.
  EXPECT_EQ(*copy, html(text));
}

// Pasted HTML keeps no classes or stylesheet: with colouring on, each token's colour is inline.
// Off, or for a language without colours, the fragment is the plain one.
TEST(ConvertToHTML, ColouredCodeCarriesItsColoursInline) {
  // The word def stands in a code span, in a Python block and in a block of an unknown language,
  // so the parts below show that the Python one alone is coloured.
  const std::string text =
      "Some `def` text.\n\n```python\ndef greet(name):\n    # say <hi>\n    return \"hi\"\n```\n\n"
      "```nosuchlanguage\ndef x\n```\n";
  auto coloured = ConvertToHTML(text, true);
  ASSERT_TRUE(coloured.has_value());
  // The bare literals are wrapped in std::string because all items of such a braced list must have
  // one type.
  for (const std::string& part : {
           kPre + "<code class=\"language-python\"><span style=\"color:#6d28d9\">def</span> ",
           std::string("<span style=\"color:#64748b;font-style:italic\"># say &lt;hi&gt;</span>"),
           std::string("<span style=\"color:#15803d\">&quot;hi&quot;</span>"),
           "Some " + kCode + "def</code> text.",
           kPre + "<code class=\"language-nosuchlanguage\">def x\n</code></pre>",
       }) {
    EXPECT_TRUE(contains(*coloured, part)) << part << "\nin\n" << *coloured;
  }
  EXPECT_FALSE(contains(*coloured, "class=\"tk-")) << *coloured;

  const std::string plain = html(text);
  // No span of any kind may appear, so colouring leaves no trace when it is off.
  EXPECT_FALSE(contains(plain, "<span")) << plain;
  EXPECT_EQ(*ConvertToHTML(text, false), plain);
  // Only the coloured block differs: the rest of the fragment is byte for byte the plain one.
  const std::string unknown = "```nosuchlanguage\ndef x\n```\n";
  // With no language it can colour, turning the option on changes nothing.
  EXPECT_EQ(*ConvertToHTML(unknown, true), html(unknown));
  auto preview = GetDocxPreviewHTML(text, true);
  ASSERT_TRUE(preview.has_value());
  // The preview holds the whole coloured fragment, so the option reaches the conversion inside it.
  EXPECT_TRUE(contains(*preview, *coloured));
  // Leaving the argument out means the same as passing false.
  EXPECT_EQ(*GetDocxPreviewHTML(text, false), *GetDocxPreviewHTML(text));
}

}  // namespace
}  // namespace tavrin::convert
