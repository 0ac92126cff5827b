/*
 * Waits by running the shared event loop one handler at a time, rechecking the condition before
 * the clock.
 */
#include "cdp/deadline.h"

namespace tavrin::cdp {

const ErrorKind DeadlineExceededKind{"deadline exceeded"};

Error deadlineExceeded() { return Error("context deadline exceeded", &DeadlineExceededKind); }

Deadline within(Deadline deadline, Clock::duration limit) {
  return std::min(deadline, Clock::now() + limit);
}

Status runUntil(boost::asio::io_context& io, const std::function<bool()>& done, Deadline deadline) {
  while (!done()) {
    if (Clock::now() >= deadline) return fail(deadlineExceeded());
    if (io.stopped()) io.restart();
    // Zero without a stopped loop means the deadline passed; the next turn reports that, unless
    // done() holds by then.
    if (io.run_one_until(deadline) == 0 && io.stopped() && !done()) {
      return fail("devtools client has nothing left to wait for");
    }
  }
  return {};
}

}  // namespace tavrin::cdp
