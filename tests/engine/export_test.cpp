/*
 * Calls the export functions directly, without the command line: checking a format, turning
 * Markdown into document bytes, naming the output, expanding a folder into its Markdown files, and
 * converting from file to file. Errors come back as values in the results, and the tests compare
 * their messages and check that a failed call leaves no output behind. The last test prints a real
 * PDF and is skipped where no browser is found.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "convert/browser.h"
#include "engine/export.h"
#include "testing/run_program.h"

namespace tavrin::engine {
namespace {

using tavrin::testutil::spit;
using tavrin::testutil::TempDir;

// No trimming or change of case happens here; a caller with loosely typed input has to normalise
// it first, as ExportMarkdown does.
TEST(Export, ValidFormatIsExact) {
  for (const char* yes : {"docx", "pdf", "html"}) EXPECT_TRUE(ValidFormat(yes)) << yes;
  for (const char* no : {"copy", "DOCX", "", " pdf", "rtf"}) EXPECT_FALSE(ValidFormat(no)) << no;
}

// "  RTF " is trimmed and put in lower case before it is checked, so the message quotes "rtf".
// Name and data stay empty on an error.
TEST(Export, UnknownFormatIsQuotedAfterNormalising) {
  ExportResult r = ExportMarkdown("# x", "  RTF ", "", "");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->message(), "unknown format \"rtf\"");
  EXPECT_TRUE(r.name.empty());
  EXPECT_TRUE(r.data.empty());
}

// Only the extension of the suggested name is used, and it replaces only the last extension of the
// source: report.final.md becomes report.final.docx. An output folder takes the place of the
// source's folder and is tidied, so "out//x/./" gives out/x.
TEST(Export, OutputNamesKeepTheStemAndTakeTheFormatsExtension) {
  struct Case {
    std::string source, suggested, outDir, want;
  } cases[] = {
      {"report.final.md", "document.docx", "", "report.final.docx"},
      {"dir/notes", "document.docx", "", "dir/notes.docx"},
      {"/a/.md", "document.docx", "", "/a/.docx"},
      {"notes.txt", "document.html", "", "notes.html"},
      {"/src/notes.md", "document.pdf", "out//x/./", "out/x/notes.pdf"},
      {"/src/notes.md", "document.html", "/abs/out", "/abs/out/notes.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(outputPathFor(c.source, c.suggested, c.outDir), c.want) << c.source;
}

// The extension matches in either case, but .markdown does not count. Byte order puts the dot
// first, then capitals, then small letters: .hidden.md, A.md, b.MD, c.md.
TEST(Export, MarkdownFilesListsOnlyMarkdownFilesInByteOrder) {
  TempDir dir;
  for (const char* name : {"c.md", "b.MD", "A.md", "d.markdown", "e.txt", ".hidden.md"}) spit(dir / name, "x");
  // A folder whose name ends in .md must not be listed as a file, and sub/deep.md shows that
  // sub-folders are not entered.
  std::filesystem::create_directories(dir / "x.md");
  std::filesystem::create_directories(dir / "sub");
  spit(dir / "sub/deep.md", "x");
  auto files = MarkdownFiles(dir.path());
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, (std::vector<std::string>{dir / ".hidden.md", dir / "A.md", dir / "b.MD", dir / "c.md"}));
}

// A path that names a file comes back as the only entry whatever its extension; the filter applies
// to the contents of folders.
TEST(Export, MarkdownFilesOnAFileOrAMissingPath) {
  TempDir dir;
  spit(dir / "notes.txt", "x");
  auto one = MarkdownFiles(dir / "notes.txt");
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, std::vector<std::string>{dir / "notes.txt"});
  auto missing = MarkdownFiles(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "stat " + (dir / "missing") + ": no such file or directory");
}

TEST(Export, ConvertPathWritesNothingOnFailure) {
  TempDir dir;
  spit(dir / "notes.md", "# x");
  // The format is refused before the output folder is made, so not even an empty folder remains.
  ConvertResult r = ConvertPath(dir / "notes.md", "rtf", "", dir / "out");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.outputPath, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));

  ConvertResult missing = ConvertPath(dir / "absent.md", "html", "", "");
  ASSERT_TRUE(missing.err);
  EXPECT_EQ(missing.err->message(), "open " + (dir / "absent.md") + ": no such file or directory");
}

}  // namespace
}  // namespace tavrin::engine

namespace tavrin::engine {
namespace {

// A picture next to the Markdown file must reach the PDF, although the browser prints a copy of
// the page from the temporary folder.
TEST(ExportPdf, PicturesBesideTheDocumentArePrinted) {
  if (convert::FindChromium().empty()) GTEST_SKIP() << "no browser (package chromium)";
  TempDir dir;
  std::filesystem::create_directories(dir / "my pictures");
  // The space in the folder name is written as %20 in the Markdown, so the picture is found only
  // if the link is decoded.
  std::filesystem::copy_file(std::string(TAVRIN_SOURCE_DIR) + "/examples/images/pipeline.png", dir / "my pictures/p.png");
  ExportResult r = ExportMarkdown("![diagram](my%20pictures/p.png)\n", "pdf", "", dir.path());
  ASSERT_FALSE(r.err) << r.err->message();
  tavrin::testutil::spit(dir / "out.pdf", r.data);
  // pdfimages reads a file, hence the copy on disk. Without the picture its list would be the two
  // header lines alone.
  auto listed = tavrin::testutil::runProgram("/usr/bin/pdfimages", {"-list", dir / "out.pdf"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Two header lines, then one line per image.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 3) << listed.out;
}

}  // namespace
}  // namespace tavrin::engine
