// The WordprocessingML that each construct of the document model produces.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "docx/document.h"
#include "docx/xml_text.h"

namespace tavrin::docx {
namespace {

// Small documents are built through the model's append and set calls, serialised, and compared
// with literal XML, so a changed byte in the output fails a test. All tests but the one that calls
// escapeXml directly start from newDocument, which loads the template with its eight
// relationships, and most then read the result through bodyOf. The append calls return pointers
// into the document's tree, and the setters change that tree until flushing or packaging turns it
// into XML. Hyperlinks touch two parts at once: the body carries only a relationship id, and the
// relationships part maps that id to the address.
DocxDocument newDocument() {
  auto doc = DocxDocument::fromTemplate();
  EXPECT_TRUE(doc.has_value()) << doc.error().message();
  // The move is spelled out because *doc refers into the local result object and would not be
  // moved implicitly on return.
  return std::move(*doc);
}

// The body's content between <w:body> and the section properties.
std::string bodyOf(const DocxDocument& doc) {
  std::string xml = doc.documentXml();
  // 8 is the length of the opening w:body tag, so the cut begins right after it.
  size_t start = xml.find("<w:body>") + 8;
  // The first match is the real section properties: a less-than sign in a document's text is
  // written as an entity, so text cannot imitate the tag.
  size_t end = xml.find("<w:sectPr>");
  return xml.substr(start, end - start);
}

TEST(DocumentXml, EmptyDocumentHoldsOnlyTheSectionProperties) {
  DocxDocument doc = newDocument();
  std::string xml = doc.documentXml();
  // Only the start and the end are compared in full; the namespace declarations in between are
  // left open, apart from the check of mc:Ignorable below.
  EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<w:document "));
  // Page sizes and margins are in twentieths of a point: 12240 by 15840 is 8.5 by 11 inches, and
  // 1440 is one inch. Childless elements are written with a separate closing tag, never in the
  // self-closing form, and the other expectations here rely on that too.
  EXPECT_TRUE(xml.ends_with(
      "<w:body><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"></w:pgSz>"
      "<w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" w:left=\"1800\" w:header=\"720\" "
      "w:footer=\"720\" w:gutter=\"0\"></w:pgMar><w:cols w:space=\"720\"></w:cols>"
      "<w:docGrid w:linePitch=\"360\"></w:docGrid></w:sectPr></w:body></w:document>"))
      << xml;
  EXPECT_NE(xml.find("mc:Ignorable=\"w14 wp14 w15\""), std::string::npos);
}

// Whitespace at either end of the text, a tab or no-break space included, calls for
// xml:space="preserve"; inner whitespace alone does not. Characters that XML cannot carry are
// replaced by U+FFFD rather than dropped, so the text keeps its positions.
TEST(DocumentXml, TextIsEscapedAndPreservedExactlyWhenItHasOuterSpace) {
  struct Case {
    const char* name;
    std::string text;
    std::string xml;
  };
  // Texts holding a NUL are built with an explicit length, since a plain C string would end there.
  // The control character literal is split in two because \x01b would be read as one longer hex
  // escape. In the invalid UTF-8 case the byte C3 expects a continuation byte but meets a bracket:
  // only C3 is replaced and the bracket survives.
  const Case cases[] = {
      {"plain", "x", "<w:t>x</w:t>"},
      {"spaces around", " x ", "<w:t xml:space=\"preserve\"> x </w:t>"},
      {"inner space only", "a b", "<w:t>a b</w:t>"},
      {"trailing tab", "x\t", "<w:t xml:space=\"preserve\">x&#x9;</w:t>"},
      {"no-break space at start", "\u00A0x", "<w:t xml:space=\"preserve\">\u00A0x</w:t>"},
      {"line feed stays text", "a\nb", "<w:t>a&#xA;b</w:t>"},
      {"carriage return", "a\rb", "<w:t>a&#xD;b</w:t>"},
      {"markup characters", "<a href='x'>&\"", "<w:t>&lt;a href=&#39;x&#39;&gt;&amp;&#34;</w:t>"},
      {"control character",
       std::string("a\x01"
                   "b\x1f",
                   4),
       "<w:t>a\uFFFDb\uFFFD</w:t>"},
      {"nul", std::string("a\0b", 3), "<w:t>a\uFFFDb</w:t>"},
      {"invalid utf-8", "a\xC3(\xFF", "<w:t>a\uFFFD(\uFFFD</w:t>"},
      {"non-characters", "\uFFFE\uFFFF", "<w:t>\uFFFD\uFFFD</w:t>"},
      {"valid multibyte", "\u00e9\u4e2d\U0001F600", "<w:t>\u00e9\u4e2d\U0001F600</w:t>"},
      {"empty", "", "<w:t></w:t>"},
  };
  for (const Case& c : cases) {
    // A new document for each case lets the whole body be compared, with no paragraphs of earlier
    // cases in it.
    DocxDocument doc = newDocument();
    doc.appendTextParagraph(c.text);
    EXPECT_EQ(bodyOf(doc), "<w:p><w:r>" + c.xml + "</w:r></w:p>") << c.name;
  }
}

// Long texts are scanned many bytes at a time: whatever needs escaping must be found at every
// offset, near the start, across the middle and in the tail of such a stretch.
TEST(DocumentXml, EscapingFindsWhatItReplacesAtEveryOffsetOfALongText) {
  struct Case {
    const char* name;
    std::string text;
    std::string xml;
  };
  // Broken UTF-8 is replaced byte by byte: E4 B8 is the start of a three-byte character without
  // its last byte, and gives two U+FFFD, not one. The delete character and valid multibyte text
  // must pass unchanged, which catches a scan that treats every unusual byte as an error.
  const Case cases[] = {
      {"ampersand", "&", "&amp;"},
      {"quote", "\"", "&#34;"},
      {"apostrophe", "'", "&#39;"},
      {"tab", "\t", "&#x9;"},
      {"control character", "\x1f", "\uFFFD"},
      {"nul", std::string(1, '\0'), "\uFFFD"},
      {"delete stays", "\x7f", "\x7f"},
      {"valid multibyte stays", "\u00e9\U0001F600", "\u00e9\U0001F600"},
      {"lone continuation byte", "\x80", "\uFFFD"},
      {"truncated sequence", "\xE4\xB8", "\uFFFD\uFFFD"},
      {"non-character", "\uFFFF", "\uFFFD"},
  };
  // 46 characters, none of which needs escaping, so a difference in the output comes from the
  // inserted text.
  const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
  for (const Case& c : cases) {
    // The bound is inclusive: offset 0 puts the text before the filler and offset 46 puts it at
    // the very end, which makes 47 positions per case.
    for (size_t at = 0; at <= plain.size(); ++at) {
      std::string text = plain.substr(0, at) + c.text + plain.substr(at);
      EXPECT_EQ(escapeXml(text), plain.substr(0, at) + c.xml + plain.substr(at))
          << c.name << " at " << at;
    }
  }
  // Two in one stretch, and one stretch after another.
  EXPECT_EQ(escapeXml("0123456<89abcdef0123456789a>cdef0123456789abcdef&"),
            "0123456&lt;89abcdef0123456789a&gt;cdef0123456789abcdef&amp;");
}

TEST(DocumentXml, RunPropertiesAreWrittenInSchemaOrderWhateverTheOrderOfSetting) {
  DocxDocument doc = newDocument();
  Paragraph* p = doc.appendEmptyParagraph();
  docx::Run* run = doc.appendRun(p, "t");
  // The setters run in exactly the reverse of the order expected in the output, from shading back
  // to font, so a writer that followed the order of the calls would fail.
  run->setShading("clear", "auto", "F3F4F6");
  run->setUnderline("single");
  run->setColor("0563C1");
  run->setStrike();
  run->setItalic();
  run->setBold();
  run->setFont("Old");
  run->setFont("Georgia");  // replaces the earlier value
  EXPECT_EQ(
      bodyOf(doc),
      "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Georgia\" w:hAnsi=\"Georgia\"></w:rFonts>"
      "<w:b w:val=\"true\"></w:b><w:i w:val=\"true\"></w:i><w:strike w:val=\"true\"></w:strike>"
      "<w:color w:val=\"0563C1\"></w:color><w:u w:val=\"single\"></w:u>"
      "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F3F4F6\"></w:shd></w:rPr>"
      "<w:t>t</w:t></w:r></w:p>");
}

TEST(DocumentXml, ParagraphPropertiesAreWrittenInSchemaOrder) {
  DocxDocument doc = newDocument();
  Paragraph* p = doc.appendEmptyParagraph();
  // Again the reverse of the expected order: indent, border, style go in, and style, border,
  // indent come out. The paragraph has no runs, so its properties are its only content.
  p->setLeftIndent(1440);
  p->setBottomBorder("single", "CBD5E1");
  p->setStyle("ListBullet");
  EXPECT_EQ(bodyOf(doc),
            "<w:p><w:pPr><w:pStyle w:val=\"ListBullet\"></w:pStyle>"
            "<w:pBdr><w:bottom w:val=\"single\" w:color=\"CBD5E1\"></w:bottom></w:pBdr>"
            "<w:ind w:left=\"1440\"></w:ind></w:pPr></w:p>");
}

TEST(DocumentXml, BreaksFollowTheRunsChildrenAndCarryNoAttributes) {
  DocxDocument doc = newDocument();
  Paragraph* p = doc.appendEmptyParagraph();
  doc.appendRun(p, "a");
  // Even an empty text gives the run a w:t element, and the break is written after it within the
  // same run.
  docx::Run* br = doc.appendRun(p, "");
  DocxDocument::appendBreak(br);
  doc.appendRun(p, "b");
  EXPECT_EQ(bodyOf(doc),
            "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:t></w:t><w:br></w:br></w:r><w:r><w:t>b</w:t></"
            "w:r></w:p>");
}

TEST(DocumentXml, TablesHaveStyleEmptyGridEmptyRowPropertiesAndBareCells) {
  DocxDocument doc = newDocument();
  Table* table = doc.appendTable();
  table->setStyle("TableGrid");
  for (int r = 0; r < 2; ++r) {
    TableRow* row = DocxDocument::appendRow(table);
    // appendCell returns the paragraph inside the new cell, which is why its result can go
    // straight to appendRun.
    doc.appendRun(DocxDocument::appendCell(row), "c" + std::to_string(r));
    // A cell left unfilled still holds an empty paragraph; WordprocessingML requires a cell to
    // contain a paragraph.
    DocxDocument::appendCell(row);
  }
  // Something after the table shows that later content lands beside it in the body, not in its
  // last cell.
  doc.appendEmptyParagraph();
  EXPECT_EQ(bodyOf(doc),
            "<w:tbl><w:tblPr><w:tblStyle "
            "w:val=\"TableGrid\"></w:tblStyle></w:tblPr><w:tblGrid></w:tblGrid>"
            "<w:tr><w:trPr></w:trPr><w:tc><w:p><w:r><w:t>c0</w:t></w:r></w:p></w:tc><w:tc><w:p></"
            "w:p></w:tc></w:tr>"
            "<w:tr><w:trPr></w:trPr><w:tc><w:p><w:r><w:t>c1</w:t></w:r></w:p></w:tc><w:tc><w:p></"
            "w:p></w:tc></w:tr>"
            "</w:tbl><w:p></w:p>");
}

TEST(DocumentXml, PointersStayValidWhileMoreIsAppendedAndWhenTheDocumentMoves) {
  DocxDocument doc = newDocument();
  Paragraph* first = doc.appendEmptyParagraph();
  docx::Run* run = doc.appendRun(first, "x");
  // Enough paragraphs, and then enough runs in the first one, to make a container that relocates
  // its elements on growth leave first and run dangling.
  for (int i = 0; i < 1000; ++i) doc.appendRun(doc.appendEmptyParagraph(), "y");
  for (int i = 0; i < 100; ++i) doc.appendRun(first, "z");
  // The old pointers are used only after the move, and their changes must show up in the output of
  // moved.
  DocxDocument moved = std::move(doc);
  run->setBold();
  {
    // The string is gone before the body is serialised, so a model that kept only a view of it
    // would read freed memory.
    std::string style = "Heading1";  // the model keeps its own copy of every text
    first->setStyle(style);
  }
  EXPECT_EQ(first->runs().front(), run);
  // The one run made at the start plus the 100 added in the loop.
  EXPECT_EQ(first->runs().size(), 101u);
  EXPECT_TRUE(run->properties()->bold.value());
  EXPECT_TRUE(bodyOf(moved).starts_with(
      "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"></w:pStyle></w:pPr><w:r><w:rPr><w:b "
      "w:val=\"true\"></w:b></w:rPr><w:t>x</w:t></w:r><w:r><w:t>z</w:t></w:r>"));
}

// Runs of one hyperlink share its element; a run of another link or outside links closes it.
TEST(DocumentXml, OneHyperlinkElementPerStretchOfRunsOfOneLink) {
  DocxDocument doc = newDocument();
  // These links are made by hand and never registered as relationships: writing the body needs
  // only their ids.
  Hyperlink a{"rId20", {}}, b{"rId21", {}};
  struct Case {
    const char* name;
    std::vector<const Hyperlink*> runs;
    std::string xml;
  };
  const std::string ra = "<w:hyperlink r:id=\"rId20\">", rb = "<w:hyperlink r:id=\"rId21\">",
                    end = "</w:hyperlink>", r = "<w:r><w:t>t</w:t></w:r>";
  // With a link, a plain run and the same link again, the element is closed and reopened, so rId20
  // appears on two elements. Merging them would pull the plain run into the link.
  const Case cases[] = {
      {"one link run", {&a}, ra + r + end},
      {"two runs of one link", {&a, &a}, ra + r + r + end},
      {"two links side by side", {&a, &b}, ra + r + end + rb + r + end},
      {"plain run between runs of one link", {&a, nullptr, &a}, ra + r + end + r + ra + r + end},
      {"plain runs around", {nullptr, &b, nullptr}, r + rb + r + end + r},
  };
  for (const Case& c : cases) {
    Paragraph* p = doc.appendEmptyParagraph();
    // A null link stands for a run outside any hyperlink.
    for (const Hyperlink* link : c.runs) p->addRun(link)->addText("t");
    std::string body = bodyOf(doc);
    // The cases share one document, so earlier paragraphs come first and only the end is compared.
    // The expected text includes the paragraph's opening tag, which still pins the whole last
    // paragraph.
    EXPECT_TRUE(body.ends_with("<w:p>" + c.xml + "</w:p>")) << c.name << "\n" << body;
  }
}

// Flushing turns the body so far into XML and frees its tree; packaging flushes too. Neither may
// change a byte of what is written, whenever they happen and however often, in a short document
// and in one long enough for its main part to be compressed as it is written.
TEST(DocumentXml, FlushingAndPackagingMidwayChangeNothingInTheOutput) {
  // Each block adds a styled paragraph, a link with a relationship of its own and a table, so
  // flushing has to cope with each of these. Properties are set after the append that returned the
  // run, so a flush may come only between blocks, when no pointer into the tree is still in use.
  auto fill = [](DocxDocument& doc, int block) {
    Paragraph* p = doc.appendTextParagraph("block " + std::to_string(block));
    p->setStyle("Heading2");
    doc.appendHyperlinkRun(p, " link ", "https://example.com/" + std::to_string(block))
        ->setUnderline("single");
    Table* table = doc.appendTable();
    table->setStyle("TableGrid");
    doc.appendRun(DocxDocument::appendCell(DocxDocument::appendRow(table)), "cell")->setBold();
  };
  // The plain document is neither flushed nor packaged until the last comparisons, which makes it
  // the reference for the other.
  for (int blocks : {50, 3000}) {
    SCOPED_TRACE(blocks);
    DocxDocument plain = newDocument();
    DocxDocument flushed = newDocument();
    for (int block = 0; block < blocks; ++block) {
      fill(plain, block);
      fill(flushed, block);
      // The last flush comes after block 48 of 50 or 2997 of 3000, so the documents are compared
      // below while the flushed one is part finished XML and part live tree.
      if (block % 3 == 0) flushed.flushBody();
      // Packages midway after blocks 20 and 25 in the short document, and 20 and 1500 in the long
      // one; appending must carry on normally afterwards.
      if (block == 20 || block == blocks / 2) {
        ASSERT_TRUE(flushed.packageBytes().has_value());
      }
    }
    EXPECT_EQ(flushed.documentXml(), plain.documentXml());
    auto first = flushed.packageBytes();
    ASSERT_TRUE(first.has_value());
    // Packaging flushes whatever was left, so the tree is empty, yet the next line still expects
    // the complete document XML.
    EXPECT_TRUE(flushed.body().empty());
    EXPECT_EQ(flushed.documentXml(), plain.documentXml());
    // A failed packaging becomes an empty string here and so counts as a difference. The last
    // check packages the same document again, since packaging must not use up its content.
    EXPECT_TRUE(*first == plain.packageBytes().value_or(""));
    EXPECT_TRUE(*first == flushed.packageBytes().value_or(""));
  }
}

// A hyperlink is a child of its paragraph between the runs around it, with its own external
// relationship; the runs inside it count as the paragraph's runs for formatting.
TEST(DocumentXml, HyperlinksWrapTheirRunsAndTakeTheNextRelationship) {
  DocxDocument doc = newDocument();
  Paragraph* p = doc.appendEmptyParagraph();
  doc.appendRun(p, "a ");
  docx::Run* link = doc.appendHyperlinkRun(p, " go ", "https://example.com/?a=1&b=2");
  // The linked run is the paragraph's last run although it sits inside the hyperlink element, so
  // formatting code can reach it like any other.
  EXPECT_EQ(p->lastRun(), link);
  link->setUnderline("single");
  doc.appendRun(p, "b");
  // A fragment is treated like any other address: it takes the next id and an external
  // relationship, not a bookmark reference.
  doc.appendHyperlinkRun(doc.appendEmptyParagraph(), "second", "#frag");
  EXPECT_EQ(bodyOf(doc),
            "<w:p><w:r><w:t xml:space=\"preserve\">a </w:t></w:r>"
            "<w:hyperlink r:id=\"rId9\"><w:r><w:rPr><w:u w:val=\"single\"></w:u></w:rPr>"
            "<w:t xml:space=\"preserve\"> go </w:t></w:r></w:hyperlink>"
            "<w:r><w:t>b</w:t></w:r></w:p>"
            "<w:p><w:hyperlink r:id=\"rId10\"><w:r><w:t>second</w:t></w:r></w:hyperlink></w:p>");
  ASSERT_EQ(p->runs().size(), 3u);
  // The linked run counts once, in its written place between the two plain runs.
  EXPECT_EQ(*std::next(p->runs().begin()), link);
  EXPECT_EQ(link->hyperlink()->relationshipId, "rId9");
  std::string rels = doc.documentRelationshipsXml();
  // The address is escaped as an attribute value, so its ampersand becomes an entity in the
  // relationships part.
  EXPECT_NE(
      rels.find("<Relationship Id=\"rId9\" Type=\"" + std::string(kHyperlinkRelationshipType) +
                "\" Target=\"https://example.com/?a=1&amp;b=2\" TargetMode=\"External\">"),
      std::string::npos)
      << rels;
  EXPECT_NE(rels.find("Id=\"rId10\" Type=\"" + std::string(kHyperlinkRelationshipType) +
                      "\" Target=\"#frag\" TargetMode=\"External\""),
            std::string::npos)
      << rels;
}

TEST(DocumentXml, RelationshipIdsStartAfterTheTemplatesEight) {
  DocxDocument doc = newDocument();
  EXPECT_EQ(doc.relationshipCount(), 8u);
  // The caller asks for the free id first and then registers the relationship under it; once that
  // is added, the next id is rId10.
  std::string first = doc.nextRelationshipId();
  doc.addRelationship(first, std::string(kHyperlinkRelationshipType),
                      "https://example.com/?a=1&b=2", "External");
  EXPECT_EQ(first, "rId9");
  EXPECT_EQ(doc.nextRelationshipId(), "rId10");
  std::string rels = doc.documentRelationshipsXml();
  // The expected text runs on into the closing tag of the part, which proves that the new
  // relationship is the last one.
  EXPECT_NE(
      rels.find(
          "<Relationship Id=\"rId9\" Type=\"" + std::string(kHyperlinkRelationshipType) +
          "\" Target=\"https://example.com/?a=1&amp;b=2\" TargetMode=\"External\"></Relationship>"
          "</Relationships>"),
      std::string::npos)
      << rels;
  EXPECT_NE(
      rels.find("<Relationship Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                "2006/relationships/theme\" Target=\"theme/theme1.xml\"></Relationship>"),
      std::string::npos)
      << rels;
}

// Types and target modes repeat from one relationship to the next and are kept once; every value
// is still escaped, and the part ends exactly after the last one.
TEST(DocumentXml, RelationshipsWithRepeatedValuesAreEachWrittenEscaped) {
  DocxDocument doc = newDocument();
  // Type, target and mode each hold a character that needs escaping. The second relationship
  // repeats the type and mode, so a stored value that was escaped only on first use, or escaped
  // twice, would show.
  doc.addRelationship("rId9", "urn:x?a&b", "a<b", "Ext\"ernal");
  doc.addRelationship("rId10", "urn:x?a&b", "c'd", "Ext\"ernal");
  // An empty target mode leaves the attribute out instead of writing it empty.
  doc.addRelationship("rId11", "urn:x?a&b", "e", "");
  // The template's eight plus the three added here.
  EXPECT_EQ(doc.relationshipCount(), 11u);
  std::string rels = doc.documentRelationshipsXml();
  const std::string tail =
      "<Relationship Id=\"rId9\" Type=\"urn:x?a&amp;b\" Target=\"a&lt;b\" "
      "TargetMode=\"Ext&#34;ernal\"></Relationship>"
      "<Relationship Id=\"rId10\" Type=\"urn:x?a&amp;b\" Target=\"c&#39;d\" "
      "TargetMode=\"Ext&#34;ernal\"></Relationship>"
      "<Relationship Id=\"rId11\" Type=\"urn:x?a&amp;b\" Target=\"e\"></Relationship>"
      "</Relationships>";
  // Joining the end of the template's last entry to the tail shows that the added ones follow it
  // directly, in the order they were added.
  EXPECT_TRUE(rels.ends_with("Target=\"theme/theme1.xml\"></Relationship>" + tail)) << rels;
}

}  // namespace
}  // namespace tavrin::docx
