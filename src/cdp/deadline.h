// Deadlines for the DevTools client: every blocking step takes the time point by which it
// must be done, and a step that runs out of time fails with deadlineExceeded().
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>

#include "support/error.h"

namespace tavrin::cdp {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

extern const ErrorKind DeadlineExceededKind;
// "context deadline exceeded", recognisable with is(err, DeadlineExceededKind).
Error deadlineExceeded();

// The earlier of the deadline and now + limit.
Deadline within(Deadline deadline, Clock::duration limit);

// Runs the event loop until done() holds; fails when the deadline passes first or when the
// loop has nothing left that could make done() true.
Status runUntil(boost::asio::io_context& io, const std::function<bool()>& done, Deadline deadline);

}  // namespace tavrin::cdp
