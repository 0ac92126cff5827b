#include "support/termination.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/cleanup.h"

namespace tavrin {
namespace {

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// In a child of the test: a remembered folder and a remembered process group (a shell and
// its sleeping child), then the signal. The child reports the group's pids through a pipe.
TEST(Termination, SignalKillsRememberedGroupsRemovesRememberedPathsAndExitsWith128PlusSignal) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    std::string folder =
        (std::filesystem::temp_directory_path() /
         ("tavrin-termination-" + std::to_string(::getpid()) + "-" + std::to_string(sig)))
            .string();
    std::filesystem::create_directories(folder + "/inner");
    std::ofstream(folder + "/inner/file") << "data";
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      cleanUpOnTerminationSignals();
      rememberTemp(folder);
      pid_t group = ::fork();
      if (group == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", "sleep 60 & wait", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      ::setpgid(group, group);
      rememberChildGroup(group);
      [[maybe_unused]] ssize_t n = ::write(report[1], &group, sizeof group);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the shell starts its sleep
      ::kill(::getpid(), sig);
      std::this_thread::sleep_for(std::chrono::seconds(10));
      ::_exit(99);  // the signal did not end the process
    }
    ::close(report[1]);
    pid_t group = -1;
    ASSERT_EQ(::read(report[0], &group, sizeof group), static_cast<ssize_t>(sizeof group));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    EXPECT_FALSE(std::filesystem::exists(folder));
    // Nothing of the group is left: the leader was reaped, the sleep killed with it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::kill(-group, 0) == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(::kill(-group, 0), 0) << "a process of the remembered group survived";
    EXPECT_FALSE(alive(group));
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
}

}  // namespace
}  // namespace tavrin
