// Ends a browser's process group as soon as a print is cancelled.
#pragma once

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <thread>

#include "support/cancel.h"

namespace tavrin::convert {

// Ends the browser's process group as soon as the export is cancelled, so a print that may run
// for its whole time limit never holds up a shutdown. Stopped before the browser is closed.
class KillOnCancel {
 public:
  KillOnCancel(const CancelToken* cancel, int pid) {
    if (cancel == nullptr || pid <= 0) return;
    watcher_ = std::jthread([cancel, pid, stop = stop_] {
      pollfd fds[2] = {{cancel->fd(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
      while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
      }
      if (cancel->cancelled() && !stop.cancelled()) ::kill(-pid, SIGKILL);
    });
  }
  ~KillOnCancel() { stop_.cancel(); }  // the watcher is joined here, before the browser is reaped

 private:
  CancelToken stop_;
  std::jthread watcher_;
};

}  // namespace tavrin::convert
