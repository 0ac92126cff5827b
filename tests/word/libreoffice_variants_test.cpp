// Every document choice of the Word export gives a package LibreOffice opens: contents field and
// bookmarks, coloured code runs, and styles from a reference file. One small document each, as
// each conversion starts a whole office suite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docx/libreoffice.h"
#include "word/docx_pipeline.h"

namespace tavrin::convert {
namespace {

using docx::testing::TestFolder;

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(LibreOffice, OpensEveryDocumentChoice) {
  if (!docx::testing::haveLibreOffice()) GTEST_SKIP() << docx::testing::kLibreOfficeMissing;
  TestFolder folder;
  auto reference = MarkdownToDocxBytesWithOptions("# House\n", "default", "");
  ASSERT_TRUE(reference.has_value());
  const std::string referencePath = folder.write("house.docx", *reference);

  struct Case {
    std::string name;
    std::string markdown;
    DocumentOptions options;
    // Each text with the number of times the PDF shows it at least.
    std::vector<std::pair<std::string, size_t>> shown;
  };
  DocumentOptions contents, coloured, referenced;
  contents.tableOfContents = true;
  coloured.highlightCode = true;
  referenced.referenceDoc = referencePath;
  const Case cases[] = {
      // The entries read before any field update: each heading shows in the contents and again
      // as itself.
      {"contents",
       "# Alpha chapter\n\n## Beta section\n\nBody text.\n\n### Gamma part\n",
       contents,
       {{"Alpha chapter", 2}, {"Beta section", 2}, {"Gamma part", 2}, {"Body text.", 1}}},
      {"coloured",
       "Code:\n\n```python\ndef greet(name):\n    return \"hi \" + name\n```\n",
       coloured,
       {{"def greet(name):", 1}, {"return", 1}}},
      {"reference",
       "# Title\n\n> quoted\n\n- item\n",
       referenced,
       {{"Title", 1}, {"quoted", 1}, {"item", 1}}},
  };
  for (const Case& c : cases) {
    auto bytes = MarkdownToDocxBytesWithOptions(c.markdown, "default", "", c.options);
    ASSERT_TRUE(bytes.has_value()) << c.name << ": " << bytes.error().message();
    folder.write(c.name + ".docx", *bytes);
    auto text = docx::testing::libreOfficePdfText(folder, c.name);
    ASSERT_TRUE(text.has_value()) << c.name << ": " << text.error().message();
    for (const auto& [shown, times] : c.shown)
      EXPECT_GE(count(*text, shown), times) << c.name << ": " << shown << " in\n" << *text;
  }
}

}  // namespace
}  // namespace tavrin::convert
