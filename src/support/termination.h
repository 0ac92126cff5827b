// An interrupted command still cleans up after itself.
//
// Once cleanUpOnTerminationSignals() has run, SIGINT or SIGTERM ends every remembered child
// process group (a browser and its helpers), removes every remembered temporary path
// (support/cleanup.h) and ends the process with status 128 + the signal number: 130 or 143.
// The signal handler itself only writes to a pipe; the work runs on a thread of its own.
// A handler installed later (the folder watch's) replaces this one while it is in place.
#pragma once

namespace tavrin {

// A child that leads its own process group; the whole group is killed on termination. Forget
// it before reaping the child, so the number is never signalled after it could be reused.
void rememberChildGroup(int pid);
void forgetChildGroup(int pid);

void cleanUpOnTerminationSignals();

}  // namespace tavrin
