#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "engine/cli.h"
#include "testing/run_program.h"

namespace tavrin::engine {
namespace {

using tavrin::testutil::ProgramResult;
using tavrin::testutil::runProgram;
using tavrin::testutil::slurp;
using tavrin::testutil::spit;
using tavrin::testutil::TempDir;

const char* kHelp =
    "tavrin convert <files|dirs> --to docx|pdf|html [--out DIR] [--style NAME] [--watch]\n"
    "tavrin mcp\n"
    "tavrin --version\n";

// Runs the built program in its own application and log folders, from dir.
class Cli : public ::testing::Test {
 protected:
  ProgramResult run(const std::vector<std::string>& args) {
    return runProgram(TAVRIN_BINARY, args, {{"TAVRIN_HOME", home.path()}, {"TAVRIN_LOG_DIR", logs.path()}}, dir.path());
  }
  TempDir home, logs, dir;
};

TEST_F(Cli, WordsAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"--version"}, 0, "0.2.1\n", ""},
      {{"-v"}, 0, "0.2.1\n", ""},
      {{"version"}, 0, "0.2.1\n", ""},
      {{"-version"}, 0, "0.2.1\n", ""},
      {{"help"}, 0, kHelp, ""},
      {{"-h"}, 0, kHelp, ""},
      {{"--help", "more", "words"}, 0, kHelp, ""},
      {{"Convert"}, 2, "", "unknown command \"Convert\"\n"},
      {{"HELP"}, 2, "", "unknown command \"HELP\"\n"},
      {{"-V"}, 2, "", "unknown command \"-V\"\n"},
      {{"we\"ird\t"}, 2, "", "unknown command \"we\\\"ird\\t\"\n"},
      // Invisible characters are shown as escapes, never raw.
      {{"\u200bconvert"}, 2, "", "unknown command \"\\u200bconvert\"\n"},
      {{"convert\u00ad"}, 2, "", "unknown command \"convert\\u00ad\"\n"},
      {{"convert"}, 2, "", "convert needs at least one file or folder\n"},
      {{"convert", "--to"}, 2, "", "--to needs a value\n"},
      {{"convert", "a.md", "--style"}, 2, "", "--style needs a value\n"},
      {{"convert", "--to", "pdf"}, 2, "", "convert needs at least one file or folder\n"},
      {{"convert", "a.md", "-x"}, 2, "", "unknown flag -x\n"},
      {{"convert", "--to=pdf", "a.md"}, 2, "", "unknown flag --to=pdf\n"},
  };
  for (const Case& c : cases) {
    ProgramResult r = run(c.args);
    std::string name = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << name;
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_EQ(r.err, c.err) << name;
  }
}

TEST(CliRun, EmptyArgumentListPrintsUsage) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(engine::Run({}), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "usage: tavrin convert | mcp | --version\n");
}

TEST_F(Cli, UsageErrorConvertsNothing) {
  spit(dir / "a.md", "# A\n");
  ProgramResult r = run({"convert", "a.md", "--to", "html", "-x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.html"));
}

TEST_F(Cli, MissingInputStopsBeforeAnyConversion) {
  spit(dir / "b.md", "# B\n");
  ProgramResult r = run({"convert", "missing.md", "b.md", "--to", "rtf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "stat missing.md: no such file or directory\n");
}

TEST_F(Cli, UnknownFormatFailsEachFileAndGoesOn) {
  spit(dir / "a.md", "a");
  spit(dir / "b.md", "b");
  ProgramResult r = run({"convert", "a.md", "b.md", "--to", "rtf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "unknown format \"rtf\"\nunknown format \"rtf\"\n");
}

TEST_F(Cli, OutFlagTakesTheNextArgumentAsItStands) {
  spit(dir / "a.md", "a");
  ProgramResult r = run({"convert", "a.md", "--out", "--watch", "--to", "rtf"});
  EXPECT_EQ(r.status, 1);  // converted (and failed) instead of watching
  EXPECT_EQ(r.err, "unknown format \"rtf\"\n");
}

TEST_F(Cli, FolderWithoutMarkdownPrintsNothing) {
  std::filesystem::create_directory(dir / "empty");
  spit(dir / "empty/notes.txt", "x");
  ProgramResult r = run({"convert", "empty", "--to", "html"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(Cli, StoreIsCreatedOnFirstRunAndItsFailureIsStatusOne) {
  spit(dir / "a.md", "a");
  run({"convert", "a.md", "--to", "rtf"});
  EXPECT_TRUE(std::filesystem::exists(home / "state.json"));

  spit(dir / "plain", "not a folder");
  ProgramResult r = runProgram(TAVRIN_BINARY, {"convert", "a.md"},
                               {{"TAVRIN_HOME", dir / "plain/tavrin"}, {"TAVRIN_LOG_DIR", logs.path()}}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mkdir " + (dir / "plain") + ": not a directory\n");
}

TEST_F(Cli, DefaultsComeFromTheStore) {
  spit(home / "state.json", R"({"settings":{"default_format":"rtf"}})");
  spit(dir / "a.md", "a");
  ProgramResult r = run({"convert", "a.md"});
  EXPECT_EQ(r.err, "unknown format \"rtf\"\n");
  spit(home / "state.json", R"({"settings":{"default_format":5}})");
  r = run({"convert", "a.md"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot unmarshal number"), std::string::npos) << r.err;
}

TEST_F(Cli, ACorruptStoreNamesTheFileThePlaceAndTheFix) {
  spit(home / "state.json", "{\n  \"settings\": {\n    \"style\": \"x\",\n  }\n}");
  spit(dir / "a.md", "a");
  ProgramResult r = run({"convert", "a.md", "--to", "html"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, home / "state.json is not valid JSON (line 4, column 3); fix or remove it\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.html"));
  EXPECT_EQ(slurp(home / "state.json"), "{\n  \"settings\": {\n    \"style\": \"x\",\n  }\n}");
}

// An application folder that cannot be written fails the first save of the settings; the
// command says so and stops instead of converting with settings it cannot keep.
TEST_F(Cli, AFailedFirstSaveOfTheStoreIsStatusOne) {
  spit(dir / "a.md", "a");
  ProgramResult r = runProgram(TAVRIN_BINARY, {"convert", "a.md", "--to", "html"},
                               {{"TAVRIN_HOME", "/proc"}, {"TAVRIN_LOG_DIR", logs.path()}}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "open /proc/state.json: no such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.html"));
}

// A folder is listed normally whatever else it holds: a broken link fails on its own, the
// good files are converted.
TEST_F(Cli, BrokenLinksInAFolderFailOnTheirOwn) {
  std::filesystem::create_directory(dir / "notes");
  spit(dir / "notes/a.md", "# a");
  std::filesystem::create_symlink(dir / "notes/gone.md", dir / "notes/.#a.md");
  std::filesystem::create_symlink(dir / "notes/loop.md", dir / "notes/loop.md");
  spit(dir / "notes/z.md", "# z");
  ProgramResult r = run({"convert", "notes", "--to", "html"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "notes/a.html\nnotes/z.html\n");
  EXPECT_EQ(r.err,
            "open notes/.#a.md: no such file or directory\n"
            "open notes/loop.md: too many levels of symbolic links\n");
}

// Devices and FIFOs are refused on the opened descriptor, never read or waited on, and the
// batch goes on with the next file.
TEST_F(Cli, InputsThatAreNoRegularFilesFailWithoutHanging) {
  ASSERT_EQ(::mkfifo((dir / "notes.md").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink("/dev/zero", dir / "folder/zero.md");
  spit(dir / "folder/good.md", "# good");
  ProgramResult r = run({"convert", "notes.md", "/dev/zero", "folder", "--to", "html", "--out", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "out/good.html\n");
  EXPECT_EQ(r.err,
            "notes.md: not a regular file\n"
            "/dev/zero: not a regular file\n"
            "folder/zero.md: not a regular file\n");
}

// Outputs replace what is at their path without following it, and a run that fails to write
// leaves the previous output whole.
TEST_F(Cli, OutputsReplaceALinkAtTheirPathInsteadOfWritingThroughIt) {
  spit(dir / "doc.md", "# new");
  spit(dir / "victim.txt", "precious");
  std::filesystem::create_directory(dir / "out");
  std::filesystem::create_symlink("../victim.txt", dir / "out/doc.html");
  ProgramResult r = run({"convert", "doc.md", "--to", "html", "--out", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir / "victim.txt"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "out/doc.html"));
  EXPECT_NE(slurp(dir / "out/doc.html").find("new"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::engine
