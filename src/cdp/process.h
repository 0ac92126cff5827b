// A child process started in its own process group, with its standard error on a pipe.
//
// The group matters because a browser forks helpers (zygotes, renderers, GPU process):
// ending the group while the leader is still unreaped reaches all of them without any
// risk of signalling an unrelated process that reused the number.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/error.h"

namespace tavrin::cdp {

class Process {
 public:
  // Starts path with args (args[0] excluded: the path is passed as the program name).
  // Standard input and output go to /dev/null; standard error to a non-blocking pipe.
  // The process is killed if the starting thread ends first.
  // Entries of overrides ("NAME=value") replace the inherited variables of the same name; an
  // entry without "=" ("NAME") removes the variable.
  // The descriptors of pass become 3, 4, ... in the child, in their order (one may be given
  // twice); no other descriptor of this process reaches it. The caller keeps and closes them.
  static Result<Process> start(const std::string& path, const std::vector<std::string>& args,
                               const std::vector<std::string>& overrides = {},
                               const std::vector<int>& pass = {});

  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Ends the group and reaps the process if end() was not called.
  ~Process();

  int pid() const { return pid_; }
  // Readable once the process has exited (a pidfd); -1 after end().
  int exitFd() const { return pidFd_; }
  // Hands over the read end of the standard error pipe; the caller closes it.
  int takeStderr();

  // Waits at most limit for the process to exit by itself; true when it has.
  bool waitExit(std::chrono::milliseconds limit) const;

  // Asks the process to exit (SIGTERM unless it already has), waits at most grace for it,
  // then kills whatever is left of its group and reaps it. Safe to call more than once.
  void end(std::chrono::milliseconds grace);

 private:
  void closeFds();
  int pid_ = -1;
  int pidFd_ = -1;
  int errFd_ = -1;
};

// The full path of an executable found on PATH, or empty. Names holding a "/" are checked
// as they are. Empty and relative PATH elements are skipped, so the current folder never
// supplies a program.
std::string lookPath(const std::string& name);

}  // namespace tavrin::cdp
