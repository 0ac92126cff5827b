// `tavrin convert DIR --watch` as a process: its streams, its signals and its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>

#include "engine/watch_files.h"
#include "support/files.h"
#include "support/paths.h"

// POSIX has the program declare environ itself; Program copies it for the child.
extern char** environ;

namespace tavrin::engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using watchtest::expectedLine;
using watchtest::saveByRename;
using watchtest::writeText;

// One running tavrin with its standard output and error read line by line. A process still
// running at the end is killed and reaped.
class Program {
 public:
  // A constructor cannot return an error, so a failed pipe or spawn leaves pid_ at -1; callers
  // check started() before using the object.
  Program(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child. The copies that dup2 puts on 1
    // and 2 do not carry the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    std::vector<std::string> argStrings{TAVRIN_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    // The pointers refer into argStrings, which must not change until the spawn is done; the same
    // holds for envp and envStrings.
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    // With the test's entries in front, a TAVRIN_HOME set in the caller's environment loses to the
    // temporary one.
    std::vector<std::string> envStrings(extraEnv);
    for (char** e = environ; *e != nullptr; ++e)
      envStrings.emplace_back(*e);  // earlier entries win
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // After a failed spawn the value of pid_ is unspecified, and the destructor would kill
    // whatever process it names, so it is set back to -1.
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends are closed by now; if one stayed open, reading would not reach the
    // end of the stream when the child exits.
    streams_[0].fd = out[0];
    streams_[1].fd = err[0];
    // A pidfd becomes readable when the process ends, which lets exitStatus wait with a time limit
    // that waitpid does not offer.
    if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }

  ~Program() {
    // Once reaped, the process number may be given to another process, so it must not be signalled
    // again.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {streams_[0].fd, streams_[1].fd, pidfd_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  bool started() const { return pid_ > 0 && pidfd_ >= 0; }

  // The next line of standard output (stream 0) or error (stream 1), without its line end.
  std::optional<std::string> line(int stream, std::chrono::milliseconds limit = 20s) {
    Stream& s = streams_[stream];
    // The deadline is fixed once, so output arriving in small pieces does not extend the wait.
    auto deadline = Clock::now() + limit;
    for (;;) {
      // Looks in the buffer before polling, since one read may bring several lines: "a\nb\n"
      // returns "a" now and keeps "b\n" for the next call.
      if (size_t end = s.buffered.find('\n'); end != std::string::npos) {
        std::string text = s.buffered.substr(0, end);
        s.buffered.erase(0, end + 1);
        return text;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd p{s.fd, POLLIN, 0};
      // A timeout and an interrupted poll both return to the top, where the deadline decides.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(s.fd, buf, sizeof buf);
      // At the end of the stream, leftover text without a line end is not returned as a line.
      if (n <= 0) return std::nullopt;
      s.buffered.append(buf, static_cast<size_t>(n));
    }
  }

  // The exit status, or nullopt when the process is still running after the time is up.
  std::optional<int> exitStatus(std::chrono::milliseconds limit = 20s) {
    pollfd p{pidfd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    // A death by signal gives 128 plus its number, as in a shell: an unhandled SIGTERM (15) yields
    // 143 and cannot pass for a clean 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void signal(int sig) const { ::kill(pid_, sig); }

 private:
  struct Stream {
    int fd = -1;
    std::string buffered;
  };
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool exited_ = false;
  Stream streams_[2];
};

class WatchCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = createTempDir("", "tavrin-watch-cli-*");
    ASSERT_TRUE(made) << made.error().message();
    root = *made;
    dir = pathJoin(root, "docs");
    for (const char* name : {"docs", "home", "logs"}) ASSERT_TRUE(mkdirAll(pathJoin(root, name)));
    // Both folders lie under root, so TearDown also removes what the child puts there.
    env = {"TAVRIN_HOME=" + pathJoin(root, "home"), "TAVRIN_LOG_DIR=" + pathJoin(root, "logs")};
  }
  void TearDown() override { removeAllQuietly(root); }

  std::string path(const std::string& name) const { return pathJoin(dir, name); }

  // Saves name until the watch reports it: the notifier starts only after the initial pass, so
  // callers first read the initial pass's lines (a file saved earlier could be listed by it).
  void saveUntilReported(Program& tavrin, const std::string& name) {
    const std::string want = expectedLine(path(name));
    auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
      // Saves anew in each round, because a single save made before the notifier runs could go
      // unseen.
      saveByRename(path(name), "# " + name);
      // Reads on until 200 ms pass without a line, skipping lines about other files.
      while (auto got = tavrin.line(0, 200ms)) {
        if (*got == want) return;
      }
    }
    // FAIL leaves just this helper; the calling test carries on.
    FAIL() << "no report line for " << name;
  }

  std::string root, dir;
  std::vector<std::string> env;
};

TEST_F(WatchCliTest, ReportsChangesUntilInterruptedOrTerminatedAndExitsWithZero) {
  writeText(path("a.md"), "# a");
  // Both rounds share one folder, so b.md is removed after each. Otherwise the second initial pass
  // could report it and saveUntilReported would mistake that for a change.
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    Program tavrin({"convert", dir, "--watch", "--to", "docx"}, env);
    ASSERT_TRUE(tavrin.started());
    EXPECT_EQ(tavrin.line(1), "watching " + dir);
    EXPECT_EQ(tavrin.line(0), expectedLine(path("a.md")));
    saveUntilReported(tavrin, "b.md");
    tavrin.signal(sig);
    EXPECT_EQ(tavrin.exitStatus(), 0);
    ::unlink(path("b.md").c_str());
  }
}

// Broken links (an editor's lock link, a loop) are listed like any entry and fail on their own.
TEST_F(WatchCliTest, BrokenLinksInTheFolderDoNotStopTheWatch) {
  writeText(path("a.md"), "# a");
  ASSERT_EQ(::symlink(path("gone.md").c_str(), path(".#a.md").c_str()), 0);
  // A link to itself makes opening fail with the loop error expected below, unlike the dangling
  // link above.
  ASSERT_EQ(::symlink(path("loop.md").c_str(), path("loop.md").c_str()), 0);
  Program tavrin({"convert", dir, "--watch", "--to", "docx"}, env);
  ASSERT_TRUE(tavrin.started());
  EXPECT_EQ(tavrin.line(1), "watching " + dir);
  // The lines come in byte order of the names, '.' before 'a' before 'l', and an error names the
  // link, not its target.
  EXPECT_EQ(tavrin.line(0),
            path(".#a.md") + ": open " + path(".#a.md") + ": no such file or directory");
  EXPECT_EQ(tavrin.line(0), expectedLine(path("a.md")));
  EXPECT_EQ(tavrin.line(0),
            path("loop.md") + ": open " + path("loop.md") + ": too many levels of symbolic links");
  saveUntilReported(tavrin, "b.md");
  tavrin.signal(SIGINT);
  EXPECT_EQ(tavrin.exitStatus(), 0);
}

TEST_F(WatchCliTest, AFileInputWatchesItsFolder) {
  writeText(path("a.md"), "# a");
  writeText(path("b.md"), "# b");
  writeText(path("c.txt"), "text");
  Program tavrin({"convert", path("b.md"), "--watch", "--to", "docx"}, env);
  ASSERT_TRUE(tavrin.started());
  EXPECT_EQ(tavrin.line(1), "watching " + dir);
  // The command named b.md, yet a.md is reported first: the initial pass covers the folder in name
  // order.
  EXPECT_EQ(tavrin.line(0), expectedLine(path("a.md")));
  EXPECT_EQ(tavrin.line(0), expectedLine(path("b.md")));
  saveUntilReported(tavrin, "new.md");
  tavrin.signal(SIGINT);
  EXPECT_EQ(tavrin.exitStatus(), 0);
}

TEST_F(WatchCliTest, RemovingTheWatchedFolderEndsWithTheMessageAndStatusOne) {
  writeText(path("a.md"), "# a");
  Program tavrin({"convert", dir, "--watch", "--to", "docx"}, env);
  ASSERT_TRUE(tavrin.started());
  EXPECT_EQ(tavrin.line(1), "watching " + dir);
  EXPECT_EQ(tavrin.line(0), expectedLine(path("a.md")));
  // Once this returns, the notifier is known to run, so the removal is seen by the watch and not
  // by the initial pass.
  saveUntilReported(tavrin, "b.md");
  removeAllQuietly(dir);
  EXPECT_EQ(tavrin.exitStatus(), 1);
  // Text written before the exit stays in the pipe, so it can still be read after the process is
  // reaped.
  EXPECT_EQ(tavrin.line(1), "watch " + dir + ": the folder was removed");
}

}  // namespace
}  // namespace tavrin::engine
