// The document choices of convert, through the built program: a contents list, pictures inside
// the page, page numbers and bookmarks in a PDF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli_fixture.h"
#include "pdf/pdf_export.h"
#include "testing/run_program.h"

namespace tavrin::engine {
namespace {

using tavrin::testutil::ProgramResult;
using tavrin::testutil::runProgram;
using tavrin::testutil::slurp;
using tavrin::testutil::spit;

// The smallest PNG: one transparent pixel.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx"
    "\x9c"
    "c\xf8\xff\xff?\0\x05\xfe\x02\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xae"
    "B`\x82",
    67);

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Cli, DocumentChoiceUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"convert", "a.md", "--reference-doc"}, "--reference-doc needs a value\n"},
      {{"convert", "a.md", "--reference-doc", "nowhere.docx"},
       "--reference-doc nowhere.docx: no such file\n"},
      // A folder is no Word file either.
      {{"convert", "a.md", "--reference-doc", "."}, "--reference-doc .: no such file\n"},
  };
  spit(dir / "a.md", "# A\n");
  for (const Case& c : cases) {
    ProgramResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "a.docx"));
}

TEST_F(Cli, ContentsListLinksToUniqueHeadingIds) {
  spit(dir / "a.md",
       "# Intro\n\ntext\n\n## Setup & use\n\n## Setup & use\n\n#### Too deep\n\n"
       "> # Quoted\n\n# Named {#own}\n\n### Skips a level\n");
  ProgramResult r = run({"convert", "a.md", "--to", "html", "--toc"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string page = slurp(dir / "a.html");
  for (const char* heading :
       {"<h1 id=\"intro\">Intro</h1>", "<h2 id=\"setup--use\">Setup &amp; use</h2>",
        "<h2 id=\"setup--use-1\">Setup &amp; use</h2>", "<h4 id=\"too-deep\">",
        "<h1 id=\"own\">Named</h1>", "<h3 id=\"skips-a-level\">", "<h1>Quoted</h1>"}) {
    EXPECT_NE(page.find(heading), std::string::npos) << heading;
  }
  size_t nav = page.find("<nav class=\"toc\">");
  size_t end = page.find("</nav>");
  ASSERT_NE(nav, std::string::npos);
  ASSERT_LT(nav, page.find("<h1"));
  std::string contents = page.substr(nav, end - nav);
  EXPECT_EQ(contents,
            "<nav class=\"toc\">\n<ul>\n"
            "<li><a href=\"#intro\">Intro</a>\n<ul>\n"
            "<li><a href=\"#setup--use\">Setup &amp; use</a></li>\n"
            "<li><a href=\"#setup--use-1\">Setup &amp; use</a></li>\n</ul>\n</li>\n"
            "<li><a href=\"#own\">Named</a>\n<ul>\n"
            "<li><a href=\"#skips-a-level\">Skips a level</a></li>\n</ul>\n</li>\n</ul>\n");
  // Tags stay balanced whatever the order of levels.
  EXPECT_EQ(count(contents, "<ul>"), count(contents, "</ul>"));
  EXPECT_EQ(count(contents, "<li>"), count(contents, "</li>"));

  // Without the flag the page has neither.
  r = run({"convert", "a.md", "--to", "html", "-o", "plain.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string plain = slurp(dir / "plain.html");
  EXPECT_EQ(plain.find("<nav"), std::string::npos);
  EXPECT_NE(plain.find("<h1>Intro</h1>"), std::string::npos);
}

TEST_F(Cli, EmbeddedPicturesAreLocalCheckedPictures) {
  spit(dir / "dot.png", kPng);
  spit(dir / "fake.png", "not a picture at all");
  spit(dir / "a.md",
       "![dot](dot.png) ![again](dot.png) ![fake](fake.png) ![gone](missing.png) "
       "![far](http://example.com/x.png)\n");
  ProgramResult r = run({"convert", "a.md", "--to", "html", "--embed-pictures"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string page = slurp(dir / "a.html");
  EXPECT_EQ(count(page, "<img src=\"data:image/png;base64,iVBORw0KGgo"), 2u) << page;
  for (const char* kept :
       {"src=\"fake.png\"", "src=\"missing.png\"", "src=\"http://example.com/x.png\""}) {
    EXPECT_NE(page.find(kept), std::string::npos) << kept;
  }
  // Standard output gets the same page, with pictures looked up beside the source.
  ProgramResult streamed = run({"convert", "a.md", "--to", "html", "--embed-pictures", "-o", "-"});
  ASSERT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_EQ(streamed.out, page);
}

bool have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string pageText(const std::string& pdf, int page) {
  std::string n = std::to_string(page);
  ProgramResult r = runProgram("/usr/bin/pdftotext", {"-f", n, "-l", n, pdf, "-"});
  return r.out;
}

// Three pages at least: the second "Part" heading lands on a later page than the first.
TEST_F(Cli, PrintedPdfHasBookmarksAndPageNumbers) {
  if (convert::FindChromium().empty()) GTEST_SKIP() << "no browser (package chromium)";
  if (!have("qpdf") || !have("pdftotext")) GTEST_SKIP() << "needs qpdf and poppler-utils";
  std::string markdown = "# First part\n\n";
  for (int i = 0; i < 50; ++i)
    markdown += "Words words words words, paragraph " + std::to_string(i) + ".\n\n";
  markdown += "## Inner section\n\n";
  for (int i = 0; i < 50; ++i)
    markdown += "More words here, paragraph " + std::to_string(i) + ".\n\n";
  markdown += "# Second part\n\nend\n";
  spit(dir / "a.md", markdown);
  ProgramResult r = run({"convert", "a.md", "--to", "pdf", "--page-numbers"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string pdf = dir / "a.pdf";

  ProgramResult json = runProgram("/usr/bin/qpdf", {"--json", "--json-key=outlines", pdf});
  ASSERT_EQ(json.status, 0) << json.err;
  auto outlines = nlohmann::json::parse(json.out)["outlines"];
  ASSERT_EQ(outlines.size(), 2u) << json.out;
  ASSERT_EQ(outlines[0]["kids"].size(), 1u) << json.out;
  struct Mark {
    const nlohmann::json& item;
    const char* title;
  } marks[] = {{outlines[0], "First part"},
               {outlines[0]["kids"][0], "Inner section"},
               {outlines[1], "Second part"}};
  int lastPage = 0;
  for (const Mark& m : marks) {
    EXPECT_EQ(m.item["title"], m.title);
    int page = m.item["destpageposfrom1"].get<int>();
    EXPECT_NE(pageText(pdf, page).find(m.title), std::string::npos) << m.title << " p." << page;
    lastPage = page;
  }
  EXPECT_GE(lastPage, 3);

  ProgramResult info = runProgram("/usr/bin/pdfinfo", {pdf});
  size_t at = info.out.find("Pages:");
  ASSERT_NE(at, std::string::npos);
  int pages = std::atoi(info.out.c_str() + at + 6);
  ASSERT_GE(pages, 3);
  for (int page = 1; page <= pages; ++page) {
    std::string text = pageText(pdf, page);
    std::erase(text, ' ');
    std::string number = std::to_string(page) + "/" + std::to_string(pages);
    EXPECT_NE(text.find(number), std::string::npos) << "page " << page << ":\n" << text;
  }

  // Without the flag no page carries a number, while the bookmarks stay.
  r = run({"convert", "a.md", "--to", "pdf", "-o", "plain.pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string plain = pageText(dir / "plain.pdf", 1);
  std::erase(plain, ' ');
  EXPECT_EQ(plain.find("1/" + std::to_string(pages)), std::string::npos) << plain;
  json = runProgram("/usr/bin/qpdf", {"--json", "--json-key=outlines", dir / "plain.pdf"});
  EXPECT_EQ(nlohmann::json::parse(json.out)["outlines"].size(), 2u);
}

}  // namespace
}  // namespace tavrin::engine
