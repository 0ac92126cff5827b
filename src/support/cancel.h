// Cancellation that can be waited on together with file descriptors: the token owns an
// eventfd that becomes readable once cancel() is called, so loops block in poll() instead
// of sleeping. Copies share one state; cancel() is safe from any thread and from a signal
// handler (it only writes to the eventfd and sets an atomic flag).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace tavrin {

class CancelToken {
 public:
  CancelToken();
  void cancel() const noexcept;
  bool cancelled() const noexcept;
  // Readable once cancelled; for poll().
  int fd() const noexcept;
  // Waits until cancelled or the time is up; true when cancelled.
  bool waitFor(std::chrono::milliseconds timeout) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tavrin
