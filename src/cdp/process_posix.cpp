#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <utility>

#include "cdp/process.h"

extern char** environ;

namespace tavrin::cdp {
namespace {

int openPidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Waits until the pidfd reports the exit or the time is up; true when the process exited.
bool pollExit(int pidFd, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{pidFd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count())));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Runs the file actions and attributes that every start needs; returns an errno value.
int spawn(pid_t* pid, const std::string& path, const std::vector<std::string>& args, int errWrite) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errWrite, 2);
  // Descriptors of other threads (sockets of concurrent exports) must not leak into the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  int rc = ::posix_spawn(pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<Process> Process::start(const std::string& path, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(systemError("pipe", "", errno));
  pid_t pid = -1;
  int rc = spawn(&pid, path, args, fds[1]);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return fail(systemError("start", path, rc));
  }
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  Process p;
  p.pid_ = pid;
  p.errFd_ = fds[0];
  p.pidFd_ = openPidFd(pid);
  if (p.pidFd_ < 0) {
    int err = errno;
    p.end(std::chrono::milliseconds(0));
    return fail(systemError("pidfd_open", path, err));
  }
  return p;
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidFd_(std::exchange(other.pidFd_, -1)),
      errFd_(std::exchange(other.errFd_, -1)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    end(std::chrono::milliseconds(0));
    pid_ = std::exchange(other.pid_, -1);
    pidFd_ = std::exchange(other.pidFd_, -1);
    errFd_ = std::exchange(other.errFd_, -1);
  }
  return *this;
}

Process::~Process() { end(std::chrono::milliseconds(0)); }

bool Process::waitExit(std::chrono::milliseconds limit) const {
  return pidFd_ >= 0 && pollExit(pidFd_, limit);
}

int Process::takeStderr() { return std::exchange(errFd_, -1); }

void Process::end(std::chrono::milliseconds grace) {
  if (pid_ > 0) {
    bool exited = pidFd_ >= 0 && pollExit(pidFd_, std::chrono::milliseconds(0));
    if (!exited && grace.count() > 0) {
      ::kill(pid_, SIGTERM);
      if (pidFd_ >= 0) pollExit(pidFd_, grace);
    }
    // The leader is not reaped yet, so its group number still belongs to this group.
    ::kill(-pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  closeFds();
}

void Process::closeFds() {
  if (pidFd_ >= 0) ::close(std::exchange(pidFd_, -1));
  if (errFd_ >= 0) ::close(std::exchange(errFd_, -1));
}

std::string lookPath(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
  const char* env = std::getenv("PATH");
  std::string path = env ? env : "";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return {};
}

}  // namespace tavrin::cdp
