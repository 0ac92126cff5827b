// A reference Word file: its styles, theme, fonts and page settings around the program's body.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "docx/libreoffice.h"
#include "docx/reference_template.h"
#include "docx/test_folder.h"
#include "docx/zip.h"
#include "word/docx_pipeline.h"

namespace tavrin::convert {
namespace {

using docx::testing::TestFolder;

std::string partOf(std::string_view package, std::string_view name) {
  for (const auto& entry : docx::readZip(package).value_or(std::vector<docx::ZipEntry>{}))
    if (entry.name == name) return entry.data;
  return {};
}

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void replaceBetween(std::string& text, std::string_view from, std::string_view to,
                    std::string_view with) {
  size_t start = text.find(from);
  ASSERT_NE(start, std::string::npos) << from;
  size_t end = text.find(to, start);
  ASSERT_NE(end, std::string::npos) << to;
  text.replace(start, end + to.size() - start, with);
}

// A Word file as a user would bring one: the program's own output with a red Georgia heading,
// a style of the user's own, no quote style, an A5 landscape page and another theme.
std::string referencePackage() {
  auto own = MarkdownToDocxBytesWithOptions("# Title\n", "default", "");
  EXPECT_TRUE(own.has_value());
  auto entries = docx::readZip(own.value_or(""));
  EXPECT_TRUE(entries.has_value());
  for (docx::ZipEntry& entry : *entries) {
    if (entry.name == "word/styles.xml") {
      replaceBetween(entry.data, "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\">",
                     "</w:style>",
                     "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading "
                     "1\"/><w:rPr><w:rFonts w:ascii=\"Georgia\" w:hAnsi=\"Georgia\"/><w:color "
                     "w:val=\"C00000\"/></w:rPr></w:style>"
                     "<w:style w:type=\"paragraph\" w:customStyle=\"1\" "
                     "w:styleId=\"HouseNote\"><w:name w:val=\"House Note\"/></w:style>");
      replaceBetween(entry.data, "<w:style w:type=\"paragraph\" w:styleId=\"IntenseQuote\">",
                     "</w:style>", "");
    } else if (entry.name == "word/document.xml") {
      replaceBetween(entry.data, "<w:pgSz", "</w:pgSz>",
                     "<w:pgSz w:w=\"11906\" w:h=\"8391\" w:orient=\"landscape\"/>");
    } else if (entry.name == "word/theme/theme1.xml") {
      entry.data.insert(entry.data.find("?>") + 2, "<!-- house theme -->");
    }
  }
  auto bytes = docx::writeZip(entries.value_or(std::vector<docx::ZipEntry>{}));
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or("");
}

Result<std::string> convertWith(std::string_view markdown, const std::string& reference) {
  DocumentOptions options;
  options.referenceDoc = reference;
  return MarkdownToDocxBytesWithOptions(markdown, "default", "", options);
}

TEST(ReferenceDoc, TheFilesStylesPageAndThemeFrameTheBody) {
  TestFolder folder;
  const std::string reference = folder.write("house.docx", referencePackage());
  auto bytes = convertWith("# Title\n\n> quoted\n\n- item\n", reference);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  const std::string styles = partOf(*bytes, "word/styles.xml");
  EXPECT_EQ(count(styles, "w:styleId=\"Heading1\""), 1u);
  EXPECT_NE(styles.find("<w:color w:val=\"C00000\"/>"), std::string::npos);
  EXPECT_NE(styles.find("w:styleId=\"HouseNote\""), std::string::npos);
  // The style the file lacks comes from the built-in set, once, and is not a second default.
  EXPECT_EQ(count(styles, "w:styleId=\"IntenseQuote\""), 1u);
  EXPECT_EQ(count(styles, "w:type=\"paragraph\" w:default=\"1\""), 1u);
  const std::string document = partOf(*bytes, "word/document.xml");
  EXPECT_NE(document.find("<w:pgSz w:w=\"11906\" w:h=\"8391\" w:orient=\"landscape\"/>"),
            std::string::npos);
  EXPECT_EQ(count(document, "<w:pgMar"), 1u);
  EXPECT_NE(partOf(*bytes, "word/theme/theme1.xml").find("house theme"), std::string::npos);
  // The program's own numbering stays, so its lists keep their numbers.
  EXPECT_EQ(partOf(*bytes, "word/numbering.xml"),
            partOf(MarkdownToDocxBytesWithOptions("- item\n", "default", "").value_or(""),
                   "word/numbering.xml"));

  if (!docx::testing::haveLibreOffice()) GTEST_SKIP() << docx::testing::kLibreOfficeMissing;
  folder.write("out.docx", *bytes);
  auto text = docx::testing::libreOfficePdfText(folder, "out");
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_NE(text->find("quoted"), std::string::npos);
  const std::string info =
      "pdfinfo '" + folder.file("out.pdf") + "' > '" + folder.file("info.txt") + "'";
  ASSERT_EQ(std::system(info.c_str()), 0);
  // A5 landscape: 595 x 420 points.
  EXPECT_NE(readFile(folder.file("info.txt")).value_or("").find("595.304 x 419.556"),
            std::string::npos)
      << readFile(folder.file("info.txt")).value_or("");
}

// A reference file that has contents styles of its own (here one made with --toc) keeps them:
// each style id stays unique, and the setting that updates fields is there once.
TEST(ReferenceDoc, ContentsStylesOfTheFileWinOverTheBuiltInOnes) {
  TestFolder folder;
  DocumentOptions contents;
  contents.tableOfContents = true;
  auto own = MarkdownToDocxBytesWithOptions("# Title\n", "default", "", contents);
  ASSERT_TRUE(own.has_value());
  contents.referenceDoc = folder.write("house.docx", *own);
  auto bytes = MarkdownToDocxBytesWithOptions("# Title\n\n## Part\n", "default", "", contents);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  const std::string styles = partOf(*bytes, "word/styles.xml");
  for (const char* id : {"w:styleId=\"TOC1\"", "w:styleId=\"TOC2\"", "w:styleId=\"TOC3\""})
    EXPECT_EQ(count(styles, id), 1u) << id;
  EXPECT_EQ(count(partOf(*bytes, "word/settings.xml"), "<w:updateFields"), 1u);
  EXPECT_EQ(count(partOf(*bytes, "word/document.xml"), "<w:bookmarkStart"), 2u);
}

TEST(ReferenceDoc, AFileThatIsNotAWordPackageIsAClearError) {
  TestFolder folder;
  auto stylesOnly = docx::writeZip(std::vector<docx::ZipEntry>{{"word/styles.xml", "<w:styles/>"}});
  auto bomb = docx::writeZip(std::vector<docx::ZipEntry>{
      {"word/document.xml", "<w:document/>"},
      {"word/styles.xml", std::string(docx::kMaxReferencePartBytes + 1, ' ')}});
  struct Case {
    std::string name, bytes, reason;
  };
  const Case cases[] = {
      {"notes.txt", "just text", "not a Word file (zip open:"},
      {"empty.docx", "", "not a Word file (zip open:"},
      {"styles-only.docx", stylesOnly.value_or(""), "not a Word file (no word/document.xml)"},
      {"bomb.docx", bomb.value_or(""), "not a Word file (zip read: an entry is larger than"},
  };
  for (const Case& c : cases) {
    const std::string path = folder.write(c.name, c.bytes);
    auto bytes = convertWith("text\n", path);
    ASSERT_FALSE(bytes.has_value()) << c.name;
    EXPECT_NE(bytes.error().message().find("reference document " + path + ": " + c.reason),
              std::string::npos)
        << bytes.error().message();
  }
  auto missing = convertWith("text\n", folder.file("missing.docx"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message().find("reference document "), std::string::npos);
}

}  // namespace
}  // namespace tavrin::convert
