/*
 * Checks the export code from format text to finished files: how a format is read, how missing
 * choices are filled from saved settings, how output names are built and what lands on disk. The
 * first tests call functions on plain strings and structs; the later ones work in a temporary
 * folder and compare paths, messages and file contents. For HTML, the page that exportToFormat
 * returns in memory is the reference for the files that ConvertPath and convertToOutput write. The
 * PDF test needs a browser and an external lister of embedded images.
 */
#include "engine/export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli/cli_outputs.h"
#include "pdf/pdf_export.h"
#include "testing/file_size_limit.h"
#include "testing/run_program.h"

namespace tavrin::engine {
namespace {

using tavrin::testutil::slurp;
using tavrin::testutil::spit;
using tavrin::testutil::TempDir;

// ValidFormat takes the text as it stands, so "DOCX" and " pdf" fail here although
// parseExportFormat accepts such spellings after trimming and lowering.
TEST(Export, ValidFormatIsExact) {
  for (const char* yes : {"docx", "pdf", "html"}) EXPECT_TRUE(ValidFormat(yes)) << yes;
  for (const char* no : {"copy", "DOCX", "", " pdf", "rtf"}) EXPECT_FALSE(ValidFormat(no)) << no;
}

TEST(Export, UnknownFormatIsQuotedAfterNormalising) {
  auto r = ExportMarkdown("# x", "  RTF ", "", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unknown format \"rtf\"");
}

TEST(Export, FormatTextIsTrimmedAndLoweredAndEmptyMeansDocx) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {{" PDF ", "document.pdf"}, {"", "document.docx"}, {"Html", "document.html"}};
  for (const Case& c : cases) {
    auto parsed = parseExportFormat(c.text);
    ASSERT_TRUE(parsed) << c.text;
    // The suggested name shows which format was parsed: "Html" must end up as document.html.
    EXPECT_EQ(suggestedName(parsed->format), c.name) << c.text;
  }
}

// The window's faces take the saved document choices; the command line takes only its flags.
TEST(Export, SavedDocumentChoicesReachThePageFacesOnly) {
  store::Settings saved;
  saved.Toc = saved.PageNumbers = true;
  saved.ReferenceDoc = "/r.docx";
  for (const ExportRules& rules : {kPageExportRules, kPageBatchRules, kPageWatchRules}) {
    auto request = resolveExport({"pdf", "", ""}, saved, rules);
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->options.tableOfContents && request->options.pageNumbers);
    // These two were left unset in the saved settings, so the check tells copying the saved
    // choices from switching every option on.
    EXPECT_FALSE(request->options.highlightCode || request->options.embedPictures);
    EXPECT_EQ(request->options.referenceDoc, "/r.docx");
  }
  auto command = resolveExport({"pdf", "", ""}, saved, kCommandLineRules);
  ASSERT_TRUE(command);
  // Comparing the whole struct also catches a saved referenceDoc leaking into the command line.
  EXPECT_EQ(command->options, convert::DocumentOptions{});
}

// Each face fills what it was not given from the saved settings by its own rules; the table pins
// the differences (blank text, the "copy" action, the saved output folder).
TEST(Export, ResolverFillsTheSavedChoicesByEachFacesRules) {
  // The saved format is pdf while blank text can mean docx, so the two ways of filling a missing
  // format give different results in the table.
  const store::Settings saved{"pdf", "/saved-out", "academic", "copy", "", false};
  struct Case {
    const char* name;
    // The choices are format, style and folder, in that order. On the command line "" takes the
    // saved pdf, but "  " counts as given, trims to nothing and becomes docx; its folder stays
    // empty even though one is saved.
    ExportChoices given;
    ExportRules rules;
    std::string want;  // "<format> <style> <folder>" or the unknown format's name
  } cases[] = {
      {"command line: empty takes the saved format and style",
       {"", "", ""},
       kCommandLineRules,
       "pdf academic "},
      {"command line: blank is docx", {"  ", "", ""}, kCommandLineRules, "docx academic "},
      {"command line: copy is no format", {"copy", "", ""}, kCommandLineRules, "!copy"},
      {"command line: given values win",
       {" HTML ", " github ", "/o"},
       kCommandLineRules,
       "html github /o"},
      {"page: blank is the saved format",
       {"  ", "", ""},
       kPageExportRules,
       "pdf academic /saved-out"},
      {"page: copy is no format", {"Copy", "", ""}, kPageExportRules, "!copy"},
      {"batch: copy in any case is the saved format",
       {" Copy", "", ""},
       kPageBatchRules,
       "pdf academic /saved-out"},
      {"watch: exact copy is the saved format",
       {"copy", "", ""},
       kPageWatchRules,
       "pdf academic /saved-out"},
      {"watch: Copy is passed on and unknown", {"Copy", "", ""}, kPageWatchRules, "!copy"},
      {"unknown format keeps its normalised spelling", {" RTF", "", ""}, kPageExportRules, "!rtf"},
  };
  for (const Case& c : cases) {
    auto r = resolveExport(c.given, saved, c.rules);
    // Both outcomes become one string to compare. The "!" keeps an unknown name apart from a
    // success, and an empty folder leaves the trailing space seen in "pdf academic ".
    std::string got =
        r ? std::string(formatName(r->format)) + " " + r->style + " " + r->outputFolder
          : "!" + r.error().name;
    EXPECT_EQ(got, c.want) << c.name;
  }
  EXPECT_EQ(UnknownFormat{"rtf"}.message(), "unknown format rtf");
  EXPECT_EQ(UnknownFormat{"rtf"}.error().message(), "unknown format \"rtf\"");
}

TEST(Export, OutputNamesKeepTheStemAndTakeTheFormatsExtension) {
  struct Case {
    // An empty outDir keeps the source's folder; otherwise the source's folder is dropped and
    // outDir is tidied, so "out//x/./" gives out/x. Only the last extension is replaced. "/a/.md"
    // counts as an empty stem plus .md, whereas std::filesystem::path sees no extension there and
    // replace_extension would give /a/.md.docx.
    std::string source, suggested, outDir, want;
  } cases[] = {
      {"report.final.md", "document.docx", "", "report.final.docx"},
      {"dir/notes", "document.docx", "", "dir/notes.docx"},
      {"/a/.md", "document.docx", "", "/a/.docx"},
      {"notes.txt", "document.html", "", "notes.html"},
      {"/src/notes.md", "document.pdf", "out//x/./", "out/x/notes.pdf"},
      {"/src/notes.md", "document.html", "/abs/out", "/abs/out/notes.html"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outputPathFor(c.source, c.suggested, c.outDir), c.want) << c.source;
}

TEST(Export, MarkdownFilesListsOnlyMarkdownFilesInByteOrder) {
  TempDir dir;
  // The names are created out of order, so a listing that merely echoed creation order would fail.
  for (const char* name : {"c.md", "b.MD", "A.md", "d.markdown", "e.txt", ".hidden.md"})
    spit(dir / name, "x");
  // A folder with a Markdown name must not be listed, and the file in sub shows that the listing
  // does not descend.
  std::filesystem::create_directories(dir / "x.md");
  std::filesystem::create_directories(dir / "sub");
  spit(dir / "sub/deep.md", "x");
  auto files = MarkdownFiles(dir.path());
  ASSERT_TRUE(files);
  // In byte order '.' (0x2E) comes before 'A' (0x41) and 'A' before 'b' (0x62). The extension
  // matches in any case, hidden files count, and .markdown does not.
  EXPECT_EQ(*files, (std::vector<std::string>{dir / ".hidden.md", dir / "A.md", dir / "b.MD",
                                              dir / "c.md"}));
}

TEST(Export, MarkdownFilesOnAFileOrAMissingPath) {
  TempDir dir;
  spit(dir / "notes.txt", "x");
  // A file named directly is returned whatever its extension, though a .txt is skipped when its
  // folder is listed.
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
  auto r = ConvertPath(dir / "notes.md", "rtf", "", dir / "out");
  ASSERT_FALSE(r);
  // The output folder did not exist before the call, so a rejected format must not leave one
  // behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));

  auto missing = ConvertPath(dir / "absent.md", "html", "", "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "open " + (dir / "absent.md") + ": no such file or directory");
}

// Prose, a table and code, repeated to at least `bytes`.
std::string repeatedDocument(size_t bytes) {
  const std::string part =
      "## Part\n\nSome *prose* with a [link](https://example.com) and caf\u00e9.\n\n"
      "| a | b |\n|---|--:|\n| 1 | 2 |\n\n```\ncode <here>\n```\n\n";
  // Whole parts are appended, so a table or code fence is never cut; the text may overshoot by
  // less than one part.
  std::string text;
  while (text.size() < bytes) text += part;
  return text;
}

std::vector<std::string> sortedEntries(const TempDir& dir) {
  std::vector<std::string> names = dir.entries();
  std::sort(names.begin(), names.end());
  return names;
}

// The page streamed into a file, beside the source, into an output folder or to an exact path,
// is byte for byte the page that exportToFormat makes whole.
TEST(Export, HtmlStreamedIntoAFileIsThePageMadeWhole) {
  const struct {
    const char* name;
    std::string markdown;
    const char* style;
  } cases[] = {
      {"short", "# Notes\r\n\r\n- one\r\n- two\r\n", "github"},
      {"a megabyte", repeatedDocument(1 << 20), "business"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    spit(dir / "notes.md", c.markdown);
    auto whole = exportToFormat(c.markdown, Format::Html, c.style, dir.path());
    ASSERT_TRUE(whole) << whole.error().message();
    // Neither out nor out/deeper exists yet, so the second request also checks that missing
    // folders are created.
    const std::pair<ExportRequest, std::string> requests[] = {
        {{Format::Html, c.style, "", {}}, dir / "notes.html"},
        {{Format::Html, c.style, dir / "out/deeper", {}}, dir / "out/deeper/notes.html"},
    };
    for (const auto& [request, expected] : requests) {
      auto converted = ConvertPath(dir / "notes.md", request);
      ASSERT_TRUE(converted) << converted.error().message();
      EXPECT_EQ(converted->outputPath, expected);
      EXPECT_FALSE(converted->printPageFallback);
      // A plain comparison keeps a mismatch from printing two pages of a megabyte or more; the
      // path is enough to find them.
      EXPECT_TRUE(slurp(expected) == whole->data) << expected;
    }
    // The request's folder is empty here: the exact path decides the place, and its site folder
    // has to be created too.
    auto exact = convertToOutput(dir / "notes.md", dir / "site/index.html", requests[0].first);
    ASSERT_TRUE(exact) << exact.error().message();
    EXPECT_EQ(exact->outputPath, dir / "site/index.html");
    EXPECT_TRUE(slurp(dir / "site/index.html") == whole->data);
  }
}

// A write that breaks off (here at a file-size limit, as on a full disk) fails the export with
// the system's reason and leaves the previous output whole, with no temporary file beside it.
TEST(Export, AnHtmlExportThatCannotBeWrittenKeepsThePreviousOutput) {
  TempDir dir;
  // The source has at least 200 << 10 = 204,800 bytes against a limit of 64 << 10 = 65,536, so the
  // write breaks off partway.
  spit(dir / "notes.md", repeatedDocument(200 << 10));
  spit(dir / "notes.html", "previous");
  const ExportRequest request{Format::Html, "default", "", {}};
  // Declared outside the block so that the limit object is gone before the results are checked.
  Result<Converted> beside, exact;
  {
    testutil::FileSizeLimit limit(64 << 10);
    beside = ConvertPath(dir / "notes.md", request);
    exact = convertToOutput(dir / "notes.md", dir / "notes.html", request);
  }
  for (const Result<Converted>* r : {&beside, &exact}) {
    ASSERT_FALSE(*r);
    // The message names the requested output, not a temporary file.
    EXPECT_EQ(r->error().message(), "write " + (dir / "notes.html") + ": file too large");
  }
  EXPECT_EQ(slurp(dir / "notes.html"), "previous");
  EXPECT_EQ(sortedEntries(dir), (std::vector<std::string>{"notes.html", "notes.md"}));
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
  // The space in the folder name means that the link's %20 must be decoded before the picture can
  // be found.
  std::filesystem::create_directories(dir / "my pictures");
  std::filesystem::copy_file(std::string(TAVRIN_SOURCE_DIR) + "/examples/images/pipeline.png",
                             dir / "my pictures/p.png");
  auto r = ExportMarkdown("![diagram](my%20pictures/p.png)\n", "pdf", "", dir.path());
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_FALSE(r->printPageFallback);
  tavrin::testutil::spit(dir / "out.pdf", r->data);
  // The listing covers images inside the PDF itself: a picture that was not loaded would leave
  // just the two header lines, a count of 2.
  auto listed = tavrin::testutil::runProgram("/usr/bin/pdfimages", {"-list", dir / "out.pdf"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Two header lines, then one line per image.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 3) << listed.out;
}

}  // namespace
}  // namespace tavrin::engine
