// Coloured code in Word: a run per token with its colour, on only when asked.
#include <gtest/gtest.h>

#include <string>

#include "docx/zip.h"
#include "word/docx_pipeline.h"

namespace tavrin::convert {
namespace {

// Uses the default style with no base folder. A failed conversion or an unreadable package becomes
// an empty entry list, so the caller gets recorded failures and an empty string instead of a
// crash.
std::string documentXml(std::string_view markdown, bool colour) {
  DocumentOptions options;
  options.highlightCode = colour;
  auto bytes = MarkdownToDocxBytesWithOptions(markdown, "default", "", options);
  EXPECT_TRUE(bytes.has_value());
  for (const auto& entry :
       docx::readZip(bytes.value_or("")).value_or(std::vector<docx::ZipEntry>{}))
    if (entry.name == "word/document.xml") return entry.data;
  ADD_FAILURE() << "no main document part";
  return {};
}

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(WordColouredCode, TokensBecomeColouredRunsAndLinesStayLines) {
  const std::string xml =
      documentXml("```python\ndef f():\n    return \"<a&b>\"  # done\n\n```\n", true);
  EXPECT_NE(xml.find("<w:color w:val=\"6D28D9\"></w:color>"), std::string::npos) << xml;  // def
  // The closing and opening angle brackets in the pattern prove that the whole string literal,
  // quotes included, fills one text element unsplit.
  EXPECT_NE(xml.find(">&#34;&lt;a&amp;b&gt;&#34;<"), std::string::npos) << xml;
  EXPECT_NE(xml.find("# done"), std::string::npos);
  EXPECT_EQ(count(xml, "<w:br></w:br>"), 1u);  // two lines; the trailing line ends are dropped
  EXPECT_EQ(count(xml, "w:fill=\"F1F5F9\""), count(xml, "<w:r>"));  // every run shaded
}

TEST(WordColouredCode, WithoutColourOrAKnownLanguageTheDocumentKeepsItsBytes) {
  // An unknown language, a fence without a language and indented code give the colouring nothing
  // to work from, so switching it on must change nothing.
  for (std::string_view markdown :
       {"```no-such-language\nint x;\n```\n", "```\nint x;\n```\n", "    int x;\n"})
    EXPECT_EQ(documentXml(markdown, true), documentXml(markdown, false)) << markdown;
  // This fence does name a language, so the option alone must keep the keyword colour out.
  EXPECT_EQ(documentXml("```cpp\nint x;\n```\n", false).find("6D28D9"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::convert
