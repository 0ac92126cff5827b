/*
 * Runs the command line of the built program and compares its exit status, standard output and
 * standard error with literal text. A typical test writes small files into `dir`, calls run() and
 * then looks at what is left on disk. In these cases a usage error gives status 2, a failing
 * input, store or output gives 1, and success gives 0. The fixture is built anew for each test, so
 * two runs share files and the settings in `home` only within one test. One test calls engine::Run
 * in this process instead and captures its standard error.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "cli/cli_fixture.h"
#include "testing/run_program.h"

namespace tavrin::engine {
namespace {

using tavrin::testutil::ProgramResult;
using tavrin::testutil::runProgram;
using tavrin::testutil::slurp;
using tavrin::testutil::spit;
using tavrin::testutil::TempDir;

// The output is compared with this text as a whole, so a change to the general help has to be made
// here too. The longer help of convert is a separate text with its own test below.
const char* kHelp =
    "tavrin convert <files|dirs> --to docx|pdf|html [--out DIR] [--style NAME] [--watch]\n"
    "tavrin mcp\n"
    "tavrin --version\n";

// Command words are matched with their exact case: "-v" answers with the version while "-V" is
// unknown, and "Convert" is not convert. Words after a help flag do not turn the answer into an
// error unless they ask for another help text.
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
    // The label takes at most two words, and the size test keeps the one-word cases from reading
    // args[1]. {"convert", "--to"} is reported as "convert --to", {"-v"} as "-v".
    std::string name = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << name;
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_EQ(r.err, c.err) << name;
  }
}

// The usage of convert, wherever it is asked for; it never converts anything.
TEST_F(Cli, ConvertHelpAnswersEveryWayOfAsking) {
  // The file has to exist: one of the requests below is a complete conversion of a.md plus --help,
  // so the missing a.html at the end shows that the help won over the conversion.
  spit(dir / "a.md", "# A\n");
  std::vector<std::vector<std::string>> asks = {
      {"help", "convert"},
      {"--help", "convert"},
      {"-h", "convert"},
      {"convert", "--help"},
      {"convert", "-h"},
      {"convert", "a.md", "--to", "html", "--help"},
      {"convert", "-o", "-", "-h"},
  };
  // The first answer serves as the reference for the others, so the full text is not repeated
  // here; only its opening, its flags and its examples are checked.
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
  for (std::string flag : {"--to FORMAT", "--out DIR", "-o, --output FILE", "--style NAME",
                           "--files-from FILE", "-j N", "--watch", "-h, --help", "--page-numbers",
                           "--toc", "--highlight", "--embed-pictures", "--reference-doc FILE"}) {
    // The line break and two spaces before the flag, and the space after it, pin it to the start
    // of its own line. A mention inside another flag's description does not match.
    EXPECT_NE(first.out.find("\n  " + flag + " "), std::string::npos) << flag;
  }
  size_t examples = first.out.find("examples:\n");
  ASSERT_NE(examples, std::string::npos);
  // The count starts at the examples heading because the usage line at the top also contains
  // "tavrin convert" and would be counted as a third.
  std::string tail = first.out.substr(examples);
  size_t count = 0;
  for (size_t at = tail.find("tavrin convert"); at != std::string::npos;
       at = tail.find("tavrin convert", at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << tail;
}

// The new flags keep the rules of the old ones: a missing value, a bad value or forms that cannot
// go together end the run with status 2 before anything is read or written.
TEST_F(Cli, StreamOutputAndJobFlagUsageErrors) {
  spit(dir / "a.md", "# A\n");
  spit(dir / "b.md", "# B\n");
  // The list names two files, so --files-from together with -o meets the rule about several inputs
  // although the command line itself names none.
  spit(dir / "list", "a.md\nb.md\n");
  // The flag's name is left out because the message repeats it as the user spelled it: the same
  // text follows "-o" in one case and "--output" in another.
  const std::string oneOutput = " names one output file; use --out DIR for several inputs\n";
  const std::string stdinAlone = "- (standard input) must be the only input\n";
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
      {{"convert", "-", "--to", "html", "--out", "d"},
       "- (standard input) needs -o FILE, or -o - for standard output\n"},
      {{"convert", "-", "a.md", "-o", "-"}, stdinAlone},
      {{"convert", "-", "-", "-o", "-"}, stdinAlone},
      {{"convert", "-", "--files-from", "list", "-o", "-"}, stdinAlone},
      {{"convert", "-", "--watch", "-o", "-"}, "--watch cannot watch standard input\n"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    // Every case is offered a document on standard input, so a refusal of "-" comes from the
    // combination of arguments and not from empty input.
    ProgramResult r = run(c.args, "# from standard input\n");
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, c.err) << name;
  }
  // Counts the entries directly in the folder: a.md, b.md and list make 3. An x.docx or a folder d
  // left by one of the cases would raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3)
      << "nothing was written";
}

TEST(CliRun, EmptyArgumentListPrintsUsage) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(engine::Run({}), 2);
  // Fetching the text also ends the capture, so messages printed after this line go to the real
  // standard error again.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "usage: tavrin convert | mcp | --version\n");
}

// The bad flag stands last, behind a request that is complete without it. That a.html is missing
// shows that the arguments are read to the end before the first conversion starts.
TEST_F(Cli, UsageErrorConvertsNothing) {
  spit(dir / "a.md", "# A\n");
  ProgramResult r = run({"convert", "a.md", "--to", "html", "-x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.html"));
}

TEST_F(Cli, MissingInputStopsBeforeAnyConversion) {
  spit(dir / "b.md", "# B\n");
  // Two things are wrong here, the missing file and the format. The single stat message shows that
  // inputs are looked up first and that b.md, though present, is never tried.
  ProgramResult r = run({"convert", "missing.md", "b.md", "--to", "rtf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "stat missing.md: no such file or directory\n");
}

// In contrast to a missing input, an unknown format is reported while the files are being
// converted: two files give two identical lines, and the run ends with status 1 after the last
// one.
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
  // "--watch" is the value of --out here, a folder name. Read as a flag it would keep the program
  // running; the unknown format makes the run end quickly with a message that proves a conversion
  // was tried.
  ProgramResult r = run({"convert", "a.md", "--out", "--watch", "--to", "rtf"});
  EXPECT_EQ(r.status, 1);  // converted (and failed) instead of watching
  EXPECT_EQ(r.err, "unknown format \"rtf\"\n");
}

// A folder counts as an input even if nothing in it can be converted, so this is status 0 with no
// output, while a command line without inputs is a usage error with status 2.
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
  // The result is ignored on purpose: the format is unknown and the conversion fails, yet the
  // settings file must exist afterwards.
  run({"convert", "a.md", "--to", "rtf"});
  EXPECT_TRUE(std::filesystem::exists(home / "state.json"));

  // A regular file stands where the parent of the application folder should be. Making a folder
  // below it fails whatever the user's rights are, so the case also holds when the tests run as
  // root.
  spit(dir / "plain", "not a folder");
  ProgramResult r = runProgram(
      TAVRIN_BINARY, {"convert", "a.md"},
      {{"TAVRIN_HOME", dir / "plain/tavrin"}, {"TAVRIN_LOG_DIR", logs.path()}}, dir.path());
  EXPECT_EQ(r.status, 1);
  // The message names the path component that is in the way, "plain", and not the whole
  // TAVRIN_HOME path.
  EXPECT_EQ(r.err, "mkdir " + (dir / "plain") + ": not a directory\n");
}

TEST_F(Cli, DefaultsComeFromTheStore) {
  // No --to is given below, so the format can only come from this file. The unknown "rtf" is a
  // handy value because the error message repeats it and so proves that the setting was read.
  spit(home / "state.json", R"({"settings":{"default_format":"rtf"}})");
  spit(dir / "a.md", "a");
  ProgramResult r = run({"convert", "a.md"});
  EXPECT_EQ(r.err, "unknown format \"rtf\"\n");
  // This is valid JSON with a number where text is expected. The run must fail with status 1
  // instead of falling back to a built-in format.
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
  // The broken file must stay byte for byte as it was, so that the user can still repair it;
  // writing fresh defaults over it would lose the settings.
  EXPECT_EQ(slurp(home / "state.json"), "{\n  \"settings\": {\n    \"style\": \"x\",\n  }\n}");
}

// An application folder that cannot be written fails the first save of the settings; the
// command says so and stops instead of converting with settings it cannot keep.
TEST_F(Cli, AFailedFirstSaveOfTheStoreIsStatusOne) {
  spit(dir / "a.md", "a");
  // /proc exists, so there is no folder to make, but it takes no new files, not even from root.
  // The failure therefore comes from opening state.json for the save, a later step than the mkdir
  // failure tested above.
  ProgramResult r =
      runProgram(TAVRIN_BINARY, {"convert", "a.md", "--to", "html"},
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
  // The first argument is the target and the second the link, so .#a.md points to a file that does
  // not exist. Its name also shows that entries starting with a dot are listed.
  std::filesystem::create_symlink(dir / "notes/gone.md", dir / "notes/.#a.md");
  // A link to itself can never be resolved; opening it ends with the system's error about too many
  // levels.
  std::filesystem::create_symlink(dir / "notes/loop.md", dir / "notes/loop.md");
  spit(dir / "notes/z.md", "# z");
  ProgramResult r = run({"convert", "notes", "--to", "html"});
  EXPECT_EQ(r.status, 1);
  // The good files lie on both sides of the broken links in the listing, so z.html shows that the
  // run went on after the failures. The status is still 1.
  EXPECT_EQ(r.out, "notes/a.html\nnotes/z.html\n");
  EXPECT_EQ(r.err,
            "open notes/.#a.md: no such file or directory\n"
            "open notes/loop.md: too many levels of symbolic links\n");
}

// Devices and FIFOs are refused on the opened descriptor, never read or waited on, and the
// batch goes on with the next file.
TEST_F(Cli, InputsThatAreNoRegularFilesFailWithoutHanging) {
  // Nobody writes to this FIFO, so a plain blocking open for reading would wait forever and the
  // test would hang instead of failing.
  ASSERT_EQ(::mkfifo((dir / "notes.md").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  // The link has the .md extension, so the folder listing picks it up. The device behind it never
  // ends, and reading it to the end would not return.
  std::filesystem::create_symlink("/dev/zero", dir / "folder/devzero.md");
  spit(dir / "folder/good.md", "# good");
  ProgramResult r =
      run({"convert", "notes.md", "/dev/zero", "folder", "--to", "html", "--out", "out"});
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
  // A relative link target is resolved from the link's own folder, so from out/ it leads to
  // victim.txt in the working folder.
  std::filesystem::create_symlink("../victim.txt", dir / "out/doc.html");
  ProgramResult r = run({"convert", "doc.md", "--to", "html", "--out", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir / "victim.txt"), "precious");
  // The link itself is gone and a regular file has taken its place, which is why victim.txt above
  // is untouched.
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "out/doc.html"));
  EXPECT_NE(slurp(dir / "out/doc.html").find("new"), std::string::npos);
}

// What stands at an output's path decides how it is written: a path given with -o behaves like
// the shell's ">", a path the program derives (--out, beside the source) is only ever a regular
// file that is replaced. A file that is replaced keeps its mode, and every hard link sees it.
TEST_F(Cli, EachOutputTreatsWhatStandsAtItsPathAsItShould) {
  namespace fs = std::filesystem;
  // Returns false when the node cannot be made, as happens without the needed privilege; the loop
  // below then skips the case.
  auto device = [&](const std::string& path) {
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // /dev/null's numbers
  };
  // lstat describes what stands at the path itself, so a link is not mistaken for its target. The
  // result holds the type bits as well as the permissions; callers test them with S_ISCHR and
  // similar macros or mask them with 07777.
  auto mode = [](const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode;
  };
  struct Case {
    const char* name;
    std::function<bool()> setup;  // false: the case needs root
    // These are added after "convert doc.md --to html". An empty list therefore means the output
    // beside the source, doc.html.
    std::vector<std::string> args;
    int status;
    std::string out, err;
    std::function<void()> check;
  } cases[] = {
      {"a link given with -o is followed",
       [&] {
         spit(dir / "real.html", "old");
         fs::create_symlink("real.html", dir / "link.html");
         return true;
       },
       {"-o", "link.html"},
       0,
       "link.html\n",
       "",
       [&] {
         EXPECT_TRUE(fs::is_symlink(dir / "link.html"));
         EXPECT_NE(slurp(dir / "real.html").find("<h1>new</h1>"), std::string::npos);
       }},
      {"a folder given with -o",
       [&] { return fs::create_directory(dir / "page.html"); },
       {"-o", "page.html"},
       2,
       "",
       "-o page.html is a folder; use --out page.html to write into it\n",
       [&] { EXPECT_TRUE(fs::is_directory(dir / "page.html")); }},
      {"a device given with -o is written through",
       [&] { return device(dir / "null.html"); },
       {"-o", "null.html"},
       0,
       "null.html\n",
       "",
       [&] { EXPECT_TRUE(S_ISCHR(mode(dir / "null.html"))); }},
      {"a full device given with -o is an error",
       [] { return true; },
       {"-o", "/dev/full"},
       1,
       "",
       "write /dev/full: no space left on device\n",
       [&] { EXPECT_TRUE(S_ISCHR(mode("/dev/full"))); }},
      {"a device at a derived output is refused",
       [&] { return fs::create_directory(dir / "out") && device(dir / "out/doc.html"); },
       {"--out", "out"},
       1,
       "",
       "out/doc.html: not a regular file\n",
       [&] { EXPECT_TRUE(S_ISCHR(mode(dir / "out/doc.html"))); }},
      {"a FIFO at a derived output is refused",
       [&] {
         // The order matters: the folder has to exist before the FIFO can be made in it, and &&
         // stops at the first failure.
         return fs::create_directory(dir / "out") &&
                ::mkfifo((dir / "out/doc.html").c_str(), 0600) == 0;
       },
       {"--out", "out"},
       1,
       "",
       "out/doc.html: not a regular file\n",
       [&] { EXPECT_TRUE(S_ISFIFO(mode(dir / "out/doc.html"))); }},
      {"a replaced output keeps its mode",
       [&] {
         // Mode 0600 is chosen because it differs from the 0644 of a newly written output, so a
         // file made afresh with the usual mode would be noticed.
         spit(dir / "doc.html", "old");
         return ::chmod((dir / "doc.html").c_str(), 0600) == 0;
       },
       {},
       0,
       "doc.html\n",
       "",
       [&] { EXPECT_EQ(mode(dir / "doc.html") & 07777, 0600u); }},
      {"a hard-linked output is rewritten for every link",
       [&] {
         // Both names share one file. Renaming a new file over doc.html would leave "old" in
         // copy.html, so the check passes only if the content is written into the existing file.
         spit(dir / "doc.html", "old");
         fs::create_hard_link(dir / "doc.html", dir / "copy.html");
         return true;
       },
       {"-o", "doc.html"},
       0,
       "doc.html\n",
       "",
       [&] { EXPECT_NE(slurp(dir / "copy.html").find("<h1>new</h1>"), std::string::npos); }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder. This also matters for the setups: create_directory
    // returns false for a folder that already exists, so an "out" left by the case before would
    // make the next one look like a skipped case.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    // The source was removed with everything else, and it must be back before the setup and the
    // run.
    spit(dir / "doc.md", "# new");
    if (!c.setup()) {
      std::cout << "skipped \"" << c.name << "\": making a device node needs root\n";
      // Goes on with the next case; GTEST_SKIP would leave the whole test and drop the cases that
      // need no privilege.
      continue;
    }
    std::vector<std::string> args{"convert", "doc.md", "--to", "html"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramResult r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    c.check();
  }
}

// A FIFO given with -o is opened like the shell's ">": its reader gets the whole page.
TEST_F(Cli, AFifoGivenWithDashOReachesItsReader) {
  ASSERT_EQ(::mkfifo((dir / "pipe.html").c_str(), 0600), 0);
  spit(dir / "doc.md", "# piped");
  std::string got;
  // Opening a FIFO blocks until the other end is opened too. The reader needs its own thread,
  // started before run(), because run() waits for the program, which in turn waits for a reader.
  std::thread reader([&] { got = slurp(dir / "pipe.html"); });
  ProgramResult r = run({"convert", "doc.md", "--to", "html", "-o", "pipe.html"});
  // The join must come before `got` is read: it makes sure the page has arrived to its end and
  // that the two threads do not touch the string at the same time.
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(got.find("<h1>piped</h1>"), std::string::npos);
  struct stat st {};
  ::lstat((dir / "pipe.html").c_str(), &st);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// /dev/stdout is a link to the descriptor's pipe: the page goes into the pipe, and the link and
// the device stay as they were.
TEST_F(Cli, DevStdoutGivenWithDashOWritesIntoThePipe) {
  spit(dir / "doc.md", "# piped");
  // The pipe to cat makes standard output a pipe whatever the test harness provides. The single
  // quotes keep a program path with spaces in one piece.
  std::string command =
      std::string("'") + TAVRIN_BINARY + "' convert doc.md --to html -o /dev/stdout | cat";
  ProgramResult r = runProgram("/bin/sh", {"-c", command}, env(), dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("<h1>piped</h1>"), std::string::npos);
  // The page ends without a line break, so the printed path follows "</html>" directly.
  // /dev/stdout is treated as a named file and its path is reported, unlike "-o -", where nothing
  // but the document is written.
  EXPECT_TRUE(r.out.ends_with("</html>/dev/stdout\n")) << r.out;
  EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));
}

}  // namespace
}  // namespace tavrin::engine
