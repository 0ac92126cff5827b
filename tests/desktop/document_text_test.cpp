#include "desktop/document_text.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/dispatch.h"
#include "service_fixture.h"

namespace tavrin::desktop {
namespace {

using tavrin::testutil::slurp;
using tavrin::testutil::spit;

const std::string kBom = "\xEF\xBB\xBF";

// Reading a file for the editor and writing the editor's text back: the text the editor gets, the
// format remembered, and that an unchanged text gives back every byte.
TEST(DocumentText, ReadsAndWritesBackEveryByte) {
  struct Case {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
    std::string text;
    bool bom;
    LineEnds ends;
    size_t badBytes;
  };
  const Case cases[] = {
      {"plain", "# A\nb\n", TextEncoding::Utf8, "# A\nb\n", false, LineEnds::Lf, 0},
      {"crlf", "# A\r\nb\r\n", TextEncoding::Utf8, "# A\nb\n", false, LineEnds::Crlf, 0},
      {"bom and crlf", kBom + "Caf\xC3\xA9\r\n", TextEncoding::Utf8, "Caf\xC3\xA9\n", true,
       LineEnds::Crlf, 0},
      {"only a bom", kBom, TextEncoding::Utf8, "", true, LineEnds::Lf, 0},
      {"no line end at all", "x", TextEncoding::Utf8, "x", false, LineEnds::Lf, 0},
      // A real U+FFFD in the file is text, not a bad byte.
      {"replacement character", "a\xEF\xBF\xBD", TextEncoding::Utf8, "a\xEF\xBF\xBD", false,
       LineEnds::Lf, 0},
      {"latin-1", "Caf\xE9 \x80\r\n", TextEncoding::Windows1252, "Caf\xC3\xA9 \xE2\x82\xAC\n",
       false, LineEnds::Crlf, 0},
      // The bytes Windows-1252 leaves undefined come back as they were.
      {"undefined bytes", "\x81\x8D\x8F\x90\x9D", TextEncoding::Windows1252,
       "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", false, LineEnds::Lf, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorText read = decodeDocument(c.bytes, c.encoding);
    EXPECT_EQ(read.text, c.text);
    EXPECT_EQ(read.format.bom, c.bom);
    EXPECT_EQ(read.format.lineEnds, c.ends);
    EXPECT_EQ(read.format.badBytes, c.badBytes);
    auto written = encodeDocument(read.text, read.format);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, c.bytes);
  }
}

TEST(DocumentText, TheMajorityOfLineEndsDecides) {
  EXPECT_EQ(decodeDocument("a\r\nb\r\nc\n", TextEncoding::Utf8).format.lineEnds, LineEnds::Crlf);
  EXPECT_EQ(decodeDocument("a\r\nb\nc\n", TextEncoding::Utf8).format.lineEnds, LineEnds::Lf);
  // The editor sees LF only; a lone CR is no line end and stays.
  EXPECT_EQ(decodeDocument("a\r\nb\rc\n", TextEncoding::Utf8).text, "a\nb\rc\n");
}

TEST(DocumentText, BytesThatAreNotUtf8AreCountedAndShownAsReplacements) {
  EditorText read = decodeDocument("Caf\xE9 \xC3", TextEncoding::Utf8);
  EXPECT_EQ(read.text, "Caf\xEF\xBF\xBD \xEF\xBF\xBD");
  EXPECT_EQ(read.format.badBytes, 2u);
}

TEST(DocumentText, SavingKeepsTheFormatForNewLinesAndDoesNotDoubleIt) {
  DiskFormat crlfBom{TextEncoding::Utf8, true, LineEnds::Crlf, 0};
  EXPECT_EQ(*encodeDocument("a\nnew\n", crlfBom), kBom + "a\r\nnew\r\n");
  // Text that already carries them (a caller other than the editor) gets no second CR or mark.
  EXPECT_EQ(*encodeDocument(kBom + "a\r\nb\n", crlfBom), kBom + "a\r\nb\r\n");
}

TEST(DocumentText, ACharacterWindows1252CannotHoldIsAnErrorNotASubstitute) {
  DiskFormat latin{TextEncoding::Windows1252, false, LineEnds::Lf, 0};
  auto written = encodeDocument("caf\xC3\xA9\nok \xE2\x86\x92 no\n", latin);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message().find("\xE2\x86\x92"), std::string::npos)
      << written.error().message();
  EXPECT_NE(written.error().message().find("line 2"), std::string::npos);
}

TEST(DocumentText, EncodingNames) {
  EXPECT_EQ(*encodingFromName(" Windows-1252 "), TextEncoding::Windows1252);
  EXPECT_EQ(*encodingFromName("UTF-8"), TextEncoding::Utf8);
  EXPECT_FALSE(encodingFromName("koi8-r"));
}

// Through the service, as the page uses it: read, edit, save.
TEST_F(Service, SaveWritesTheDocumentBackAsTheFileHadIt) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* encoding;  // as the page asks for it
    std::string edited;    // what the editor sends back
    std::string saved;
  };
  const Case cases[] = {
      {"crlf with a bom", kBom + "# T\r\nbody\r\n", "", "# T\nbody!\n", kBom + "# T\r\nbody!\r\n"},
      {"latin-1 reopened", "Caf\xE9\n", "windows-1252", "Caf\xC3\xA9!\n", "Caf\xE9!\n"},
      {"not utf-8, utf-8 chosen", "Caf\xE9", "utf-8", "Caf\xEF\xBF\xBD!", "Caf\xEF\xBF\xBD!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spit(dir / "doc.md", c.bytes);
    ASSERT_TRUE(service->ReadDocument(dir / "doc.md", c.encoding).result.ok);
    TextResult saved = service->SaveText(dir / "doc.md", c.edited);
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(slurp(dir / "doc.md"), c.saved);
  }
}

TEST_F(Service, AFileThatIsNotUtf8IsNotSavedOverWithReplacements) {
  spit(dir / "latin.md", "Caf\xE9");
  OpenedDocument opened = service->ReadDocument(dir / "latin.md");
  ASSERT_TRUE(opened.result.ok);
  EXPECT_EQ(opened.format.badBytes, 1u);
  TextResult refused = service->SaveText(dir / "latin.md", opened.result.value + "!");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("Windows-1252"), std::string::npos) << refused.error;
  EXPECT_EQ(slurp(dir / "latin.md"), "Caf\xE9");
  // Save As is the user choosing UTF-8.
  shell.savePath = dir / "copy.md";
  ASSERT_TRUE(service->SaveTextAs(opened.result.value + "!").ok);
  EXPECT_EQ(slurp(dir / "copy.md"), "Caf\xEF\xBF\xBD!");
  EXPECT_EQ(slurp(dir / "latin.md"), "Caf\xE9");
}

TEST_F(Service, SaveAsKeepsLineEndsAndWritesUtf8) {
  spit(dir / "win.md", "Caf\xE9\r\n");
  ASSERT_TRUE(service->ReadDocument(dir / "win.md", "windows-1252").result.ok);
  shell.savePath = dir / "copy.md";
  ASSERT_TRUE(service->SaveTextAs("Caf\xC3\xA9 \xE2\x86\x92\n").ok);
  EXPECT_EQ(slurp(dir / "copy.md"), "Caf\xC3\xA9 \xE2\x86\x92\r\n");
  // The copy is now the document, and saving it again keeps it so.
  ASSERT_TRUE(service->SaveText(dir / "copy.md", "x\ny\n").ok);
  EXPECT_EQ(slurp(dir / "copy.md"), "x\r\ny\r\n");
}

TEST_F(Service, ReadFileTellsThePageHowTheFileWasStored) {
  spit(dir / "doc.md", kBom + "a\r\n\xE9\r\n");
  auto answer = dispatch(*service, "ReadFile", Json::array({dir / "doc.md"}));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["value"], "a\n\xEF\xBF\xBD\n");
  EXPECT_EQ((*answer)["encoding"], "utf-8");
  EXPECT_EQ((*answer)["bom"], true);
  EXPECT_EQ((*answer)["lineEnds"], "crlf");
  EXPECT_EQ((*answer)["badBytes"], 1);
  auto latin = dispatch(*service, "ReadFile", Json::array({dir / "doc.md", "windows-1252"}));
  ASSERT_TRUE(latin);
  EXPECT_EQ((*latin)["encoding"], "windows-1252");
  EXPECT_EQ((*latin)["badBytes"], 0);
  auto unknown = dispatch(*service, "ReadFile", Json::array({dir / "doc.md", "ebcdic"}));
  ASSERT_TRUE(unknown);
  EXPECT_EQ((*unknown)["ok"], false);
  EXPECT_EQ((*unknown)["error"], "unknown encoding ebcdic");
}

}  // namespace
}  // namespace tavrin::desktop
