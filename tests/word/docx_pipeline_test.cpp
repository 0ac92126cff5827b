// The Word pipeline from Markdown text to package bytes.
#include "word/docx_pipeline.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "docx/zip.h"
#include "support/files.h"

namespace tavrin::convert {
namespace {

// Points the system's temporary folder at a private, initially empty folder, so a test can see
// every temporary file a conversion leaves behind.
class DocxPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    // Copied into a string because the pointer from getenv may stop being valid once setenv runs.
    // An unset variable leaves the optional empty, which is different from a variable set to an
    // empty string.
    if (old) oldTmp_ = old;
    auto dir = createTempDir("", "tavrin-pipeline-test-*");
    // Stops before TMPDIR is changed, so a failed setup never points it at an empty path.
    ASSERT_TRUE(dir.has_value());
    tmp_ = *dir;
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    // Puts back either the old value or the absence of one, so later tests in the same process see
    // the environment as it was. This also undoes the second setenv in
    // ConversionsUseNoTemporaryFile.
    if (oldTmp_) {
      setenv("TMPDIR", oldTmp_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    removeAllQuietly(tmp_);
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : readDir(tmp_).value_or(std::vector<DirEntry>{})) names.push_back(e.name);
    return names;
  }

  std::string tmp_;
  std::optional<std::string> oldTmp_;
};

// Returns a copy of the first entry with this name. A missing part is recorded as a failure and
// gives an empty string, so callers carry on and their own searches fail too. The fatal ASSERT
// macros cannot be used here because the function returns a value.
std::string part(const std::string& bytes, std::string_view name) {
  auto entries = docx::readZip(bytes);
  EXPECT_TRUE(entries.has_value());
  for (const auto& e : entries.value_or(std::vector<docx::ZipEntry>{})) {
    if (e.name == name) return e.data;
  }
  ADD_FAILURE() << "no part " << name;
  return {};
}

TEST_F(DocxPipeline, EmptyMarkdownGivesAPackageWhoseBodyIsOnlyTheSectionProperties) {
  auto bytes = MarkdownToDocxBytesWithOptions("", "", "");
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  auto entries = docx::readZip(*bytes);
  ASSERT_TRUE(entries.has_value());
  // Pins the number of parts in a package without content. A part added to every package has to
  // change this number.
  ASSERT_EQ(entries->size(), 17u);
  EXPECT_EQ(entries->front().name, "[Content_Types].xml");
  std::string document = part(*bytes, "word/document.xml");
  size_t body = document.find("<w:body>");
  ASSERT_NE(body, std::string::npos);
  // The opening body tag has 8 characters and the section properties tag 10, so comparing 18 from
  // the body's start shows that nothing stands between them.
  EXPECT_EQ(document.compare(body, 18, "<w:body><w:sectPr>"), 0) << document;
  EXPECT_TRUE(document.ends_with("</w:sectPr></w:body></w:document>"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(DocxPipeline, LineEndingConventionsGiveIdenticalPackages) {
  auto lf = MarkdownToDocxBytesWithOptions("# Title\n\na\nb\n\n- one\n- two\n", "academic", "");
  auto crlf = MarkdownToDocxBytesWithOptions("# Title\r\n\r\na\r\nb\r\n\r\n- one\r\n- two\r\n",
                                             "academic", "");
  auto cr = MarkdownToDocxBytesWithOptions("# Title\r\ra\rb\r\r- one\r- two\r", "academic", "");
  // All three must hold a value before they are dereferenced below.
  ASSERT_TRUE(lf && crlf && cr);
  // Comparing inside EXPECT_TRUE keeps the binary package out of the failure message. Equality of
  // whole packages also relies on the output holding nothing that varies between runs, such as the
  // current time.
  EXPECT_TRUE(*lf == *crlf);
  EXPECT_TRUE(*lf == *cr);
  // The paragraph "a", line end, "b" is one paragraph with a break, so nothing was lost.
  std::string document = part(*lf, "word/document.xml");
  EXPECT_NE(document.find("<w:t>a</w:t></w:r><w:r><w:t></w:t><w:br></w:br></w:r>"),
            std::string::npos)
      << document;
  EXPECT_NE(document.find("Title"), std::string::npos);
}

// The package is built and zipped in memory: a conversion neither needs nor leaves a temporary
// file, even when the temporary folder is missing.
TEST_F(DocxPipeline, ConversionsUseNoTemporaryFile) {
  auto bytes = MarkdownToDocxBytesWithOptions("see [site](https://example.com)", "", "");
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  // This folder is never created, so a conversion that tried to open a temporary file there would
  // fail. TearDown removes tmp_ itself and does not depend on this value.
  setenv("TMPDIR", (tmp_ + "/missing").c_str(), 1);
  auto again = MarkdownToDocxBytesWithOptions("see [site](https://example.com)", "", "");
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_TRUE(*again == *bytes);
}

// However a document names one file, the package holds it once and every picture points at it.
TEST_F(DocxPipeline, APictureUsedThreeTimesIsStoredOnce) {
  auto png = readFile(std::string(TAVRIN_SOURCE_DIR) + "/examples/images/pipeline.png");
  ASSERT_TRUE(png.has_value());
  ASSERT_TRUE(writeFile(tmp_ + "/p.png", *png).has_value());
  // Three spellings of one file: a plain relative name, one with a leading dot folder, and an
  // absolute file URL. The first two are found through the base folder passed below. Each picture
  // stands in a paragraph of its own.
  std::string markdown =
      "![a](p.png)\n\ntext\n\n![b](./p.png)\n\n![c](file://" + tmp_ + "/p.png)\n";
  auto bytes = MarkdownToDocxBytesWithOptions(markdown, "", tmp_);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  auto entries = docx::readZip(*bytes);
  ASSERT_TRUE(entries.has_value());
  std::vector<std::string> media;
  for (const auto& e : *entries) {
    if (e.name.starts_with("word/media/")) media.push_back(e.name);
  }
  // Comparing the whole list checks the number of media parts and the name at once.
  EXPECT_EQ(media, std::vector<std::string>{"word/media/image1.png"});
  EXPECT_TRUE(part(*bytes, "word/media/image1.png") == *png);
  std::string document = part(*bytes, "word/document.xml");
  // Counts the places that point at rId9, the id of the first relationship added to a new
  // document. Three uses of one id mean that the pictures share a single relationship.
  size_t uses = 0;
  for (size_t at = document.find("r:embed=\"rId9\""); at != std::string::npos;
       at = document.find("r:embed=\"rId9\"", at + 1)) {
    ++uses;
  }
  EXPECT_EQ(uses, 3u) << document;
  std::string rels = part(*bytes, "word/_rels/document.xml.rels");
  EXPECT_EQ(rels.find("media/image2"), std::string::npos);
  // A second relationship would have taken the next id, so its absence shows that the repeated
  // pictures added none.
  EXPECT_EQ(rels.find("rId10"), std::string::npos) << rels;
}

TEST_F(DocxPipeline, TheSavedFileHoldsThePackageBytes) {
  auto doc = BuildDocx("a [link](https://example.com)", "github", "");
  ASSERT_TRUE(doc.has_value());
  std::string path = tmp_ + "/out.docx";
  ASSERT_TRUE(writeDocxFile(*doc, path).has_value());
  auto saved = readFile(path);
  ASSERT_TRUE(saved.has_value());
  // The same package must come out of three routes: the saved file, the document's own bytes, and
  // the one-step conversion. If a route fails, value_or gives an empty string, which cannot equal
  // a real package.
  EXPECT_TRUE(*saved == doc->packageBytes().value_or(""));
  EXPECT_TRUE(
      *saved ==
      MarkdownToDocxBytesWithOptions("a [link](https://example.com)", "github", "").value_or(""));
}

}  // namespace
}  // namespace tavrin::convert
