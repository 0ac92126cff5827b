// convert over many files: -j keeps the printed order, two sources never write one output, and
// the progress line appears only on a terminal. Each runs the built program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "cli/cli_fixture.h"
#include "support/strings.h"

namespace tavrin::engine {
namespace {

namespace fs = std::filesystem;
using testutil::ProgramResult;
using testutil::slurp;
using testutil::spit;

// Files of very different sizes finish out of order when several run at once.
std::vector<std::string> makeMixedFiles(const std::string& folder, int count) {
  fs::create_directories(folder);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.md", i);
    std::string text = "# File " + std::to_string(i) + "\n\n";
    int paragraphs = (i % 3 == 0) ? 400 : 1;
    for (int p = 0; p < paragraphs; ++p) text += "A paragraph with *emphasis* and `code`.\n\n";
    spit(folder + "/" + name, text);
    names.push_back(name);
  }
  return names;
}

TEST_F(Cli, ParallelJobsPrintInInputOrderAndWriteTheSameFiles) {
  std::vector<std::string> names = makeMixedFiles(dir / "docs", 24);
  std::string expected;
  for (const std::string& name : names)
    expected += "out1/" + name.substr(0, name.size() - 3) + ".docx\n";
  ProgramResult one = run({"convert", "docs", "--to", "docx", "--out", "out1"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, expected);
  for (std::string jobs : {"4", "100"}) {
    ProgramResult many = run({"convert", "docs", "--to", "docx", "--out", "outN", "-j", jobs});
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.out, replaceAll(expected, "out1/", "outN/")) << "-j " << jobs;
    EXPECT_EQ(many.err, "");
    for (const std::string& name : names) {
      std::string docx = name.substr(0, name.size() - 3) + ".docx";
      EXPECT_EQ(slurp(dir / ("outN/" + docx)), slurp(dir / ("out1/" + docx))) << docx;
    }
  }
}

// A failing file among parallel ones: its message comes in its place, the others still run.
TEST_F(Cli, ParallelFailureIsReportedInItsPlace) {
  spit(dir / "a.md", "a");
  spit(dir / "page.html", "<p>x</p>");
  spit(dir / "b.md", "b");
  ProgramResult r = run({"convert", "a.md", "page.html", "b.md", "--to", "html", "-j", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "a.html\nb.html\n");
  EXPECT_EQ(r.err, "write page.html: output would replace its own source file\n");
  EXPECT_EQ(slurp(dir / "page.html"), "<p>x</p>");
}

// Two sources of one run that would write the same output: the first is converted, the second
// fails naming both, and the first output is not overwritten, whatever -j.
TEST_F(Cli, TwoSourcesNeverWriteTheSameOutput) {
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  spit(dir / "a/notes.md", "from a");
  spit(dir / "b/notes.md", "from b");
  spit(dir / "b/other.md", "other");
  spit(dir / "b/notes.txt", "from b txt");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string out, err;
    std::string kept, keptText;  // the output file and what it must hold afterwards
  } cases[] = {
      {"two folders into one --out",
       {"convert", "a/notes.md", "b", "--to", "html", "--out", "o1"},
       1,
       "o1/notes.html\no1/other.html\n",
       "b/notes.md: output o1/notes.html would overwrite the output of a/notes.md\n",
       "o1/notes.html",
       "<p>from a</p>"},
      {"the same in parallel",
       {"convert", "a/notes.md", "b/notes.md", "--to", "html", "--out", "o2", "-j", "2"},
       1,
       "o2/notes.html\n",
       "b/notes.md: output o2/notes.html would overwrite the output of a/notes.md\n",
       "o2/notes.html",
       "<p>from a</p>"},
      {"two names beside their source, spelled differently",
       {"convert", "b/notes.md", "./b//notes.txt", "--to", "html"},
       1,
       "b/notes.html\n",
       "./b//notes.txt: output b/notes.html would overwrite the output of b/notes.md\n",
       "b/notes.html",
       "<p>from b</p>"},
      {"the same source twice is no clash",
       {"convert", "a/notes.md", "./a//notes.md", "--to", "docx", "--out", "o3"},
       0,
       "o3/notes.docx\no3/notes.docx\n",
       "",
       "",
       ""},
  };
  for (const Case& c : cases) {
    ProgramResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    if (!c.kept.empty()) {
      EXPECT_NE(slurp(dir / c.kept).find(c.keptText), std::string::npos) << c.name;
    }
  }
}

// The standard error of a run is a terminal (the pseudo-terminal's other side is read here).
struct TerminalRun {
  int status = -1;
  std::string out;       // standard output, a file
  std::string terminal;  // what the terminal showed
};

TerminalRun runWithTerminalStderr(const std::vector<std::string>& args, const std::string& cwd,
                                  const std::map<std::string, std::optional<std::string>>& env) {
  TerminalRun result;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return result;
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  testutil::TempDir io;
  std::string outPath = io / "out";
  std::vector<std::string> envStrings = testutil::environmentWith(env);
  std::vector<char*> envp = testutil::execPointers(envStrings);
  std::vector<std::string> argStrings{TAVRIN_BINARY};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv = testutil::execPointers(argStrings);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addclose(&actions, master);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  bool started =
      ::posix_spawn(&pid, TAVRIN_BINARY, &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  char buf[4096];
  while (started) {  // until the program's side is closed
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.terminal.append(buf, static_cast<size_t>(n));
  }
  ::close(master);
  int wstatus = 0;
  if (started && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
    result.status = WEXITSTATUS(wstatus);
  result.out = slurp(outPath);
  return result;
}

TEST_F(Cli, ProgressLineOnlyOnATerminalWithSeveralInputs) {
  spit(dir / "a.md", "a");
  spit(dir / "page.html", "<p>x</p>");
  spit(dir / "b.md", "b");
  TerminalRun r = runWithTerminalStderr({"convert", "a.md", "page.html", "b.md", "--to", "html"},
                                        dir.path(), env());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "a.html\nb.html\n");
  // Results that are ready together are counted in one update, so only the last line is fixed.
  EXPECT_NE(r.terminal.find("/3 converted, "), std::string::npos) << r.terminal;
  EXPECT_NE(r.terminal.find("\r\033[K2/3 converted, 1 failed"), std::string::npos) << r.terminal;
  EXPECT_NE(r.terminal.find("write page.html: output would replace its own source file"),
            std::string::npos);
  EXPECT_TRUE(r.terminal.ends_with("\r\033[K")) << "the line is erased at the end: " << r.terminal;

  // One input: only the normal lines.
  TerminalRun single =
      runWithTerminalStderr({"convert", "a.md", "--to", "html"}, dir.path(), env());
  EXPECT_EQ(single.status, 0);
  EXPECT_EQ(single.out, "a.html\n");
  EXPECT_EQ(single.terminal, "");
}

}  // namespace
}  // namespace tavrin::engine
