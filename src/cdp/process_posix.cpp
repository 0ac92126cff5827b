#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "cdp/process.h"
#include "support/termination.h"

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

// The inherited environment with the overrides in place of the variables they name, and
// without the variables named by overrides that carry no "=".
std::vector<char*> environment(const std::vector<std::string>& overrides) {
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& o : overrides) {
      std::string_view name = std::string_view(o).substr(0, o.find('='));
      replaced = replaced || (entry.size() > name.size() && entry.starts_with(name) &&
                              entry[name.size()] == '=');
    }
    if (!replaced) env.push_back(*e);
  }
  for (const auto& o : overrides) {
    if (o.find('=') != std::string::npos) env.push_back(const_cast<char*>(o.c_str()));
  }
  env.push_back(nullptr);
  return env;
}

// Starts the child in its own process group. Between fork and exec only async-signal-safe
// calls are made. The child is killed when the thread that started it goes away (an
// interrupted tavrin must not leave a headless browser behind), and an exec failure comes
// back through a close-on-exec pipe as the errno value. Returns an errno value.
int spawn(pid_t* pid, const std::string& path, const std::vector<std::string>& args,
          const std::vector<std::string>& overrides, const std::vector<int>& pass, int errWrite) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp = environment(overrides);
  std::vector<int> high(pass.size(), -1);  // filled in the child, which must not allocate
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  pid_t parent = ::getpid();

  pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return err;
  }
  if (child == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Everything that must survive the rearrangement below moves above the places of the passed
    // descriptors first: the exec report pipe and the passed descriptors themselves (one of them
    // may sit where another goes). dup2 onto a distinct number then drops close-on-exec.
    int first = 3 + static_cast<int>(pass.size());
    int reportFd = ::fcntl(report[1], F_DUPFD_CLOEXEC, first);
    auto failed = [&] {
      int err = errno;
      [[maybe_unused]] ssize_t n = ::write(reportFd, &err, sizeof err);
      ::_exit(127);
    };
    if (reportFd < 0) ::_exit(127);
    for (size_t i = 0; i < pass.size(); ++i) {
      if ((high[i] = ::fcntl(pass[i], F_DUPFD_CLOEXEC, first)) < 0) failed();
    }
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(errWrite, 2) < 0) failed();
    for (size_t i = 0; i < pass.size(); ++i) {
      if (::dup2(high[i], 3 + static_cast<int>(i)) < 0) failed();
    }
    // Descriptors of other threads (sockets of concurrent exports) must not leak into the child.
    ::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(path.c_str(), argv.data(), envp.data());
    failed();
  }
  ::close(report[1]);
  int err = 0;
  ssize_t n;
  while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == sizeof err) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return err;
  }
  // Set in the parent too, so the group exists before anyone signals it.
  ::setpgid(child, child);
  *pid = child;
  return 0;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<Process> Process::start(const std::string& path, const std::vector<std::string>& args,
                               const std::vector<std::string>& overrides,
                               const std::vector<int>& pass) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(systemError("pipe", "", errno));
  pid_t pid = -1;
  int rc = spawn(&pid, path, args, overrides, pass, fds[1]);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return fail(systemError("start", path, rc));
  }
  // An interrupted program must not leave a browser and its helpers behind.
  rememberChildGroup(pid);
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
    forgetChildGroup(pid_);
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
