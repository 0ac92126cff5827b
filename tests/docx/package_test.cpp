// The saved package: its parts, their order and compression, its soundness, and that a real
// word processor opens it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "docx/document.h"
#include "docx/template.h"
#include "docx/zip.h"
#include "libreoffice.h"
#include "package_check.h"
#include "support/files.h"
#include "test_folder.h"

namespace tavrin::docx {
namespace {

using testing::haveLibreOffice;
using testing::kLibreOfficeMissing;
using testing::kTinyPng;
using testing::libreOfficePdfText;
using testing::packageProblems;
using testing::partOf;
using testing::TestFolder;

using testing::newDocument;

// A document that uses every construct the writers produce.
void fill(DocxDocument& doc, const std::string& picture) {
  // The markup characters, the tab and the line break in these texts, and the & in the link below,
  // make the writers escape or translate them. Unescaped, they would leave a part that is not
  // well-formed, which packageProblems reports.
  Paragraph* heading = doc.appendTextParagraph("Quarterly notes");
  heading->setStyle("Heading1");
  Paragraph* body = doc.appendEmptyParagraph();
  doc.appendRun(body, "Plain text, ");
  docx::Run* bold = doc.appendRun(body, "bold");
  bold->setBold();
  bold->setFont("Georgia");
  // A break needs a run to sit in, so an empty one is added for it.
  DocxDocument::appendBreak(doc.appendRun(body, ""));
  docx::Run* code = doc.appendRun(body, " code & <tags> ");
  code->setShading("clear", "auto", "F3F4F6");
  code->setFont("Consolas");
  for (const char* style : {"ListBullet", "ListNumber", "IntenseQuote"}) {
    Paragraph* p = doc.appendTextParagraph(std::string("styled ") + style);
    p->setStyle(style);
    // Indents are in twentieths of a point: 1440 is 72 points, or one inch.
    p->setLeftIndent(1440);
  }
  doc.appendTextParagraph(" ")->setBottomBorder("single", "CBD5E1");
  Table* table = doc.appendTable();
  table->setStyle("TableGrid");
  for (int r = 0; r < 2; ++r) {
    TableRow* row = DocxDocument::appendRow(table);
    for (int c = 0; c < 2; ++c) doc.appendRun(DocxDocument::appendCell(row), "cell");
  }
  EXPECT_TRUE(doc.appendPicture(picture, 5.5, 3.5).has_value());
  // Asking for an id also uses it up, so it is asked for once and then handed to addRelationship.
  // No run refers to this link; it is here for the relationship part.
  std::string id = doc.nextRelationshipId();
  doc.addRelationship(id, std::string(kHyperlinkRelationshipType), "https://example.com/a?b=1&c=2",
                      "External");
  doc.appendTextParagraph("line one\nline two\ttabbed");
}

// The exact list of names pins both which parts are written and their order, which is plain byte
// order: "[" sorts before "_", and "_" before the small letters. That is why the content types
// come first and "word/_rels/" precedes "word/document.xml". A part added to the template must be
// added here at its sorted place.
TEST(Package, EmptyDocumentIsASoundPackageOfTheSeventeenTemplateParts) {
  auto bytes = newDocument().packageBytes();
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // problems themselves.
  EXPECT_EQ(packageProblems(*bytes), std::vector<std::string>{});
  auto entries = readZip(*bytes);
  ASSERT_TRUE(entries.has_value());
  std::vector<std::string> names;
  for (const ZipEntry& e : *entries) names.push_back(e.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "[Content_Types].xml", "_rels/.rels", "customXml/_rels/item1.xml.rels",
                "customXml/item1.xml", "customXml/itemProps1.xml", "docProps/app.xml",
                "docProps/core.xml", "docProps/thumbnail.jpeg", "word/_rels/document.xml.rels",
                "word/document.xml", "word/fontTable.xml", "word/numbering.xml",
                "word/settings.xml", "word/styles.xml", "word/stylesWithEffects.xml",
                "word/theme/theme1.xml", "word/webSettings.xml"}));
  // Compression is expected of every entry, the JPEG thumbnail included.
  for (const ZipEntry& e : *entries) EXPECT_TRUE(e.deflate) << e.name;
  // The closing "<" in the expected prefix means that the first tag follows the declaration's line
  // break directly, with no blank line or space between.
  for (const char* written : {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                              "word/document.xml", "word/styles.xml"}) {
    EXPECT_TRUE(
        partOf(*bytes, written).starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<"))
        << written;
  }
  std::string body = partOf(*bytes, "word/document.xml");
  // A new document has no paragraph, not even an empty one: the section settings follow the
  // opening body tag at once.
  EXPECT_NE(body.find("<w:body><w:sectPr>"), std::string::npos);
  EXPECT_EQ(body.find("<w:p>"), std::string::npos);
}

TEST(Package, FullDocumentIsSoundAndMediaSortsIntoPlace) {
  TestFolder folder;
  DocxDocument doc = newDocument();
  fill(doc, folder.write("chart.png", kTinyPng));
  auto bytes = doc.packageBytes();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(packageProblems(*bytes), std::vector<std::string>{});
  auto entries = readZip(*bytes);
  ASSERT_TRUE(entries.has_value());
  // The seventeen template parts and the one picture.
  ASSERT_EQ(entries->size(), 18u);
  for (size_t i = 1; i < entries->size(); ++i) {
    // Strictly less, so a name that appears twice fails as well as one out of order.
    EXPECT_LT((*entries)[i - 1].name, (*entries)[i].name);
  }
  // "word/media/" falls after "word/fontTable.xml", which is entry 10, and before
  // "word/numbering.xml", so the picture is entry 11 instead of being added at the end.
  EXPECT_EQ((*entries)[11].name, "word/media/image1.png");
}

// Two documents filled alike must match byte for byte, so nothing that varies between saves, such
// as the current time, may reach the package. The thread test and the save test below compare
// whole packages and rest on this.
TEST(Package, SameContentGivesTheSameBytes) {
  TestFolder folder;
  std::string png = folder.write("p.png", kTinyPng);
  DocxDocument a = newDocument();
  DocxDocument b = newDocument();
  fill(a, png);
  fill(b, png);
  auto first = a.packageBytes();
  auto second = b.packageBytes();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*first == *second);
}

// Each thread builds its own documents from the template, so only state shared behind fromTemplate
// and the writers could make them differ. The reference is built before any thread starts and
// gives the bytes that all of them must reach.
TEST(Package, ConversionsOnSeveralThreadsDoNotDisturbEachOther) {
  TestFolder folder;
  std::string png = folder.write("p.png", kTinyPng);
  DocxDocument reference = newDocument();
  fill(reference, png);
  std::string expected = reference.packageBytes().value_or("");
  // Sized before the threads start and not resized afterwards, because each thread holds a
  // reference to its own element.
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&] {
      // Repeated so that the threads' work is likely to overlap; the last round's bytes are the
      // ones compared.
      for (int i = 0; i < 5; ++i) {
        auto doc = DocxDocument::fromTemplate();
        if (!doc) return;
        fill(*doc, png);
        result = doc->packageBytes().value_or("");
      }
    });
  }
  // The results may be read only after every join, which also makes the threads' writes visible
  // here.
  for (auto& t : threads) t.join();
  for (const auto& result : results) EXPECT_TRUE(result == expected);
}

TEST(Package, SaveCreatesOrTruncatesTheFile) {
  TestFolder folder;
  // The file starts as 1 MiB of "x". Any of it left behind the new package would make the
  // comparison below fail.
  std::string path = folder.write("out.docx", std::string(1 << 20, 'x'));
  ASSERT_TRUE(newDocument().saveDocx(path).has_value());
  auto saved = readFile(path);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, newDocument().packageBytes().value_or(""));
}

// Both failures come back as a Status with an exact message. The empty path has its own text,
// while the missing folder gives the system's reason along with the path.
TEST(Package, SaveFailuresAreReported) {
  TestFolder folder;
  DocxDocument doc = newDocument();
  auto empty = doc.saveDocx("");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(), "Destination file path is empty");
  std::string missing = folder.file("no/such/dir.docx");
  auto noFolder = doc.saveDocx(missing);
  ASSERT_FALSE(noFolder.has_value());
  EXPECT_EQ(noFolder.error().message(), "open " + missing + ": no such file or directory");
}

// The parts are searched as text, not parsed, so attribute order, quotes and even line breaks must
// match the template exactly. Reformatting a template part can fail this test without changing its
// meaning.
TEST(Template, DefinesTheStylesNumberingAndSettingsTheWritersReferTo) {
  auto bytes = newDocument().packageBytes();
  ASSERT_TRUE(bytes.has_value());
  std::string styles = partOf(*bytes, "word/styles.xml");
  for (const char* id : {"Normal", "Heading1", "Heading2", "Heading3", "Heading4", "Heading5",
                         "Heading6", "IntenseQuote", "ListBullet", "ListNumber", "TableGrid"}) {
    EXPECT_NE(styles.find(std::string("w:styleId=\"") + id + "\""), std::string::npos) << id;
  }
  EXPECT_NE(styles.find("<w:name w:val=\"Intense Quote\"/>"), std::string::npos);
  // Font size is in half-points: 22 is 11 points.
  EXPECT_NE(styles.find("<w:sz w:val=\"22\"/>"), std::string::npos);
  // The space after is in twentieths of a point, so 200 is 10 points. With the "auto" rule the
  // line value is in 240ths of a line: 276 / 240 = 1.15 lines.
  EXPECT_NE(styles.find("<w:spacing w:after=\"200\" w:line=\"276\" w:lineRule=\"auto\"/>"),
            std::string::npos);
  std::string numbering = partOf(*bytes, "word/numbering.xml");
  EXPECT_NE(numbering.find("<w:num w:numId=\"1\">"), std::string::npos);
  EXPECT_NE(numbering.find("<w:num w:numId=\"5\">"), std::string::npos);
  EXPECT_NE(numbering.find("<w:lvlText w:val=\"&#xF0B7;\"/>"), std::string::npos);
  EXPECT_NE(numbering.find("<w:lvlText w:val=\"%1.\"/>"), std::string::npos);
  // 720 twentieths of a point is half an inch between default tab stops.
  EXPECT_NE(partOf(*bytes, "word/settings.xml").find("<w:defaultTabStop w:val=\"720\"/>"),
            std::string::npos);
  std::string theme = partOf(*bytes, "word/theme/theme1.xml");
  // The line break and eight spaces are part of the search, tying the font to the major heading;
  // the same name elsewhere in the theme would not count.
  EXPECT_NE(theme.find("<a:majorFont>\n        <a:latin typeface=\"Calibri\"/>"),
            std::string::npos);
  EXPECT_NE(theme.find("<a:minorFont>\n        <a:latin typeface=\"Cambria\"/>"),
            std::string::npos);
}

// The root relationship does point at word/document.xml, but its Type is "x". The main document is
// therefore found by relationship type, not by its usual path, and the template is refused
// although that part is present.
TEST(Template, WithoutAMainDocumentRelationshipTheTemplateIsRejected) {
  std::vector<TemplatePartBytes> parts = {
      {"[Content_Types].xml", "<Types/>"},
      {"_rels/.rels",
       "<Relationships><Relationship Id=\"rId1\" Type=\"x\" Target=\"word/document.xml\"/>"
       "</Relationships>"},
      {"word/document.xml", "<w:document><w:body><w:sectPr></w:sectPr></w:body></w:document>"},
      {"word/_rels/document.xml.rels", "<Relationships/>"},
      {"word/styles.xml", "<w:styles/>"},
  };
  auto model = parseTemplate(parts);
  ASSERT_FALSE(model.has_value());
  EXPECT_EQ(model.error().message(), "root officeDocument type not found");
}

// LibreOffice is the word processor available here; it must turn the package into a PDF that
// holds the document's text.
TEST(Package, LibreOfficeConvertsItToPdf) {
  // A machine without the tools skips the test instead of failing it.
  if (!haveLibreOffice()) GTEST_SKIP() << kLibreOfficeMissing;
  TestFolder folder;
  DocxDocument doc = newDocument();
  fill(doc, folder.write("chart.png", kTinyPng));
  // The name must be the stem passed below plus ".docx", in the same folder, because the
  // conversion looks for it there.
  std::string docx = folder.file("notes.docx");
  ASSERT_TRUE(doc.saveDocx(docx).has_value());
  auto text = libreOfficePdfText(folder, "notes");
  ASSERT_TRUE(text.has_value()) << text.error().message();
  const std::string& content = *text;
  // The phrases come from different constructs: heading, run, escaped text, list style, table cell
  // and line break. "code & <tags>" must come back as typed, so the escaping has to be undone by
  // the reader.
  for (const char* expected : {"Quarterly notes", "Plain text,", "code & <tags>",
                               "styled ListNumber", "cell", "line two"}) {
    EXPECT_NE(content.find(expected), std::string::npos) << expected << " in\n" << content;
  }
}

}  // namespace
}  // namespace tavrin::docx
