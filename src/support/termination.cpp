#include "support/termination.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>

#include "support/cleanup.h"

namespace tavrin {
namespace {

struct Groups {
  std::mutex mu;
  std::set<int> pids;
};

// Never destroyed: a signal may arrive while static objects are being torn down.
Groups& groups() {
  static auto* g = new Groups;
  return *g;
}

int gWakeFd = -1;

extern "C" void onTerminationSignal(int sig) {
  int saved = errno;
  auto byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = ::write(gWakeFd, &byte, 1);
  errno = saved;
}

// SIGKILL ends a group at once; the wait only covers the moment the kernel takes for it.
void reap(int pid) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The browser goes first: it keeps writing into its profile folder while it runs.
[[noreturn]] void cleanUpAndExit(int sig) {
  Groups& g = groups();
  // Held until the end, so no other thread reaps a group (and frees its number) meanwhile.
  g.mu.lock();
  for (int pid : g.pids) ::kill(-pid, SIGKILL);
  for (int pid : g.pids) reap(pid);
  removeRememberedTemps();
  ::_exit(128 + sig);
}

void waitForSignal(int readFd) {
  unsigned char sig = 0;
  for (;;) {
    ssize_t n = ::read(readFd, &sig, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    return;
  }
  cleanUpAndExit(sig);
}

}  // namespace

void rememberChildGroup(int pid) {
  Groups& g = groups();
  std::lock_guard lock(g.mu);
  g.pids.insert(pid);
}

void forgetChildGroup(int pid) {
  Groups& g = groups();
  std::lock_guard lock(g.mu);
  g.pids.erase(pid);
}

void cleanUpOnTerminationSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    gWakeFd = fds[1];
    // Runs until the process ends and touches only the never-destroyed registries, so it is
    // left running rather than joined.
    std::thread(waitForSignal, fds[0]).detach();
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
  });
}

}  // namespace tavrin
