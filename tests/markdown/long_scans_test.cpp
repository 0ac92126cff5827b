// Shapes whose openers have no closer, or whose link texts nest deep: each opener must be
// answered without scanning the rest of the text again, and the answer must be the same as for
// a short text. (Their speed is measured in bench/markdown_bench.cpp; here only the output.)
#include <gtest/gtest.h>

#include "markdown/markdown.h"

namespace tavrin::markdown {
namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

size_t count(std::string_view haystack, std::string_view needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

TEST(LongScans, NestedBracketsKeepTheirText) {
  struct Case {
    const char* name;
    std::string markdown;
    std::string html;
  };
  const size_t n = 3001;
  const Case cases[] = {
      {"brackets", repeat("[", n) + "a" + repeat("]", n),
       "<p>" + repeat("[", n) + "a" + repeat("]", n) + "</p>\n"},
      {"images", repeat("![", n) + "a" + repeat("]", n),
       "<p>" + repeat("![", n) + "a" + repeat("]", n) + "</p>\n"},
      {"brackets around a defined label", "[a]: /u\n\n" + repeat("[", n) + "a" + repeat("]", n),
       "<p>" + repeat("[", n - 1) + "<a href=\"/u\">a</a>" + repeat("]", n - 1) + "</p>\n"},
      {"defined label at every level", "[x]: /u\n\n" + repeat("[x", n) + repeat("]", n),
       "<p>" + repeat("[x", n - 1) + "<a href=\"/u\">x</a>" + repeat("]", n - 1) + "</p>\n"},
      {"emphasis in brackets", repeat("[*", 5) + "a" + repeat("*]", 5),
       "<p>[<em>[</em>[<em>[</em>[<em>a</em>]<em>]</em>]<em>]</em>]</p>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(renderHtml(*parse(c.markdown)), c.html);
    EXPECT_EQ(markdownToHtml(c.markdown), c.html);
  }
}

TEST(LongScans, BacktickRunsWithoutClosers) {
  const size_t n = 3001;
  // No later run at all: every tail of the run stays text.
  std::string html = renderHtml(*parse(repeat("`", n) + " a"));
  EXPECT_EQ(count(html, "<code>"), 0u);
  EXPECT_TRUE(html.ends_with(" a</p>\n"));

  // Only single backticks later: the run's last backtick opens the first span, however long
  // the run, and the singles after it pair up.
  html = renderHtml(*parse(repeat("`", n) + repeat(" a`", n)));
  EXPECT_EQ(count(html, "<code>a</code>"), (n + 1) / 2);
  EXPECT_EQ(count(html.substr(0, html.find("<code>")), "`") + 2 * count(html, "quo;"), n - 1);

  // A closer beyond many shorter runs, and one cut off by the end of an emphasis.
  EXPECT_EQ(renderHtml(*parse("```a" + repeat(" `` ` ", 100) + "```")),
            "<p><code>a" + repeat(" `` ` ", 100).substr(0, 600 - 1) + "</code></p>\n");
  EXPECT_EQ(renderHtml(*parse("*``a* ``")), "<p><em>&ldquo;a</em> &ldquo;</p>\n");
}

TEST(LongScans, LongLinkTextsNameTheirDefinitions) {
  // Long texts are told apart from the defined labels by a hash before they are copied; it must
  // read them as the lookup does: letters in any case, a line end as a space.
  const std::string words = "a long label " + repeat("word ", 20);
  std::string upperWords = words;
  for (char& c : upperWords) c = char(std::toupper(static_cast<unsigned char>(c)));
  const std::string label = words + "\xC3\xA9nd";  // "...énd"
  struct Case {
    const char* name;
    std::string text;
    bool links;
  };
  const Case cases[] = {
      {"as defined", label, true},
      {"upper case, accented capital", upperWords + "\xC3\x89ND", true},
      {"a line end for a space", "a long\nlabel " + label.substr(13), true},
      {"a line end after a space", "a long \nlabel " + label.substr(13), true},
      {"two spaces for one", "a long  label " + label.substr(13), false},
      {"one letter off", label.substr(0, label.size() - 1) + "e", false},
      {"one letter short", label.substr(1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string markdown = "[" + label + "]: /u\n\n[" + c.text + "]; [[" + c.text + "]]\n";
    EXPECT_EQ(count(renderHtml(*parse(markdown)), "href=\"/u\""), c.links ? 2u : 0u);
  }
}

}  // namespace
}  // namespace tavrin::markdown
