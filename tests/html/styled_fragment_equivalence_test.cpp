// The styled fragment is written while the tree is walked; its definition is textual: the
// rendered fragment with six replacements applied in order. Both must agree on every input,
// including raw HTML that writes the same tags, or already styled ones, beside rendered ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "html/html_fragment.h"
#include "markdown/markdown.h"

namespace tavrin::convert {
namespace {

// This text is both what the fourth replacement inserts and part of what the sixth searches for,
// so it must match the converter's output to the byte.
const std::string kPre =
    R"(<pre style="background-color: #f9f2f4; padding: 15px; border-radius: 5px; overflow-x: auto;">)";
const std::string kCode =
    R"(<code style="background-color: #f9f2f4; padding: 2px 5px; border-radius: 4px; font-family: 'Monaco', monospace;">)";

// One pass from left to right that never searches the inserted text again. `from` must not be
// empty, because an empty match would not move `copied` forward and the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, copied)) {
    out.append(text, copied, at - copied);
    out += to;
    copied = at + from.size();
  }
  // Adds what follows the last match, or the whole text when there was none.
  out.append(text, copied);
  text = std::move(out);
}

// The rendered fragment restyled by the six textual replacements, in their order.
std::string textuallyStyled(std::string_view markdown) {
  std::string html = markdown::markdownToHtml(markdown);
  replaceAll(html, "<table>",
             R"(<table style="border-collapse: collapse; width: 100%; margin: 1em 0;">)");
  replaceAll(
      html, "<th>",
      R"(<th style="border: 1px solid #ddd; padding: 12px; text-align: left; background-color: #f2f2f2; font-weight: bold;">)");
  replaceAll(html, "<td>",
             R"(<td style="border: 1px solid #ddd; padding: 12px; text-align: left;">)");
  replaceAll(html, "<pre>", kPre);
  // Styles every bare code tag for now, including those inside code blocks.
  replaceAll(html, "<code>", kCode);
  // Takes the style off again where the code tag directly follows a styled pre. "<pre><code>x" has
  // by now become kPre + kCode + "x" and ends as kPre + "<code>x". This has to come last, since it
  // can only match once both tags carry their styles.
  replaceAll(html, kPre + kCode, kPre + "<code>");
  return html;
}

// The name and the source go into the failure message, because many inputs pass through this one
// check.
void expectSameAsTextual(const std::string& markdown, const std::string& name) {
  auto styled = ConvertToHTML(markdown);
  ASSERT_TRUE(styled.has_value());
  EXPECT_EQ(*styled, textuallyStyled(markdown)) << name << ": " << markdown;
}

// Binary mode keeps line ends and invalid UTF-8 as they are. A file that cannot be opened gives an
// empty string, so callers need their own check that something was read.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(StyledFragment, MatchesTheTextualStylingOnTheDialectExamples) {
  for (const char* file : {"dialect_examples.json", "dialect_cases.json"}) {
    auto examples =
        nlohmann::json::parse(readFile(TAVRIN_SOURCE_DIR "/tests/markdown/" + std::string(file)));
    // An empty list would let the loop below pass without comparing anything. An empty or missing
    // file fails earlier, as the parser throws on empty text.
    ASSERT_FALSE(examples.empty()) << file;
    for (const auto& e : examples) expectSameAsTextual(e.at("markdown"), e.at("name"));
  }
}

// Where the rendered tags and raw ones meet: the code style is dropped only right after a
// styled pre, whoever wrote either tag.
TEST(StyledFragment, MatchesTheTextualStylingWhereRawHtmlMeetsRenderedTags) {
  // In "a <pre>`x` b" the span's code tag follows the pre directly and stays plain. In "a <pre>
  // `x`" the space between them is enough to keep the code style. The other rows vary who wrote
  // each tag, or hide tags in escapes and comments.
  const std::pair<const char*, std::string> cases[] = {
      {"raw table block", "<table>\n<tr><th>h</th><td>d</td></tr>\n</table>\n"},
      {"raw pre before a code span", "a <pre>`x` b\n"},
      {"raw pre and code tags inline", "a <pre><code>x</code></pre> `y`\n"},
      {"raw pre with text before a span", "a <pre> `x`\n"},
      {"raw styled pre before a span", "a " + kPre + "`x`\n"},
      {"raw styled code after a raw pre", "a <pre>" + kCode + "x</code>\n"},
      {"raw styled code alone", "a " + kCode + "x</code>\n"},
      {"raw styled code after a code block", "```\nx\n```\n" + kCode + "\n"},
      {"raw block ending in a pre, then a fence", "<div><pre>\n\n```\nx\n```\n"},
      {"raw tags with attributes", "<table class=\"t\"><td align=\"left\">x</td></table>\n"},
      {"escaped tags in a span", "`<table><pre><code>`\n"},
      {"escaped tags in a block", "```\n<td><pre>\n```\n"},
      {"raw cells beside an aligned table", "| a | b |\n|:-:|---|\n| <td>x | `y` |\n\n<th>\n"},
      {"fence with an info string", "```json\n{}\n```\n\n<code>z</code>\n"},
      {"indented code then a raw code", "    x\n\n<code>\n"},
      {"not UTF-8 beside tags", "a\xff<pre>\xfe`x`\n\n<td>\xc3\n"},
      {"comment hiding tags", "<!-- <table> -->\n\na <!-- <pre> -->`x`\n"},
  };
  for (const auto& [name, markdown] : cases) expectSameAsTextual(markdown, name);
}

TEST(StyledFragment, MatchesTheTextualStylingOnAGeneratedCorpus) {
  // The corpus comes from a Python script, so without an interpreter the test is skipped rather
  // than failed.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  // The process id in the name keeps test processes that run at the same time from sharing a file.
  std::filesystem::path corpus =
      std::filesystem::temp_directory_path() / ("tavrin-styled-corpus-" + std::to_string(getpid()));
  std::string command =
      "python3 '" TAVRIN_SOURCE_DIR "/bench/make_corpus.py' 0.2 '" + corpus.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string markdown = readFile(corpus);
  // Removed before the checks that follow, so a failure in them leaves no file behind.
  std::filesystem::remove(corpus);
  // Guards against a script that succeeds but writes little, which would make the comparison
  // nearly empty.
  ASSERT_GT(markdown.size(), 100000u);
  expectSameAsTextual(markdown, "corpus");
}

}  // namespace
}  // namespace tavrin::convert
