// convert with standard input, standard output, an exact output file and input lists, each run
// through the built program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "cli/cli_fixture.h"
#include "pdf/pdf_export.h"

namespace tavrin::engine {
namespace {

namespace fs = std::filesystem;
using testutil::ProgramResult;
using testutil::slurp;
using testutil::spit;
using testutil::TempDir;

const char* kMarkdown = "# Title\n\nSome *text* and a [link](https://example.com).\n";

// A document from standard input to standard output gives the same bytes as the same document
// converted from a file, and nothing else reaches standard output.
TEST_F(Cli, StandardInputToStandardOutput) {
  spit(dir / "a.md", kMarkdown);
  for (std::string format : {"docx", "html"}) {
    ProgramResult r = run({"convert", "-", "--to", format, "-o", "-"}, kMarkdown);
    EXPECT_EQ(r.status, 0) << format << ": " << r.err;
    EXPECT_EQ(r.err, "") << format;
    ProgramResult file = run({"convert", "a.md", "--to", format});
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(r.out, slurp(dir / ("a." + format))) << format;
  }
  EXPECT_FALSE(fs::exists(dir / "document.docx"));
}

// A PDF carries its creation time, so only its form is compared.
TEST_F(Cli, StandardInputToStandardOutputAsPdf) {
  if (convert::FindChromium().empty()) GTEST_SKIP() << "no browser (package chromium)";
  ProgramResult r = run({"convert", "-", "--to", "pdf", "-o", "-"}, kMarkdown);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("%PDF-"));
  EXPECT_NE(r.out.find("%%EOF"), std::string::npos);
}

// Relative pictures of a document on standard input are found from the current folder.
TEST_F(Cli, StandardInputResolvesPicturesFromTheCurrentFolder) {
  fs::create_directory(dir / "pics");
  fs::copy_file(std::string(TAVRIN_SOURCE_DIR) + "/examples/images/pipeline.png",
                dir / "pics/p.png");
  ProgramResult r = run({"convert", "-", "--to", "docx", "-o", "-"}, "![diagram](pics/p.png)\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("word/media/"), std::string::npos) << "the picture is embedded";
}

// -o names the one output exactly: its folder is made, the file replaced as a whole (a link in its
// place is followed, as the shell's ">" does), and its path printed; nothing is written beside the
// source.
TEST_F(Cli, OutputFlagWritesExactlyThatFile) {
  spit(dir / "a.md", kMarkdown);
  ProgramResult r = run({"convert", "a.md", "--to", "html", "-o", "site/pages/index.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "site/pages/index.html\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(slurp(dir / "site/pages/index.html").starts_with("<!DOCTYPE html>"));
  EXPECT_FALSE(fs::exists(dir / "a.html"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "site/pages/index.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  spit(dir / "target.docx", "old");
  fs::create_symlink("target.docx", dir / "link.docx");
  r = run({"convert", "a.md", "--output", "link.docx"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "link.docx\n");
  EXPECT_TRUE(fs::is_symlink(dir / "link.docx"));
  EXPECT_TRUE(slurp(dir / "target.docx").starts_with("PK"));

  // A folder that holds one Markdown file is one input.
  fs::create_directory(dir / "one");
  spit(dir / "one/only.md", kMarkdown);
  r = run({"convert", "one", "--to", "html", "-o", "only.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "only.html\n");
}

TEST_F(Cli, OutputFlagFailures) {
  spit(dir / "a.md", kMarkdown);
  fs::create_directory(dir / "two");
  spit(dir / "two/x.md", "x");
  spit(dir / "two/y.md", "y");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"its own source",
       {"convert", "a.md", "--to", "html", "-o", "a.md"},
       1,
       "write a.md: output would replace its own source file\n"},
      {"a missing input",
       {"convert", "missing.md", "-o", "-"},
       1,
       "stat missing.md: no such file or directory\n"},
      {"a folder of two",
       {"convert", "two", "-o", "x.docx"},
       2,
       "-o names one output file; use --out DIR for several inputs\n"},
      {"an unknown format",
       {"convert", "a.md", "--to", "rtf", "-o", "-"},
       1,
       "unknown format \"rtf\"\n"},
      {"a folder in the way",
       {"convert", "a.md", "-o", "two"},
       2,
       "-o two is a folder; use --out two to write into it\n"},
  };
  for (const Case& c : cases) {
    ProgramResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    if (c.err.empty()) {
      EXPECT_NE(r.err, "") << c.name;
    } else {
      EXPECT_EQ(r.err, c.err) << c.name;
    }
  }
  EXPECT_EQ(slurp(dir / "a.md"), kMarkdown);
  EXPECT_FALSE(fs::exists(dir / "x.docx"));
}

// Without a browser a PDF becomes the print page. Into a named file it keeps the rule of outputs
// beside their source (the .html extension, a notice, status 0); on standard output, where the
// bytes would pass for a PDF, it writes nothing and fails.
TEST_F(Cli, PdfWithoutBrowser) {
  TempDir emptyPath;
  auto noBrowser = env();
  noBrowser["PATH"] = emptyPath.path();
  const std::string notice =
      "no Chromium-family browser for PDF; print HTML was returned instead\n";
  spit(dir / "a.md", kMarkdown);

  ProgramResult r = testutil::runProgram(
      TAVRIN_BINARY, {"convert", "a.md", "--to", "pdf", "-o", "out/a.pdf"}, noBrowser, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "out/a.html\n");
  EXPECT_EQ(r.err, notice);
  EXPECT_TRUE(slurp(dir / "out/a.html").starts_with("<!DOCTYPE html>"));
  EXPECT_FALSE(fs::exists(dir / "out/a.pdf"));

  r = testutil::runProgram(TAVRIN_BINARY, {"convert", "-", "--to", "pdf", "-o", "-"}, noBrowser,
                           dir.path(), kMarkdown);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "no Chromium-family browser for PDF; nothing was written to standard output\n");
}

// --files-from adds one path per line after the command line's inputs; a listed folder stands
// for its .md files as on the command line.
TEST_F(Cli, FilesFromListsInputs) {
  fs::create_directories(dir / "docs/sub");
  spit(dir / "first.md", "1");
  spit(dir / "docs/a.md", "a");
  spit(dir / "docs/sub/b.md", "b");
  spit(dir / "docs/sub/c.md", "c");
  spit(dir / "docs/with space.md", "s");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string list;  // a file "list", or standard input for "-"
    int status;
    std::string out, err;
  } cases[] = {
      {"a file",
       {"convert", "first.md", "--files-from", "list", "--to", "html", "--out", "o1"},
       "docs/a.md\n\ndocs/with space.md\r\ndocs/sub\n",
       0,
       "o1/first.html\no1/a.html\no1/with space.html\no1/b.html\no1/c.html\n",
       ""},
      {"standard input",
       {"convert", "--files-from", "-", "--to", "html", "--out", "o2"},
       "docs/sub/c.md\ndocs/a.md",
       0,
       "o2/c.html\no2/a.html\n",
       ""},
      {"an empty list", {"convert", "--files-from", "-", "--to", "html"}, "\n\n", 0, "", ""},
      {"a missing entry",
       {"convert", "--files-from", "list", "--to", "html"},
       "docs/a.md\nnope.md\n",
       1,
       "",
       "stat nope.md: no such file or directory\n"},
      {"a missing list",
       {"convert", "--files-from", "nolist", "--to", "html"},
       "",
       1,
       "",
       "open nolist: no such file or directory\n"},
      {"a list that is a folder",
       {"convert", "--files-from", "docs", "--to", "html"},
       "",
       1,
       "",
       "read docs: is a directory\n"},
  };
  for (const Case& c : cases) {
    bool fromStdin = std::find(c.args.begin(), c.args.end(), "-") != c.args.end();
    if (!fromStdin && !c.list.empty()) spit(dir / "list", c.list);
    ProgramResult r = run(c.args, fromStdin ? c.list : "");
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// A list from a pipe, as `--files-from <(find ...)` gives it.
TEST_F(Cli, FilesFromReadsAPipe) {
  spit(dir / "a.md", "a");
  ProgramResult r = testutil::runProgram(
      "/bin/bash", {"-c", "\"$0\" convert --to html --files-from <(echo a.md)", TAVRIN_BINARY},
      env(), dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a.html\n");
}

}  // namespace
}  // namespace tavrin::engine
