/*
 * Checks the owned temporary entries against a real file system. One test creates a file and a
 * folder and follows them through name, contents, lock and removal; the other lays out entries by
 * hand under chosen process numbers and sweeps them. Both rely on flock belonging to the open file
 * rather than to the process, so a lock taken in this process still stands in the way of a second
 * open made by the same process.
 */
#include "support/owned_temp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/run_program.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// The number of a process that has ended (a child reaped at once).
pid_t endedProcess() {
  pid_t pid = ::fork();
  // _exit skips the exit handlers and buffered output that the child copied from the test runner.
  // The parent has to reap it before returning, since an unreaped child still answers to kill(pid,
  // 0).
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(OwnedTemp, EntriesNameTheirProcessAndStayLockedUntilRemoved) {
  TempDir dir;
  auto file = OwnedTemp::createFile(dir.path(), "run-", ".html");
  ASSERT_TRUE(file) << file.error().message();
  auto folder = OwnedTemp::createDir(dir.path(), "profile-");
  ASSERT_TRUE(folder) << folder.error().message();
  std::string pid = std::to_string(::getpid());
  EXPECT_TRUE(fs::path(file->path()).filename().string().starts_with("run-" + pid + "-"))
      << file->path();
  EXPECT_TRUE(fs::path(folder->path()).filename().string().starts_with("profile-" + pid + "-"))
      << folder->path();
  ASSERT_TRUE(file->write("<p>page</p>"));
  std::ifstream in(file->path());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "<p>page</p>");

  for (const std::string& path : {file->path(), folder->path()}) {
    // Read-only opening works for a folder as well as a file, and flock needs no write access.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    // LOCK_NB makes a held lock fail at once; without it this call would wait forever on our own
    // lock.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << path << " is not locked";
    ::close(fd);
  }
  std::string filePath = file->path(), folderPath = folder->path();
  // The temporary stream closes at the end of the statement, so the folder holds a finished file
  // and its removal has to be recursive.
  std::ofstream(folderPath + "/inside") << "x";
  file->remove();
  folder->remove();
  EXPECT_FALSE(fs::exists(filePath));
  EXPECT_FALSE(fs::exists(folderPath));
}

// Only what a process that has ended left unlocked goes; whatever may still be in use stays.
TEST(OwnedTemp, SweepRemovesOnlyAbandonedEntries) {
  TempDir dir, outside;
  std::string dead = std::to_string(endedProcess());
  std::string alive = std::to_string(::getpid());
  std::ofstream(outside.path() + "/target") << "keep";
  // Rows differ from a removable entry in one respect each: a held lock, a running process,
  // another ending, no serial number, a serial that is not a number, or another prefix.
  struct Case {
    std::string name;
    bool folder;
    bool locked;  // by a live owner whose number means nothing here (another PID namespace)
    bool removed;
  } cases[] = {
      {"run-" + dead + "-1.html", false, false, true},
      {"run-" + dead + "-2", true, false, true},
      {"run-" + dead + "-3.html", false, true, false},
      {"run-" + dead + "-4", true, true, false},
      {"run-" + alive + "-5.html", false, false, false},
      {"run-" + alive + "-6", true, false, false},
      {"run-" + dead + "-7.txt", false, false, false},
      {"run-" + dead + ".html", false, false, false},
      {"run-" + dead + "-x8.html", false, false, false},
      {"other-" + dead + "-9.html", false, false, false},
  };
  // Closing a descriptor drops its lock, so these stay open until the sweeps have been judged.
  std::vector<int> locks;
  for (const auto& c : cases) {
    std::string path = dir / c.name;
    if (c.folder) {
      fs::create_directories(path + "/Default");
      std::ofstream(path + "/Default/Preferences") << "{}";
    } else {
      std::ofstream(path) << "text";
    }
    if (c.locked) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
      locks.push_back(fd);
    }
  }
  // A link named like an abandoned entry is neither followed nor removed.
  std::string link = dir / ("run-" + dead + "-10.html");
  fs::create_symlink(outside.path() + "/target", link);

  // The suffix tells the kinds apart: ".html" matches the file "-1.html", the empty one the folder
  // "-2". Empty does not mean any ending, as "-7.txt" must outlast both sweeps.
  sweepOwnedTemps(dir.path(), "run-", ".html");
  sweepOwnedTemps(dir.path(), "run-", "");

  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(outside.path() + "/target"));
  for (int fd : locks) ::close(fd);
}

}  // namespace
}  // namespace tavrin
