/*
 * Checks the printable HTML page byte for byte at three levels: the wrapper, the conversion
 * functions and the command-line program. The expected page is put together here from a fixed
 * head, a preset's extra CSS and a body that comes from markdownBody, so these tests pin the frame
 * and leave the body's markup mostly to that function. The streamed form is compared with the page
 * made whole, and a sink that refuses a piece has to stop it. The style texts are copies of what
 * the converter must emit, so a change to either side needs the same change in the other.
 */
#include "html/print_html.h"

#include <gtest/gtest.h>

#include "../testing/run_program.h"

namespace tavrin::convert {
namespace {

// The text stops inside the style element, right after the newline of the last base rule. Preset
// CSS is added at that point, so where selectors are equally specific the preset's rule wins by
// coming later.
const std::string kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<title>tavrin</title>
<style>
@page { size: A4; margin: 16mm; }
html, body { margin: 0; padding: 0; }
body {
  font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, "Noto Sans", sans-serif, "Apple Color Emoji", "Segoe UI Emoji", "Noto Color Emoji";
  font-size: 11pt; line-height: 1.55; color: #1f2937; padding: 36pt 42pt;
}
h1,h2,h3,h4,h5,h6 { font-weight: 700; line-height: 1.25; margin: 1.2em 0 0.4em; page-break-after: avoid; }
pre, code { font-family: ui-monospace, "SF Mono", Menlo, Consolas, "Liberation Mono", monospace; }
pre { background: #0f172a; color: #e2e8f0; padding: 12pt; border-radius: 6px; }
code { background: #f1f5f9; padding: 1pt 4pt; border-radius: 3px; }
pre code { background: transparent; color: inherit; padding: 0; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #d1d5db; padding: 6pt 8pt; text-align: left; }
th[align="left"], td[align="left"] { text-align: left; }
th[align="center"], td[align="center"] { text-align: center; }
th[align="right"], td[align="right"] { text-align: right; }
blockquote { border-left: 4px solid #cbd5e1; margin-left: 0; padding-left: 1em; color: #475569; }
)";

const std::string kAcademic =
    "body{font-family:Georgia,'Iowan Old Style','Palatino "
    "Linotype',serif;font-size:12pt;line-height:1.65}\n"
    "h1,h2,h3,h4,h5,h6{font-family:Georgia,serif;font-weight:700}";
const std::string kCompact =
    "body{font-size:10pt;line-height:1.4;padding:24pt "
    "28pt}\nh1{font-size:16pt}h2{font-size:13pt}h3{font-size:11.5pt}\n"
    "p,ul,ol{margin:0.35em 0}li{margin:0.1em 0}";
const std::string kBusiness =
    "body{font-family:Calibri,'Segoe UI',sans-serif}\nh1{border-bottom:2px solid "
    "#0f172a}\nh2{color:#1e3a8a;border-bottom:none}";
const std::string kGitHub =
    "body{font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;font-size:11pt}\n"
    "h1,h2{border-bottom:1px solid #d1d9e0;font-weight:600}\n"
    "pre{background:#f6f8fa;color:#1f2328;border:1px solid #d1d9e0}\n"
    "pre code{color:#1f2328}\n"
    "code{background:#eff1f3;color:#1f2328}\n"
    "blockquote{border-left-color:#d1d9e0;background:#f6f8fa;font-style:normal;color:#59636e}";

// Newlines surround the CSS and the body even when these are empty or already end in one. A body
// of "<p>x</p>\n" is therefore followed by an empty line before the closing tag.
std::string page(const std::string& css, const std::string& body) {
  return kHead + css + "\n</style>\n</head>\n<body>\n" + body + "\n</body>\n</html>";
}

// A failed conversion is recorded as a test failure and gives an empty string, so the caller can
// go on comparing.
std::string body(std::string_view markdown) {
  auto r = markdownBody(markdown);
  EXPECT_TRUE(r.has_value());
  return r ? *r : "";
}

TEST(WrapPrintHTML, WritesHeadBaseRulesPresetAndBodyExactly) {
  EXPECT_EQ(wrapPrintHTML("<p>x</p>\n", ""), page("", "<p>x</p>\n"));
  EXPECT_EQ(wrapPrintHTML("", "a{}"), page("a{}", ""));
  // With nothing to insert, the head's last newline and the one before the closing style tag meet,
  // which leaves one empty line. The same happens inside the body element.
  std::string empty = wrapPrintHTML("", "");
  EXPECT_TRUE(
      empty.ends_with("color: #475569; }\n\n</style>\n</head>\n<body>\n\n</body>\n</html>"));
}

// The rows show that letter case and surrounding spaces do not matter, while inner characters do:
// "GitHub-Like" is a preset and "github like" is not. An unknown name is no error and gives the
// base page, just as "" and "default" do.
TEST(MarkdownToPrintHTML, PresetNamesChooseTheAppendedStylesheet) {
  struct Case {
    const char* style;
    const std::string& css;
  };
  // The css member is a reference, so the rows without a preset need a named string that lives as
  // long as the table.
  const std::string none;
  const Case cases[] = {
      {"", none},
      {"default", none},
      {"Default", none},
      {"no-such-style", none},
      {"github like", none},
      {"academic", kAcademic},
      {" Serif ", kAcademic},
      {"COMPACT", kCompact},
      {"business", kBusiness},
      {" GitHub ", kGitHub},
      {"GitHub-Like", kGitHub},
  };
  const std::string text = "# Report\n\n| a |\n|---|\n| 1 |\n";
  for (const Case& c : cases) {
    auto got = MarkdownToPrintHTML(text, c.style);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, page(c.css, body(text))) << '"' << c.style << '"';
  }
}

// The heading must not become the title, and tables and code blocks keep bare tags because their
// look comes from the sheet in the head.
TEST(MarkdownToPrintHTML, BodyIsUnstyledAndTitleFixed) {
  const std::string text =
      "# Quarterly figures\n\n| a |\n|---|\n| 1 |\n\n```\ncode\n```\n\nSome `span`.\n";
  auto got = MarkdownToPrintHTML(text, "");
  ASSERT_TRUE(got.has_value());
  EXPECT_NE(got->find("<title>tavrin</title>"), std::string::npos);
  EXPECT_EQ(got->find("<title>Quarterly"), std::string::npos);
  EXPECT_NE(got->find("<table>"), std::string::npos);
  EXPECT_NE(got->find("<pre><code>"), std::string::npos);
  // This searches the whole page. The head has a style element but no style attribute, so a match
  // could only come from the body.
  EXPECT_EQ(got->find("style=\""), std::string::npos);
}

// The cell rule sets text-align for every cell, so an aligned column keeps its alignment only
// when a rule for its align attribute comes later in the sheet.
TEST(MarkdownToPrintHTML, AlignedColumnsOutrankTheCellRule) {
  auto got = MarkdownToPrintHTML("| l | c | r |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n", "");
  ASSERT_TRUE(got.has_value());
  // The position of the shared cell rule is the mark that each alignment rule below must come
  // after.
  size_t cellRule = got->find("th, td {");
  ASSERT_NE(cellRule, std::string::npos);
  for (const char* align : {"left", "center", "right"}) {
    // For "left" these two become <td align="left"> and td[align="left"] { text-align: left; }.
    // The first must occur in the body and the second in the sheet.
    std::string cell = std::string("<td align=\"") + align + "\">";
    std::string rule = std::string("td[align=\"") + align + "\"] { text-align: " + align + "; }";
    EXPECT_NE(got->find(cell), std::string::npos) << cell;
    size_t at = got->find(rule);
    ASSERT_NE(at, std::string::npos) << rule;
    EXPECT_GT(at, cellRule) << rule;
  }
}

// Empty input still gives a complete page. The same text with CRLF or lone CR line ends must give
// the same bytes as with LF, so no carriage return may reach the output or change how blocks are
// split.
TEST(MarkdownToPrintHTML, EmptyAndCrLfInput) {
  auto empty = MarkdownToPrintHTML("", "");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, page("", ""));
  auto lf = MarkdownToPrintHTML("a\nb\n\n> q\n", "github");
  auto crlf = MarkdownToPrintHTML("a\r\nb\r\n\r\n> q\r\n", "github");
  auto cr = MarkdownToPrintHTML("a\rb\r\r> q\r", "github");
  EXPECT_EQ(*crlf, *lf);
  EXPECT_EQ(*cr, *lf);
}

// A document of at least `bytes` that has every kind of block and text in several scripts, so a
// streamed body of it comes in many pieces.
std::string largeDocument(size_t bytes) {
  // The part ends with a blank line, so its copies can be joined without the last quote running
  // into the next heading.
  const std::string part =
      "# Heading with *emphasis* and `code`\n\n"
      "Prose with **strong**, a [link](https://example.com/a?b=1&c=2) and \"quotes\" -- na\u00efve "
      "caf\u00e9, \u65e5\u672c\u8a9e, \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.\n"
      "A second line.\n\n"
      "- item one\n  - nested item\n- item two\n\n"
      "1. first\n2. second\n\n"
      "| left | centre | right |\n|:--|:-:|--:|\n| a | b | c |\n\n"
      "```cpp\nint main() { return 0; }\n```\n\n"
      "> A quoted remark\n> over two lines.\n\n";
  // Only whole copies are added, so no construct is cut in the middle and the result can exceed
  // `bytes` by less than one part.
  std::string text;
  while (text.size() < bytes) text += part;
  return text;
}

// The pieces of a streamed page, joined, are exactly the page made whole, for any preset and for
// a document far larger than one piece.
TEST(StreamPrintHTML, JoinedPiecesAreTheWholePage) {
  const struct {
    const char* name;
    std::string markdown;
    const char* style;
    size_t minPieces;  // head, body pieces (none for an empty body), tail
  } cases[] = {
      {"empty", "", "", 2},
      {"line ends of every kind", "# Notes\r\n\r\nA *list*:\r\n\r\n- one\r- two\n", "github", 3},
      {"bytes that are not UTF-8", "caf\xe9 \xff\xfe\n\n`\xc3`\n", "compact", 3},
      {"two megabytes", largeDocument(2 << 20), " Serif ", 5},
  };
  for (const auto& c : cases) {
    std::string joined;
    size_t pieces = 0;
    // Returning true asks for the next piece, and the stream returns true once the page is
    // complete.
    bool done = streamPrintHTML(c.markdown, c.style, [&](std::string_view piece) {
      // The bytes are copied during the call, so the test does not rely on the view staying valid
      // afterwards.
      joined += piece;
      ++pieces;
      return true;
    });
    EXPECT_TRUE(done) << c.name;
    auto whole = MarkdownToPrintHTML(c.markdown, c.style);
    ASSERT_TRUE(whole.has_value());
    // A plain comparison inside EXPECT_TRUE keeps a failure message down to the two sizes instead
    // of printing megabytes of HTML.
    EXPECT_TRUE(joined == *whole) << c.name << ": " << joined.size() << " bytes for "
                                  << whole->size();
    // This is a lower bound, so the size of a piece may change as long as a large body still comes
    // in several.
    EXPECT_GE(pieces, c.minPieces) << c.name;
  }
}

// A sink that refuses a piece, as a failed write does, ends the page: nothing more is handed over.
TEST(StreamPrintHTML, ARefusedPieceEndsTheStream) {
  const std::string text = largeDocument(1 << 20);
  size_t total = 0;
  // This sink accepts everything and only counts, which gives the number of pieces the loop below
  // has to try.
  streamPrintHTML(text, "", [&](std::string_view) { return ++total > 0; });
  // Three pieces are the least that cover a refusal in the head, in the body and in the tail.
  ASSERT_GE(total, 3u);
  // Each position is refused once. With `refused` at 2, the first call returns true and the second
  // false; a third call would raise `calls` to 3 and fail the count check.
  for (size_t refused = 1; refused <= total; ++refused) {
    size_t calls = 0;
    EXPECT_FALSE(streamPrintHTML(text, "", [&](std::string_view) { return ++calls != refused; }));
    EXPECT_EQ(calls, refused);
  }
}

// Runs the built program in a temporary folder and reads the page it leaves beside the input, with
// the input's extension replaced by .html.
TEST(PrintPageCommand, ConvertToHtmlWritesThePageForEveryPreset) {
  testutil::TempDir dir, logs;
  const std::string text = "# Notes\r\n\r\nA *short* list:\r\n\r\n- one\r\n- two\r\n";
  testutil::spit(dir / "notes.md", text);
  const struct {
    const char* style;
    // The rows with "" bind this reference to a temporary string. Brace initialisation of the
    // array extends the temporary's life to that of the array; building the rows through a
    // function or constructor would not.
    const std::string& css;
  } cases[] = {{nullptr, ""},
               {"academic", kAcademic},
               {"compact", kCompact},
               {"business", kBusiness},
               {"github", kGitHub},
               {"serif", kAcademic},
               {"github-like", kGitHub},
               {"unknown", ""}};
  for (const auto& c : cases) {
    std::vector<std::string> args{"convert", "notes.md", "--to", "html"};
    // A null style leaves the option out altogether, which is a different case from passing a name
    // that is unknown.
    if (c.style != nullptr) args.insert(args.end(), {"--style", c.style});
    auto r = testutil::runProgram(TAVRIN_BINARY, args,
                                  {{"TAVRIN_HOME", dir / "home"}, {"TAVRIN_LOG_DIR", logs.path()}},
                                  dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // From the second round on, the page of the round before is already there, so this also shows
    // that the command replaces an existing output file.
    EXPECT_EQ(testutil::slurp(dir / "notes.html"), page(c.css, body(text)))
        << (c.style ? c.style : "(none)");
  }
}

}  // namespace
}  // namespace tavrin::convert
