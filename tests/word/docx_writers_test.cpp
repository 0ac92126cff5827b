// The Word writers on real parse trees: each case converts a small Markdown text and checks the
// main document's XML.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "docx/document.h"
#include "markdown/markdown.h"
#include "styles/styles.h"
#include "testing/run_program.h"
#include "word/docx_blocks.h"
#include "word/docx_inline.h"

namespace tavrin::convert {
namespace {

using tavrin::testutil::TempDir;

// The two parts belong together: a hyperlink in the XML holds only an id, and the relationships
// part gives that id its target.
struct Written {
  std::string xml;   // word/document.xml
  std::string rels;  // word/_rels/document.xml.rels
};

// Runs the parser and the block writer directly, without zipping. Each call starts from a fresh
// template, so relationship ids start over and every case can expect its first link to be rId9.
// With the default empty base folder, relative picture names are not resolved.
Written write(std::string_view markdownText, std::string_view style = "",
              std::string_view baseDir = "") {
  auto doc = docx::DocxDocument::fromTemplate();
  EXPECT_TRUE(doc);
  auto tree = markdown::parse(markdown::normaliseLineEndings(markdownText));
  writeBlocks(*doc, *tree, baseDir, 0, StyleByName(style));
  return {doc->documentXml(), doc->documentRelationshipsXml()};
}

// The body between <w:body> and the section properties.
std::string body(const std::string& xml) {
  // The 8 is the length of the opening body tag, which is cut off. If the tag starts at 10 and the
  // section properties at 20, the result is the 2 characters from 18.
  size_t start = xml.find("<w:body>");
  size_t end = xml.find("<w:sectPr");
  return xml.substr(start + 8, end - start - 8);
}

int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + 1))
    ++n;
  return n;
}

// Each case: Markdown, preset, texts the body must contain, and texts it must not.
struct Case {
  // Printed with each failed check, as all cases run inside one test.
  const char* name;
  const char* markdown;
  const char* style;
  // Every text must occur somewhere in the body, but neither order nor number is checked. Where
  // order matters, a case has to put the neighbouring elements into one text.
  std::vector<std::string> has;
  std::vector<std::string> hasNot;
};

// Many texts are only the start of a tag or a bare colour value, so they match whatever attributes
// surround them. List indents grow by 720 per level: the second level expects 1440 and the third
// 2160, while a first-level item has no indent element, as the list in a quote shows. Ids start at
// rId9 because each case gets a new document.
const Case kCases[] = {
    {"heading level six", "###### Six", "", {"<w:pStyle w:val=\"Heading6\">"}, {}},
    {"lines of a paragraph are breaks",
     "a\nb",
     "",
     {"<w:t>a</w:t></w:r><w:r><w:t></w:t><w:br></w:br></w:r><w:r><w:t>b</w:t>"},
     {}},
    {"default preset runs carry no properties",
     "plain",
     "",
     {"<w:r><w:t>plain</w:t></w:r>"},
     {"<w:rPr>"}},
    {"academic runs carry Georgia",
     "plain",
     "academic",
     {"w:ascii=\"Georgia\" w:hAnsi=\"Georgia\""},
     {}},
    {"bold run between preserved spaces",
     "a **b** c",
     "",
     {"<w:t xml:space=\"preserve\">a </w:t>", "<w:b", "<w:t xml:space=\"preserve\"> c</w:t>"},
     {}},
    {"code span inside strong", "**x `y` z**", "", {"F3F4F6", "w:ascii=\"Consolas\""}, {}},
    {"character reference splits runs",
     "AT&amp;T",
     "",
     {"<w:t>AT</w:t>", "<w:t>&amp;</w:t>", "<w:t>T</w:t>"},
     {}},
    {"inline html is text", "a <br> b", "", {"&lt;br&gt;"}, {"<w:br>"}},
    {"code block is one shaded run that keeps its lines",
     "```\none\ntwo\nthree\n```",
     "",
     {"F1F5F9", "w:ascii=\"Consolas\"",
      "<w:t>one</w:t><w:br></w:br><w:t>two</w:t><w:br></w:br><w:t>three</w:t></w:r></w:p>"},
     {"<w:pStyle", "</w:r><w:r>"}},
    {"quote paragraphs", "> quoted", "", {"<w:pStyle w:val=\"IntenseQuote\">"}, {}},
    {"code in a quote keeps quote style and shading",
     "> ```\n> x\n> ```",
     "",
     {"<w:pStyle w:val=\"IntenseQuote\">", "F1F5F9"},
     {}},
    {"thematic break",
     "---",
     "",
     {"<w:pBdr><w:bottom w:val=\"single\"", "w:color=\"CBD5E1\"",
      "<w:t xml:space=\"preserve\"> </w:t>"},
     {}},
    {"html block as text", "<div>box</div>", "", {"&lt;div&gt;box&lt;/div&gt;"}, {}},
    {"two-level bullets",
     "- a\n  - b",
     "",
     {"<w:pStyle w:val=\"ListBullet\">", "<w:ind w:left=\"1440\">"},
     {"ListNumber"}},
    {"numbers inside bullets",
     "- a\n  1. b",
     "",
     {"ListBullet", "<w:pStyle w:val=\"ListNumber\"></w:pStyle><w:ind w:left=\"1440\">"},
     {"w:numPr"}},
    {"third level", "- a\n    - b\n        - c", "", {"<w:ind w:left=\"2160\">"}, {}},
    {"definition lists are bullets", "Term\n: Meaning", "", {"ListBullet"}, {"ListNumber"}},
    {"list in a quote", "> - item", "", {"ListBullet"}, {"IntenseQuote", "w:ind"}},
    {"table grid with bold header",
     "| h1 | h2 |\n|---|---|\n| a | b |",
     "",
     {"<w:tblStyle w:val=\"TableGrid\">", "<w:tblGrid></w:tblGrid>", "<w:trPr></w:trPr>"},
     {"w:tcPr"}},
    {"link run",
     "see [site](https://example.com)",
     "",
     {"<w:hyperlink r:id=\"rId9\"><w:r><w:rPr><w:color w:val=\"0563C1\"></w:color><w:u "
      "w:val=\"single\"></w:u></w:rPr><w:t>site</w:t></w:r></w:hyperlink>"},
     {"\xEE\x80\x80"}},
    {"bare link",
     "go https://example.com/x now",
     "",
     {"<w:t>https://example.com/x</w:t></w:r></w:hyperlink>"},
     {}},
    {"link in a business heading takes the heading colour",
     "# Go [here](https://x.y)",
     "business",
     {"0F172A", "<w:u w:val=\"single\">"},
     {"0563C1"}},
    {"link with a leading space keeps it",
     "[ lead](https://x.y)",
     "",
     {"<w:t xml:space=\"preserve\"> lead</w:t>"},
     {}},
    {"inline image without file is linked alt text",
     "![alt text](missing.png)",
     "",
     {"<w:t>alt text</w:t></w:r></w:hyperlink>"},
     {"<w:drawing>"}},
    {"image without alt links its destination",
     "x ![](https://e.com/p.png)",
     "",
     {"<w:t>https://e.com/p.png</w:t>"},
     {"<w:drawing>"}},
    {"private-use characters in source text are kept as written",
     "\xEE\x80\x80rId1\xEE\x80\x81 text",
     "",
     {"<w:t>\xEE\x80\x80rId1\xEE\x80\x81 text</w:t>"},
     {"w:hyperlink", "\xEF\xBF\xBD"}},
    {"link with a trailing space keeps it",
     "[tail ](https://x.y)",
     "",
     {"<w:t xml:space=\"preserve\">tail </w:t>"},
     {}},
    {"link text with a leading no-break space keeps it, as any run does",
     "[\u00a0lead](https://x.y)",
     "",
     {"<w:t xml:space=\"preserve\">\u00a0lead</w:t></w:r></w:hyperlink>"},
     {}},
    {"hyperlink sits between the runs around it",
     "a [b](https://x.y) c",
     "",
     {"<w:r><w:t xml:space=\"preserve\">a </w:t></w:r><w:hyperlink r:id=\"rId9\"><w:r>",
      "</w:hyperlink><w:r><w:t xml:space=\"preserve\"> c</w:t></w:r>"},
     {}},
};

TEST(DocxWriters, Table) {
  for (const Case& c : kCases) {
    // Only the body is searched, so a text in the section properties can neither satisfy nor break
    // a case.
    std::string b = body(write(c.markdown, c.style).xml);
    // The EXPECT checks do not stop the loop, so one run reports every failing case.
    for (const auto& want : c.has)
      EXPECT_NE(b.find(want), std::string::npos) << c.name << ": missing " << want << "\n" << b;
    for (const auto& unwanted : c.hasNot)
      EXPECT_EQ(b.find(unwanted), std::string::npos) << c.name << ": has " << unwanted << "\n" << b;
  }
}

TEST(DocxWriters, HeaderCellsAreBoldAndRowsMatchTheHeader) {
  // The header sets the width at two columns. The row with one cell is filled up, and the row with
  // three loses its last cell.
  std::string b = body(write("| h1 | h2 |\n|---|---|\n| a |\n| b | c | d |").xml);
  EXPECT_EQ(count(b, "<w:tr>"), 3);
  // Three rows of two cells each, whatever the source rows held.
  EXPECT_EQ(count(b, "<w:tc>"), 6);
  // The pattern would also match other tags that start this way, such as a line break, so the
  // count holds only while the cells contain none.
  EXPECT_EQ(count(b, "<w:b"), 2);  // only the two header runs
  EXPECT_EQ(b.find("<w:t>d</w:t>"), std::string::npos);
}

TEST(DocxWriters, TableCellStartingWithAnImageIsEmpty) {
  // The two rows hold the same pieces in opposite order. When the image comes first, the text
  // after it is dropped as well; when text comes first, that text is kept with its trailing space.
  std::string b = body(write("| h |\n|---|\n| ![i](x.png) text |\n| text ![i](x.png) |").xml);
  EXPECT_EQ(b.find("<w:t xml:space=\"preserve\"> text</w:t>"), std::string::npos);
  EXPECT_NE(b.find("<w:t xml:space=\"preserve\">text </w:t>"), std::string::npos);
}

TEST(DocxWriters, PartlyBoldLinkGivesConsecutiveRelationships) {
  // A hyperlink is written for each run, and the change to bold splits the link text into two
  // runs.
  Written w = write("[plain **bold**](https://example.com)");
  EXPECT_NE(w.xml.find("<w:hyperlink r:id=\"rId9\">"), std::string::npos);
  EXPECT_NE(w.xml.find("<w:hyperlink r:id=\"rId10\">"), std::string::npos);
  // Links are not merged by target: the same address is stored twice, once for rId9 and once for
  // rId10.
  EXPECT_EQ(count(w.rels, "Target=\"https://example.com\" TargetMode=\"External\""), 2) << w.rels;
}

TEST(DocxWriters, LoneLocalPictureIsEmbeddedOnlyWithABaseFolder) {
  TempDir dir;
  std::filesystem::copy_file(std::string(TAVRIN_SOURCE_DIR) + "/examples/images/pipeline.png",
                             dir / "p.png");
  // The picture is the only content of its paragraph and its name resolves against the base
  // folder, which together allow embedding.
  std::string embedded = body(write("![diagram](p.png)", "", dir.path()).xml);
  EXPECT_NE(embedded.find("<w:drawing>"), std::string::npos);
  // The extent is in English Metric Units, 914400 to the inch, so the picture is 5.5 inches wide
  // and 3.5 inches high.
  EXPECT_NE(embedded.find("cx=\"5029200\" cy=\"3200400\""), std::string::npos);

  // A file URL carries the full path, so this succeeds with no base folder.
  std::string fileUrl = body(write("![diagram](file://" + (dir / "p.png") + ")").xml);
  EXPECT_NE(fileUrl.find("<w:drawing>"), std::string::npos);

  // Each text misses embedding for its own reason: no base folder, two pictures in one paragraph,
  // a picture in a quote, and a picture in a list item.
  for (const std::string& md :
       {std::string("![diagram](p.png)"), std::string("![a](p.png) ![b](p.png)"),
        std::string("> ![diagram](p.png)"), std::string("- ![diagram](p.png)")}) {
    // Only the first text goes without a base folder. The other three get one, so the file can be
    // found and their placement alone causes the fallback.
    std::string linked = body(write(md, "", md == "![diagram](p.png)" ? "" : dir.path()).xml);
    EXPECT_EQ(linked.find("<w:drawing>"), std::string::npos) << md;
    EXPECT_NE(linked.find("w:hyperlink"), std::string::npos) << md;
  }
}

// A picture is embedded only when the file is a regular file whose bytes are the type its
// name claims; anything else falls back to the linked text.
TEST(DocxWriters, OnlyPicturesAreEmbedded) {
  TempDir dir;
  const std::string png = std::string(TAVRIN_SOURCE_DIR) + "/examples/images/pipeline.png";
  // Real PNG bytes go under every name, so for the names that are not pictures the extension alone
  // must cause the refusal. The mixed-case ones show that letter case does not matter.
  for (const char* name :
       {"p.PNG", "photo.Png", "notes.txt", "data.json", "secret.docx", "text.png"}) {
    std::filesystem::copy_file(png, dir / name);
  }
  // Replaces the copied picture, leaving a picture name over bytes that are plain text.
  tavrin::testutil::spit(dir / "text.png", "not a picture at all");
  tavrin::testutil::spit(dir / "secret.txt", "the password is swordfish");
  // The link's name claims a picture but its target holds text, so the content behind the link has
  // to decide.
  std::filesystem::create_symlink(dir / "secret.txt", dir / "shadow.png");
  // Reading this device never reaches an end, so it has to be refused before its content is
  // loaded.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.png");
  // Opening a pipe for reading normally blocks until a writer appears, and none does here. A
  // writer that opened it before checking the file type would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  struct Case {
    std::string destination;
    bool embedded;
  } cases[] = {
      {"p.PNG", true},        {"photo.Png", true}, {"notes.txt", false},       {"data.json", false},
      {"secret.docx", false}, {"text.png", false}, {"shadow.png", false},      {"zero.png", false},
      {"/dev/zero", false},   {"fifo.png", false}, {"/proc/self/fd/0", false},
  };
  for (const Case& c : cases) {
    std::string b = body(write("![x](" + c.destination + ")", "", dir.path()).xml);
    // Turns the search result into a bool, so one check serves both the embedded and the refused
    // files.
    EXPECT_EQ(b.find("<w:drawing>") != std::string::npos, c.embedded) << c.destination;
    if (!c.embedded) {
      // A refused file must still leave a link, so the reader of the document sees that something
      // was there.
      EXPECT_NE(b.find("w:hyperlink"), std::string::npos) << c.destination << ": " << b;
    }
  }
}

// A picture past the document's picture budget falls back exactly as a file that is no picture
// does: an empty paragraph, then the image as a linked text paragraph.
TEST(DocxWriters, PicturePastTheBudgetIsLinkedLikeAFileThatIsNoPicture) {
  // Both folders use the same file name, so the Markdown, the alt text and the link target are
  // identical. Any difference in the output can then come only from the file or the budget.
  TempDir real, fake;
  std::filesystem::copy_file(std::string(TAVRIN_SOURCE_DIR) + "/examples/images/pipeline.png",
                             real / "p.png");
  tavrin::testutil::spit(fake / "p.png", "not a picture at all");
  // Repeats the steps of write() because the budget has to be set on the document before the
  // blocks are written. The xml field holds only the body here, unlike the result of write().
  auto writeWithBudget = [](const std::string& baseDir, size_t budget) {
    auto doc = docx::DocxDocument::fromTemplate();
    EXPECT_TRUE(doc);
    doc->setPictureBudget(budget);
    auto tree = markdown::parse("![diagram](p.png)\n");
    writeBlocks(*doc, *tree, baseDir, 0, StyleByName(""));
    return Written{body(doc->documentXml()), doc->documentRelationshipsXml()};
  };
  // The real picture is larger than 100 bytes, so the budget is what turns it away.
  Written overBudget = writeWithBudget(real.path(), 100);
  // The full limit applies here, so only the file's content can cause the fallback.
  Written noPicture = writeWithBudget(fake.path(), docx::kMaxDocumentPictureBytes);
  EXPECT_EQ(overBudget.xml, noPicture.xml);
  // Equal relationships show that the picture over budget leaves no entry behind. The link taking
  // rId9 in the next check shows that no id was used up either.
  EXPECT_EQ(overBudget.rels, noPicture.rels);
  EXPECT_TRUE(overBudget.xml.starts_with("<w:p></w:p><w:p><w:hyperlink r:id=\"rId9\">"))
      << overBudget.xml;
  EXPECT_NE(overBudget.xml.find("<w:t>diagram</w:t>"), std::string::npos);
  EXPECT_EQ(overBudget.xml.find("<w:drawing>"), std::string::npos);
  // Within the budget the same picture is embedded.
  EXPECT_NE(writeWithBudget(real.path(), 4096).xml.find("<w:drawing>"), std::string::npos);
}

TEST(DocxWriters, ResolveLocalImage) {
  TempDir dir;
  // One character is no picture, yet the cases below expect this file to resolve: this step looks
  // at the path and the kind of file, not at its bytes.
  tavrin::testutil::spit(dir / "a.png", "x");
  // A folder with a picture's name exists but is no file, so it must give an empty result.
  std::filesystem::create_directories(dir / "sub.png");
  struct C {
    // An empty want means that the destination names no usable local file, whether through its
    // scheme, a missing base folder, or nothing suitable at the path.
    std::string dest, base, want;
  } cases[] = {
      {"", dir.path(), ""},
      {"a.png", dir.path(), dir / "a.png"},
      {"./x/../a.png", dir.path(), dir / "a.png"},
      {"a.png", "", ""},
      {dir / "a.png", "", dir / "a.png"},
      {"file://" + (dir / "a.png"), "", dir / "a.png"},
      {"https://example.com/a.png", dir.path(), ""},
      {"data://a.png", dir.path(), ""},
      {"sub.png", dir.path(), ""},
      {"missing.png", dir.path(), ""},
  };
  // The dotted case has to be folded as text before the file is looked up: its folder x does not
  // exist, so ./x/../a.png is found only once it has become a.png. The result is the folded path,
  // not the spelling in the Markdown.
  for (const C& c : cases) EXPECT_EQ(resolveLocalImage(c.dest, c.base), c.want) << c.dest;
}

}  // namespace
}  // namespace tavrin::convert
