// The document choices of convert, through the built program: a contents list (in a page and as
// a Word field), pictures inside the page, page numbers and bookmarks in a PDF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli_fixture.h"
#include "docx/zip.h"
#include "pdf/pdf_export.h"
#include "testing/run_program.h"
#include "testing/tiny_png.h"

namespace tavrin::engine {
namespace {

using tavrin::testutil::ProgramResult;
using tavrin::testutil::runProgram;
using tavrin::testutil::slurp;
using tavrin::testutil::spit;

const std::string& kPng = tavrin::testutil::kTinyPng;
// The search resumes one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa". The tags counted in these tests cannot overlap themselves.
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
  // The source exists and is fine, so the refusal can only come from the reference document. It
  // must come before the conversion, as the missing a.docx at the end shows.
  spit(dir / "a.md", "# A\n");
  for (const Case& c : cases) {
    ProgramResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "a.docx"));
}

TEST_F(Cli, ContentsListLinksToUniqueHeadingIds) {
  // Every kind of heading has a purpose here: two equal titles, one too deep for the list, one
  // inside a quotation, one with its own id, and a level 3 directly below a level 1.
  spit(dir / "a.md",
       "# Intro\n\ntext\n\n## Setup & use\n\n## Setup & use\n\n#### Too deep\n\n"
       "> # Quoted\n\n# Named {#own}\n\n### Skips a level\n");
  ProgramResult r = run({"convert", "a.md", "--to", "html", "--toc"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string page = slurp(dir / "a.html");
  // Ids are lower-case with a dash for each space. In "Setup & use" the sign is dropped and both
  // spaces stay, hence "setup--use", and the second one gets "-1". The deep heading has an id
  // although the list leaves it out; the quoted one has none.
  for (const char* heading :
       {"<h1 id=\"intro\">Intro</h1>", "<h2 id=\"setup--use\">Setup &amp; use</h2>",
        "<h2 id=\"setup--use-1\">Setup &amp; use</h2>", "<h4 id=\"too-deep\">",
        "<h1 id=\"own\">Named</h1>", "<h3 id=\"skips-a-level\">", "<h1>Quoted</h1>"}) {
    EXPECT_NE(page.find(heading), std::string::npos) << heading;
  }
  size_t nav = page.find("<nav class=\"toc\">");
  size_t end = page.find("</nav>");
  ASSERT_NE(nav, std::string::npos);
  // The list has to stand before the first heading of the page.
  ASSERT_LT(nav, page.find("<h1"));
  // The cut stops just before "</nav>", so the expected text below ends with the last "</ul>" and
  // its line break.
  std::string contents = page.substr(nav, end - nav);
  // An item with children stays open until the nested list is closed. "Skips a level" is a level 3
  // below a level 1, yet it sits just one list deeper, without an empty list for the level
  // between.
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

// Returns the unpacked content of one part of the Word file. An archive that cannot be read is
// recorded as a failure here, and the empty list then lets the test carry on; a part that is not
// found gives an empty string.
std::string partOf(const std::filesystem::path& docx, std::string_view name) {
  auto entries = docx::readZipFile(docx.string());
  EXPECT_TRUE(entries.has_value()) << docx;
  for (const auto& entry : entries.value_or(std::vector<docx::ZipEntry>{}))
    if (entry.name == name) return entry.data;
  return {};
}

// The Word contents: a TOC field at the top filled in with one linked entry per heading of
// levels 1 to 3, and a bookmark around each of those headings. Quoted and deeper headings are
// left out, and the field stays whole with an entry whose text needs escaping.
TEST_F(Cli, DocxContentsIsAFieldWithLinkedEntries) {
  // Four headings count, in this order: "Fish & Chips <3" (level 1), "Setup" (2), "Third" (3) and
  // "Setup" again (2). They become _Toc1 to _Toc4, and the level picks the entry style TOC1 to
  // TOC3.
  spit(dir / "a.md",
       "Before.\n\n# Fish & Chips <3\n\ntext\n\n## Setup\n\n#### Too deep\n\n> # Quoted\n\n"
       "### Third\n\n## Setup\n");
  ProgramResult r = run({"convert", "a.md", "--to", "docx", "--toc"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string document = partOf(dir / "a.docx", "word/document.xml");
  // The field must open directly after <w:body>, before any text of the document. "1-3" in its
  // instruction is the range of levels, the same one that the entries below follow.
  const std::string begin =
      "<w:body><w:p><w:pPr><w:pStyle w:val=\"TOC1\"></w:pStyle></w:pPr>"
      "<w:r><w:fldChar w:fldCharType=\"begin\"></w:fldChar></w:r>"
      "<w:r><w:instrText xml:space=\"preserve\"> TOC \\o &#34;1-3&#34; \\h \\z "
      "\\u </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"separate\"></w:fldChar></w:r>";
  ASSERT_NE(document.find(begin), std::string::npos) << document.substr(0, 3000);
  const std::string entries[] = {
      "<w:pStyle w:val=\"TOC1\"></w:pStyle></w:pPr><w:r><w:fldChar w:fldCharType=\"begin\">",
      "<w:hyperlink w:anchor=\"_Toc1\" w:history=\"1\"><w:r><w:t>Fish &amp; Chips "
      "&lt;3</w:t></w:r></w:hyperlink></w:p>",
      "<w:p><w:pPr><w:pStyle w:val=\"TOC2\"></w:pStyle></w:pPr><w:hyperlink w:anchor=\"_Toc2\" "
      "w:history=\"1\"><w:r><w:t>Setup</w:t></w:r></w:hyperlink></w:p>",
      "<w:p><w:pPr><w:pStyle w:val=\"TOC3\"></w:pStyle></w:pPr><w:hyperlink w:anchor=\"_Toc3\" "
      "w:history=\"1\"><w:r><w:t>Third</w:t></w:r></w:hyperlink></w:p>",
      "<w:p><w:pPr><w:pStyle w:val=\"TOC2\"></w:pStyle></w:pPr><w:hyperlink w:anchor=\"_Toc4\" "
      "w:history=\"1\"><w:r><w:t>Setup</w:t></w:r></w:hyperlink></w:p>",
      "<w:p><w:r><w:fldChar w:fldCharType=\"end\"></w:fldChar></w:r></w:p>",
      "Before.",
  };
  // Every search starts behind the previous match, so the parts must appear in just this order.
  // "Before." comes last and proves that the field is closed before the document's own text
  // begins.
  size_t at = 0;
  for (const std::string& part : entries) {
    size_t found = document.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\nin\n" << document.substr(0, 4000);
    at = found + part.size();
  }
  EXPECT_EQ(count(document, "w:anchor="), 4u);
  // A field has three marks: begin, separate and end. Three in total means one field, with no
  // other left open or nested in it.
  EXPECT_EQ(count(document, "<w:fldChar"), 3u);
  // Each heading of levels 1 to 3 has its bookmark around its runs, in the entries' order.
  EXPECT_EQ(count(document, "<w:bookmarkStart"), 4u);
  EXPECT_EQ(count(document, "<w:bookmarkEnd"), 4u);
  // Skips the contents list, so that the searches below look at the headings themselves and not at
  // the entries with the same words.
  at = document.find("Before.");
  for (int n = 1; n <= 4; ++n) {
    // One number serves as the bookmark's id and as the end of its name, so heading 2 has id "2"
    // and name "_Toc2". That name is the anchor of the second entry; if the two numberings drift
    // apart, the links lead to the wrong heading.
    const std::string id = std::to_string(n);
    size_t start = document.find("</w:pPr><w:bookmarkStart w:id=\"" + id + "\" w:name=\"_Toc" + id +
                                     "\"></w:bookmarkStart><w:r>",
                                 at);
    ASSERT_NE(start, std::string::npos) << n;
    size_t end =
        document.find("</w:r><w:bookmarkEnd w:id=\"" + id + "\"></w:bookmarkEnd></w:p>", start);
    ASSERT_NE(end, std::string::npos) << n;
    // `end` is where the heading's last run closes. If the paragraph had closed earlier, the first
    // "</w:p>" after `start` would come before it.
    EXPECT_GT(document.find("</w:p>", start), end) << n;  // both ends in the heading's paragraph
    at = end;
  }
  for (const char* left : {"Too deep", "Quoted"}) {
    // These headings are absent from the contents list, so the first match is the heading in the
    // text. From there the code goes back to the opening of the paragraph and forward to its
    // close, and checks that piece alone.
    size_t heading = document.find(left);
    ASSERT_NE(heading, std::string::npos) << left;
    size_t start = document.rfind("<w:p>", heading);
    std::string paragraph = document.substr(start, document.find("</w:p>", heading) - start);
    EXPECT_EQ(paragraph.find("bookmark"), std::string::npos) << paragraph;
  }
  const std::string styles = partOf(dir / "a.docx", "word/styles.xml");
  // Exactly one definition of each entry style: none would leave the entries unstyled, and two
  // with the same id would clash.
  for (const char* style : {"w:styleId=\"TOC1\"", "w:styleId=\"TOC2\"", "w:styleId=\"TOC3\""})
    EXPECT_EQ(count(styles, style), 1u) << style;
  // This setting asks Word to refresh its fields on opening, which is how the contents list can
  // gain the page numbers that the entries above do not have.
  EXPECT_NE(partOf(dir / "a.docx", "word/settings.xml").find("<w:updateFields w:val=\"true\"/>"),
            std::string::npos);

  // Without the flag: no field, bookmarks, entry styles or update on opening.
  r = run({"convert", "a.md", "--to", "docx", "-o", "plain.docx"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string plain = partOf(dir / "plain.docx", "word/document.xml");
  for (const char* absent : {"<w:fldChar", "<w:bookmarkStart", "w:anchor="})
    EXPECT_EQ(plain.find(absent), std::string::npos) << absent;
  EXPECT_EQ(partOf(dir / "plain.docx", "word/styles.xml").find("TOC1"), std::string::npos);
  EXPECT_EQ(partOf(dir / "plain.docx", "word/settings.xml").find("updateFields"),
            std::string::npos);

  // A document without headings still gets the field, empty, for Word to fill in later.
  spit(dir / "b.md", "Just text.\n");
  r = run({"convert", "b.md", "--to", "docx", "--toc"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bare = partOf(dir / "b.docx", "word/document.xml");
  // The separate mark is followed at once by the end mark, in the same paragraph, so the field is
  // complete but has no entries.
  EXPECT_NE(bare.find("<w:fldChar w:fldCharType=\"separate\"></w:fldChar></w:r><w:r><w:fldChar "
                      "w:fldCharType=\"end\"></w:fldChar></w:r></w:p>"),
            std::string::npos)
      << bare;
}

TEST_F(Cli, EmbeddedPicturesAreLocalCheckedPictures) {
  spit(dir / "dot.png", kPng);
  // The name says PNG but the content does not. The file must keep its plain link in the page,
  // because the content decides and not the extension.
  spit(dir / "fake.png", "not a picture at all");
  spit(dir / "a.md",
       "![dot](dot.png) ![again](dot.png) ![fake](fake.png) ![gone](missing.png) "
       "![far](http://example.com/x.png)\n");
  ProgramResult r = run({"convert", "a.md", "--to", "html", "--embed-pictures"});
  // Pictures that cannot be embedded do not fail the run; the status stays 0 for the fake, the
  // missing and the remote one.
  ASSERT_EQ(r.status, 0) << r.err;
  std::string page = slurp(dir / "a.html");
  // Two matches, because the same file is used twice and its data is written out at both places.
  EXPECT_EQ(count(page, "<img src=\"data:image/png;base64,iVBORw0KGgo"), 2u) << page;
  for (const char* kept :
       {"src=\"fake.png\"", "src=\"missing.png\"", "src=\"http://example.com/x.png\""}) {
    EXPECT_NE(page.find(kept), std::string::npos) << kept;
  }
  // Standard output gets the same page, with pictures looked up beside the source.
  ProgramResult streamed = run({"convert", "a.md", "--to", "html", "--embed-pictures", "-o", "-"});
  ASSERT_EQ(streamed.status, 0) << streamed.err;
  // The two ways out must agree byte for byte, so the choice of output may not change which
  // pictures are embedded.
  EXPECT_EQ(streamed.out, page);
}

// `command -v` is built into the shell, which std::system starts. It succeeds when the name is
// found, and its output is discarded.
bool have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// The same number as first and last page limits the text to one page, counted from 1. The final
// "-" sends it to standard output, where runProgram collects it.
std::string pageText(const std::string& pdf, int page) {
  std::string n = std::to_string(page);
  ProgramResult r = runProgram("/usr/bin/pdftotext", {"-f", n, "-l", n, pdf, "-"});
  return r.out;
}

// Three pages at least: the second "Part" heading lands on a later page than the first.
TEST_F(Cli, PrintedPdfHasBookmarksAndPageNumbers) {
  if (convert::FindChromium().empty()) GTEST_SKIP() << "no browser (package chromium)";
  if (!have("qpdf") || !have("pdftotext")) GTEST_SKIP() << "needs qpdf and poppler-utils";
  // Fifty paragraphs before each later heading push it to a new page, so a bookmark that pointed
  // at page 1 for everything would be noticed.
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
  // Two headings of level 1 make two outline items at the top; the level 2 heading must be a child
  // of the first and not a third item.
  ASSERT_EQ(outlines.size(), 2u) << json.out;
  ASSERT_EQ(outlines[0]["kids"].size(), 1u) << json.out;
  // `item` refers into `outlines` and is no copy, so `outlines` has to live, unchanged, as long as
  // the marks are used.
  struct Mark {
    const nlohmann::json& item;
    const char* title;
  } marks[] = {{outlines[0], "First part"},
               {outlines[0]["kids"][0], "Inner section"},
               {outlines[1], "Second part"}};
  int lastPage = 0;
  for (const Mark& m : marks) {
    EXPECT_EQ(m.item["title"], m.title);
    // The position counts from 1, just as pageText does, so it is passed on without a correction.
    // Finding the title in that page's text ties the bookmark to the place where the heading was
    // really printed.
    int page = m.item["destpageposfrom1"].get<int>();
    EXPECT_NE(pageText(pdf, page).find(m.title), std::string::npos) << m.title << " p." << page;
    lastPage = page;
  }
  // After the loop this is the page of "Second part", the last mark.
  EXPECT_GE(lastPage, 3);

  ProgramResult info = runProgram("/usr/bin/pdfinfo", {pdf});
  size_t at = info.out.find("Pages:");
  ASSERT_NE(at, std::string::npos);
  // Six is the length of "Pages:"; atoi then skips the spaces before the number and stops at the
  // end of the digits.
  int pages = std::atoi(info.out.c_str() + at + 6);
  ASSERT_GE(pages, 3);
  for (int page = 1; page <= pages; ++page) {
    std::string text = pageText(pdf, page);
    // Text extraction may put spaces around the slash. With them removed, "2 / 5" and "2/5" both
    // match the expected "2/5".
    std::erase(text, ' ');
    std::string number = std::to_string(page) + "/" + std::to_string(pages);
    EXPECT_NE(text.find(number), std::string::npos) << "page " << page << ":\n" << text;
  }

  // Without the flag no page carries a number, while the bookmarks stay.
  r = run({"convert", "a.md", "--to", "pdf", "-o", "plain.pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string plain = pageText(dir / "plain.pdf", 1);
  std::erase(plain, ' ');
  // The page count comes from the numbered PDF above, so this looks for the very text that page 1
  // had there, such as "1/5".
  EXPECT_EQ(plain.find("1/" + std::to_string(pages)), std::string::npos) << plain;
  json = runProgram("/usr/bin/qpdf", {"--json", "--json-key=outlines", dir / "plain.pdf"});
  // The outline still has its two top items, so bookmarks do not depend on the page number flag.
  EXPECT_EQ(nlohmann::json::parse(json.out)["outlines"].size(), 2u);
}

}  // namespace
}  // namespace tavrin::engine
