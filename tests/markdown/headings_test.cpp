// Heading identifiers for a contents list: what the text gives, and how clashes are settled.
#include "markdown/headings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown/markdown.h"

namespace tavrin::markdown {
namespace {

std::vector<std::string> ids(const std::string& text) {
  std::vector<std::string> out;
  for (const HeadingEntry& heading : collectHeadings(text)) out.push_back(heading.id);
  return out;
}

TEST(HeadingIds, SlugsAreUniqueAndMatchTheRenderedPage) {
  struct Case {
    const char* name;
    const char* markdown;
    std::vector<std::string> want;
  } cases[] = {
      {"markup and punctuation go", "# *Hello*, `World`!\n", {"hello-world"}},
      {"letters beyond ASCII stay as written", "# Überblick\n", {"Überblick"}},
      {"nothing left is a section", "# ***\n\n# !!\n", {"section", "section-1"}},
      {"a number taken by a heading is skipped", "# a\n\n# a-1\n\n# a\n", {"a", "a-1", "a-2"}},
      {"an explicit id is kept and reserved", "# Own {#x}\n\n# x\n", {"x", "x-1"}},
      {"entities are decoded", "# Fish &amp; chips\n", {"fish--chips"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(c.markdown), c.want) << c.name;
    // The rendered page names each heading by the id the contents list links to.
    std::string page;
    HtmlOptions options;
    options.headingIds = true;
    markdownToHtml(
        c.markdown,
        [&page](std::string_view piece) {
          page += piece;
          return true;
        },
        options);
    for (const std::string& id : c.want)
      EXPECT_NE(page.find(" id=\"" + id + "\""), std::string::npos) << c.name << ": " << page;
  }
}

// Many equal headings cost one try each, and all stay distinct.
TEST(HeadingIds, ManyEqualHeadingsStayDistinct) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "# Same\n\n";
  std::vector<std::string> got = ids(text);
  ASSERT_EQ(got.size(), 5000u);
  EXPECT_EQ(got.front(), "same");
  EXPECT_EQ(got.back(), "same-4999");
}

}  // namespace
}  // namespace tavrin::markdown
