// The notifier on Linux: inotify for the changes, a timerfd for writers that stay open, both
// behind one epoll descriptor so callers poll a single fd.
//
// "Written" is reported when a writer closes the file: a save that truncates, writes in
// pieces and closes raises several IN_MODIFY but one IN_CLOSE_WRITE, and converting on each
// modify would read half-written text. A writer that keeps the file open never closes, so
// its modifies are reported as one "written" kOpenWriterDelay after the first of them that no
// close has settled; the delay is bounded, so a writer that writes on and on is still seen.
//
// A new file is held the same way: creating and writing a file raises IN_CREATE and then
// IN_CLOSE_WRITE, and reporting both would convert the file twice, the first time while it is
// still empty. Its close reports it once; a file made without a writer (a link, a FIFO) is
// reported as created after the delay. A new folder and a file moved in are complete at once.
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "engine/notifier.h"
#include "support/paths.h"

namespace tavrin::engine {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kOpenWriterDelay = std::chrono::milliseconds(300);

constexpr uint32_t kWatchMask = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY | IN_DELETE |
                                IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR | IN_EXCL_UNLINK;

Error platformError(std::string_view op) {
  return Error(std::string(op) + ": " + systemReason(errno));
}

class InotifyNotifier final : public Notifier {
 public:
  ~InotifyNotifier() override {
    for (int fd : {epoll_, timer_, inotify_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  Status open() {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) return fail(platformError("inotify"));
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer_ < 0) return fail(platformError("timerfd"));
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return fail(platformError("epoll"));
    for (int fd : {inotify_, timer_}) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = fd;
      if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) < 0) return fail(platformError("epoll"));
    }
    return {};
  }

  Status add(const std::string& folder) override {
    int wd = ::inotify_add_watch(inotify_, folder.c_str(), kWatchMask);
    if (wd < 0) return fail(systemError("watch", folder, errno));
    folders_[wd] = folder;
    return {};
  }

  int fd() const override { return epoll_; }

  Received receive() override {
    Received out;
    if (ended_) return out;
    readEvents(out);
    if (ended_) return out;
    releaseOpenWriters(out);
    armTimer();
    return out;
  }

 private:
  void readEvents(Received& out) {
    alignas(inotify_event) char buf[64 * 1024];
    ssize_t n = ::read(inotify_, buf, sizeof buf);
    if (n < 0) {
      if (errno != EAGAIN && errno != EINTR) end(out, platformError("read inotify"));
      return;
    }
    for (ssize_t at = 0; at < n && !ended_;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      noteEvent(*ev, out);
    }
  }

  void noteEvent(const inotify_event& ev, Received& out) {
    if (ev.mask & IN_Q_OVERFLOW)
      return end(out, Error("watch: event queue overflow, changes were lost"));
    auto folder = folders_.find(ev.wd);
    if (folder == folders_.end()) return;  // a watch already given up
    const std::string& dir = folder->second;
    if (ev.mask & IN_DELETE_SELF)
      return end(out, Error("watch " + dir + ": the folder was removed"));
    if (ev.mask & IN_MOVE_SELF) return end(out, Error("watch " + dir + ": the folder was moved"));
    if (ev.mask & IN_UNMOUNT) return end(out, Error("watch " + dir + ": the folder was unmounted"));
    if (ev.mask & IN_IGNORED) {
      folders_.erase(folder);
      if (folders_.empty()) ended_ = out.closed = true;
      return;
    }
    std::string path = ev.len > 0 ? pathJoin(dir, ev.name) : dir;
    if (ev.mask & IN_MODIFY) {
      auto [pending, added] = openWriters_.try_emplace(
          std::move(path), Pending{Clock::now() + kOpenWriterDelay, kWritten});
      if (!added) pending->second.kinds |= kWritten;
      return;
    }
    if ((ev.mask & IN_CREATE) && !(ev.mask & IN_ISDIR)) {
      openWriters_.insert_or_assign(std::move(path),
                                    Pending{Clock::now() + kOpenWriterDelay, kCreated});
      return;
    }
    unsigned kinds = 0;
    if (ev.mask & (IN_CREATE | IN_MOVED_TO)) kinds |= kCreated;
    if (ev.mask & IN_CLOSE_WRITE) kinds |= kWritten;
    if (ev.mask & IN_DELETE) kinds |= kRemoved;
    if (ev.mask & IN_MOVED_FROM) kinds |= kRenamed;
    if (ev.mask & IN_ATTRIB) kinds |= kAttributes;
    // Any of these settles a pending change: the writer closed, or the name now means another file.
    if (ev.mask & (IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) {
      auto pending = openWriters_.find(path);
      if (pending != openWriters_.end()) {
        if (ev.mask & IN_CLOSE_WRITE) kinds |= pending->second.kinds & kCreated;
        openWriters_.erase(pending);
      }
    }
    if (kinds != 0) out.changes.push_back(Change{std::move(path), kinds});
  }

  void end(Received& out, Error err) {
    out.err = std::move(err);
    ended_ = true;
  }

  // Reports the files whose writers have not closed in time.
  void releaseOpenWriters(Received& out) {
    uint64_t expirations = 0;
    [[maybe_unused]] ssize_t n = ::read(timer_, &expirations, sizeof expirations);
    auto now = Clock::now();
    for (auto it = openWriters_.begin(); it != openWriters_.end();) {
      if (it->second.due <= now) {
        out.changes.push_back(Change{it->first, it->second.kinds});
        it = openWriters_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Sets the timer to the earliest pending deadline, or disarms it when nothing is pending.
  void armTimer() {
    itimerspec setting{};
    if (!openWriters_.empty()) {
      auto due = Clock::time_point::max();
      for (const auto& [path, pending] : openWriters_) due = std::min(due, pending.due);
      auto left = std::max(due - Clock::now(), Clock::duration(std::chrono::microseconds(1)));
      auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
      setting.it_value.tv_sec = secs.count();
      setting.it_value.tv_nsec =
          std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs).count();
    }
    ::timerfd_settime(timer_, 0, &setting, nullptr);
  }

  int inotify_ = -1;
  int timer_ = -1;
  int epoll_ = -1;
  bool ended_ = false;
  std::unordered_map<int, std::string> folders_;
  // Files created or modified by a writer that has not closed yet, with the time to report them
  // anyway and what to report then.
  struct Pending {
    Clock::time_point due;
    unsigned kinds;
  };
  std::unordered_map<std::string, Pending> openWriters_;
};

}  // namespace

Result<std::unique_ptr<Notifier>> newNotifier() {
  auto notifier = std::make_unique<InotifyNotifier>();
  TRY(notifier->open());
  return std::unique_ptr<Notifier>(std::move(notifier));
}

}  // namespace tavrin::engine
