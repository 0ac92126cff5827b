/*
 * Implements a one-way cancel signal as an atomic flag plus an eventfd, both held in a State that
 * copies of the token share. The counter is never read back, so the descriptor stays readable for
 * every waiter after the first cancel(). The last copy to go closes it, so a number from fd() must
 * not outlive the tokens.
 */
#include "support/cancel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin {

struct CancelToken::State {
  std::atomic<bool> cancelled{false};
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~State() {
    if (fd >= 0) ::close(fd);
  }
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const noexcept {
  // The flag is set before the write, so a thread woken by the descriptor already sees cancelled()
  // as true. Repeated calls stop here.
  if (state_->cancelled.exchange(true)) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(state_->fd, &one, sizeof one);
}

bool CancelToken::cancelled() const noexcept { return state_->cancelled.load(); }

int CancelToken::fd() const noexcept { return state_->fd; }

bool CancelToken::waitFor(std::chrono::milliseconds timeout) const {
  // A fixed end time keeps interrupted polls from extending the wait: a 500 ms wait interrupted
  // after 200 ms polls again for 300.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!cancelled()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{state_->fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno != EINTR) return cancelled();
  }
  return true;
}

}  // namespace tavrin
