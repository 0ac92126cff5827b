/*
 * Drives the command line from the outside: a test lays out files in a temporary folder, runs the
 * program there with a list of arguments, and checks exit status, standard output, standard error
 * and the files left behind. The expectations share one scheme, with 2 for a usage error, 1 for a
 * run that failed at least in part and 0 otherwise. Messages are mostly compared whole, so a
 * change of wording in the program has to be made here too. The settings live in state.json under
 * the folder named by TAVRIN_HOME, and two tests start the binary directly to point that folder at
 * a place that cannot hold them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "engine/cli.h"
#include "engine/cli_fixture.h"
#include "testing/run_program.h"

namespace tavrin::engine {
namespace {

using tavrin::testutil::ProgramResult;
using tavrin::testutil::runProgram;
using tavrin::testutil::slurp;
using tavrin::testutil::spit;
using tavrin::testutil::TempDir;

// The general help, compared byte for byte. The usage of convert alone is a different, longer
// text, checked further down.
const char* kHelp =
    "tavrin convert <files|dirs> --to docx|pdf|html [--out DIR] [--style NAME] [--watch]\n"
    "tavrin mcp\n"
    "tavrin --version\n";

// Command words match by exact case, so "Convert" and "-V" are unknown although "convert" and "-v"
// work. Words after --help are ignored here, but "--help convert" selects the usage of convert.
TEST_F(Cli, WordsAndUsageErrors) {
  // In a row with status 0 the answer is on standard output and standard error is empty; in a row
  // with status 2 it is the other way round.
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
    // front() needs at least one argument, so the empty argument list cannot be a row of this
    // table; it has its own test below.
    std::string name = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << name;
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_EQ(r.err, c.err) << name;
  }
}

// The usage of convert, wherever it is asked for; it never converts anything.
TEST_F(Cli, ConvertHelpAnswersEveryWayOfAsking) {
  // With this file present, one of the asks below is a complete conversion apart from its --help,
  // so a missing a.html at the end means that help won over the work.
  spit(dir / "a.md", "# A\n");
  std::vector<std::vector<std::string>> asks = {
      {"help", "convert"},        {"--help", "convert"},          {"-h", "convert"},
      {"convert", "--help"},      {"convert", "-h"},              {"convert", "a.md", "--to", "html", "--help"},
      {"convert", "-o", "-", "-h"},
  };
  // The first answer is the yardstick for the rest. Its opening words are checked on their own, as
  // otherwise seven equal but wrong answers would pass.
  ProgramResult first = run(asks.front());
  EXPECT_TRUE(first.out.starts_with("usage: tavrin convert <files|dirs|->")) << first.out;
  for (const auto& args : asks) {
    ProgramResult r = run(args);
    EXPECT_EQ(r.status, 0) << args[0] << " " << args[1];
    EXPECT_EQ(r.out, first.out) << args[0] << " " << args[1];
    EXPECT_EQ(r.err, "") << args[0] << " " << args[1];
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "a.html"));
  // Each flag has its own line, and there are two examples to copy.
  for (std::string flag : {"--to FORMAT", "--out DIR", "-o, --output FILE", "--style NAME", "--files-from FILE",
                           "-j N", "--watch", "-h, --help"}) {
    // The line break and two spaces before the flag mean that it must begin a line of its own; a
    // mention inside another flag's description does not count.
    EXPECT_NE(first.out.find("\n  " + flag + " "), std::string::npos) << flag;
  }
  size_t examples = first.out.find("examples:\n");
  ASSERT_NE(examples, std::string::npos);
  // Counting starts at the examples because the usage line at the top also contains "tavrin
  // convert" and would make the count 3.
  std::string tail = first.out.substr(examples);
  size_t count = 0;
  for (size_t at = tail.find("tavrin convert"); at != std::string::npos; at = tail.find("tavrin convert", at + 1)) ++count;
  EXPECT_EQ(count, 2u) << tail;
}

// The new flags keep the rules of the old ones: a missing value, a bad value or forms that cannot go
// together end the run with status 2 before anything is read or written.
TEST_F(Cli, StreamOutputAndJobFlagUsageErrors) {
  spit(dir / "a.md", "# A\n");
  spit(dir / "b.md", "# B\n");
  // The list names two files, so --files-from with -o has to fail just as two inputs on the
  // command line do.
  spit(dir / "list", "a.md\nb.md\n");
  // The message starts with the flag as it was typed, -o or --output, so the rows put that in
  // front of this shared ending.
  const std::string oneOutput = " names one output file; use --out DIR for several inputs\n";
  const std::string stdinAlone = "- (standard input) must be the only input\n";
  // Status and standard output are the same for all rows and are checked in the loop. The -j rows
  // cover zero, a negative number, trailing letters, an empty value and 99999999999999999999,
  // which is more than 64 bits can hold. "-2" is taken as the value of -j, not as a flag, while
  // the joined form -j4 is unknown.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"convert", "a.md", "-o"}, "-o needs a value\n"},
      {{"convert", "a.md", "--output"}, "--output needs a value\n"},
      {{"convert", "--files-from"}, "--files-from needs a value\n"},
      {{"convert", "a.md", "-j"}, "-j needs a value\n"},
      {{"convert", "a.md", "-j", "0"}, "-j needs a whole number of 1 or more, not \"0\"\n"},
      {{"convert", "a.md", "-j", "-2"}, "-j needs a whole number of 1 or more, not \"-2\"\n"},
      {{"convert", "a.md", "-j", "2x"}, "-j needs a whole number of 1 or more, not \"2x\"\n"},
      {{"convert", "a.md", "-j", ""}, "-j needs a whole number of 1 or more, not \"\"\n"},
      {{"convert", "a.md", "-j", "99999999999999999999"},
       "-j needs a whole number of 1 or more, not \"99999999999999999999\"\n"},
      {{"convert", "a.md", "-j4"}, "unknown flag -j4\n"},
      {{"convert", "a.md", "--output=x.docx"}, "unknown flag --output=x.docx\n"},
      {{"convert", "a.md", "b.md", "-o", "x.docx"}, "-o" + oneOutput},
      {{"convert", "a.md", "b.md", "--output", "-"}, "--output" + oneOutput},
      {{"convert", "--files-from", "list", "-o", "x.docx"}, "-o" + oneOutput},
      {{"convert", "a.md", "-o", "x.docx", "--out", "d"}, "-o and --out cannot be used together\n"},
      {{"convert", "a.md", "--watch", "-o", "x.docx"}, "-o cannot be used with --watch\n"},
      {{"convert", "-"}, "- (standard input) needs -o FILE, or -o - for standard output\n"},
      {{"convert", "-", "--to", "html", "--out", "d"}, "- (standard input) needs -o FILE, or -o - for standard output\n"},
      {{"convert", "-", "a.md", "-o", "-"}, stdinAlone},
      {{"convert", "-", "-", "-o", "-"}, stdinAlone},
      {{"convert", "-", "--files-from", "list", "-o", "-"}, stdinAlone},
      {{"convert", "-", "--watch", "-o", "-"}, "--watch cannot watch standard input\n"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    // Standard input holds convertible text, so a row with "-" fails because of its arguments and
    // not for lack of input.
    ProgramResult r = run(c.args, "# from standard input\n");
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, c.err) << name;
  }
  // The three entries are a.md, b.md and list. An output file, or the folder d from the --out
  // rows, would make it four.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3) << "nothing was written";
}

// Calls Run inside the test process, so standard error has to be captured before the call;
// fetching the captured text also ends the capture.
TEST(CliRun, EmptyArgumentListPrintsUsage) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(engine::Run({}), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "usage: tavrin convert | mcp | --version\n");
}

// Everything before -x is a complete, valid conversion, so this fails if files are converted while
// the flags are still being read.
TEST_F(Cli, UsageErrorConvertsNothing) {
  spit(dir / "a.md", "# A\n");
  ProgramResult r = run({"convert", "a.md", "--to", "html", "-x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.html"));
}

// The format is unknown as well, yet only the missing file is reported: had b.md been tried first
// or afterwards, its "unknown format" line would be in the output.
TEST_F(Cli, MissingInputStopsBeforeAnyConversion) {
  spit(dir / "b.md", "# B\n");
  ProgramResult r = run({"convert", "missing.md", "b.md", "--to", "rtf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "stat missing.md: no such file or directory\n");
}

// A bad format is not a usage error: it gives status 1 instead of 2, and one message per input
// shows that the first failure does not end the batch.
TEST_F(Cli, UnknownFormatFailsEachFileAndGoesOn) {
  spit(dir / "a.md", "a");
  spit(dir / "b.md", "b");
  ProgramResult r = run({"convert", "a.md", "b.md", "--to", "rtf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "unknown format \"rtf\"\nunknown format \"rtf\"\n");
}

// Here "--watch" is the name of the output folder. The unknown format makes the run end at once
// with a known message, whereas a run that took --watch as a flag would stay to watch.
TEST_F(Cli, OutFlagTakesTheNextArgumentAsItStands) {
  spit(dir / "a.md", "a");
  ProgramResult r = run({"convert", "a.md", "--out", "--watch", "--to", "rtf"});
  EXPECT_EQ(r.status, 1);  // converted (and failed) instead of watching
  EXPECT_EQ(r.err, "unknown format \"rtf\"\n");
}

// Finding nothing to convert in a folder is a success, unlike naming no input at all, which is a
// usage error.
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
  // The conversion itself fails on the format; the store must be there all the same.
  run({"convert", "a.md", "--to", "rtf"});
  EXPECT_TRUE(std::filesystem::exists(home / "state.json"));

  spit(dir / "plain", "not a folder");
  // The application folder is placed beneath a regular file, so it cannot be made. The error names
  // that file, not the full path that was asked for.
  ProgramResult r = runProgram(TAVRIN_BINARY, {"convert", "a.md"},
                               {{"TAVRIN_HOME", dir / "plain/tavrin"}, {"TAVRIN_LOG_DIR", logs.path()}}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mkdir " + (dir / "plain") + ": not a directory\n");
}

// No --to is given, so the format quoted in the message can only have come from the store. A value
// of the wrong type stops the run instead of falling back to a built-in default.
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
  // The whole message is joined to the folder as if it were a file name, which puts the full path
  // of state.json in front of it.
  EXPECT_EQ(r.err, home / "state.json is not valid JSON (line 4, column 3); fix or remove it\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.html"));
  // The damaged file must stay byte for byte as it was, so that the user can repair it and keep
  // the settings.
  EXPECT_EQ(slurp(home / "state.json"), "{\n  \"settings\": {\n    \"style\": \"x\",\n  }\n}");
}

// An application folder that cannot be written fails the first save of the settings; the
// command says so and stops instead of converting with settings it cannot keep.
TEST_F(Cli, AFailedFirstSaveOfTheStoreIsStatusOne) {
  spit(dir / "a.md", "a");
  // /proc exists, so there is no folder to make, and the kernel refuses new files in it even to
  // root, so the save fails whichever user runs the tests.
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
  // The target gone.md is never created, so this link dangles; the next one points to itself and
  // cannot be resolved at all.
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
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would wait
  // forever and hang the test.
  ASSERT_EQ(::mkfifo((dir / "notes.md").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  // The .md name gets the link picked up when the folder is listed. Reading /dev/zero never
  // reaches an end, so it has to be refused before the first read.
  std::filesystem::create_symlink("/dev/zero", dir / "folder/devzero.md");
  spit(dir / "folder/good.md", "# good");
  ProgramResult r = run({"convert", "notes.md", "/dev/zero", "folder", "--to", "html", "--out", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "out/good.html\n");
  EXPECT_EQ(r.err,
            "notes.md: not a regular file\n"
            "/dev/zero: not a regular file\n"
            "folder/devzero.md: not a regular file\n");
}

// Outputs replace what is at their path without following it, and a run that fails to write
// leaves the previous output whole.
TEST_F(Cli, OutputsReplaceALinkAtTheirPathInsteadOfWritingThroughIt) {
  spit(dir / "doc.md", "# new");
  spit(dir / "victim.txt", "precious");
  std::filesystem::create_directory(dir / "out");
  // A relative link target is resolved from the folder that holds the link, so this one leads to
  // the victim.txt written above.
  std::filesystem::create_symlink("../victim.txt", dir / "out/doc.html");
  ProgramResult r = run({"convert", "doc.md", "--to", "html", "--out", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir / "victim.txt"), "precious");
  // is_symlink looks at the path itself without following it, so this shows that the link was
  // replaced by a real file.
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "out/doc.html"));
  EXPECT_NE(slurp(dir / "out/doc.html").find("new"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::engine
