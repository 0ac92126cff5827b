// The page's service calls run here, off the window's thread, on long-lived workers: a thread per
// call paid its start and a fresh allocator arena on every keystroke's preview. Workers are started
// when every one is busy (a PDF export or an open dialog may hold one for long) and then stay.
//
// Calls that share a key run one at a time, and only the newest waiting call of a key runs: a
// newer call drops the one still waiting (a preview of text that has changed since is of no use).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::desktop {

class BridgeQueue {
 public:
  explicit BridgeQueue(size_t maxWorkers = 8) : maxWorkers_(maxWorkers == 0 ? 1 : maxWorkers) {}
  ~BridgeQueue() { stop({}); }
  BridgeQueue(const BridgeQueue&) = delete;
  BridgeQueue& operator=(const BridgeQueue&) = delete;

  // Queues `run`. With a non-empty key, a call of that key still waiting is dropped: its
  // `dropped` runs on this thread, before post returns. After stop, the call itself is dropped.
  void post(const std::string& key, std::function<void()> run, std::function<void()> dropped);

  // Takes no more calls, drops those still waiting and waits for the running ones. A running call
  // may wait for the caller's thread (the shell hands dialogs and replies to its main loop), so
  // `whileWaiting` runs again and again until they are done: it lets that work through.
  void stop(const std::function<void()>& whileWaiting);

 private:
  struct Job {
    std::string key;
    std::function<void()> run;
    std::function<void()> dropped;
  };
  void runJobsUntilStopped();
  // The first waiting job whose key is not running; end() when none may start.
  std::deque<Job>::iterator next();

  const size_t maxWorkers_;
  std::mutex mu_;
  std::condition_variable wake_;  // workers: a job may start, or stop
  std::condition_variable done_;  // stop: a job ended
  std::deque<Job> waiting_;
  std::vector<std::string> runningKeys_;
  std::vector<std::thread> workers_;
  size_t idle_ = 0;
  size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace tavrin::desktop
