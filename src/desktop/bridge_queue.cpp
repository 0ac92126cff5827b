/*
 * Runs posted calls on worker threads that take their jobs from one shared list. post, the workers
 * and stop share that list, the keys being run and the idle and running counts, and touch them
 * only while holding mu_. The callbacks themselves run with the lock released, so they may take
 * long or post again. Once stop has set stopping_, waiting calls are dropped and a worker leaves
 * its loop after its current job.
 */
#include "desktop/bridge_queue.h"

#include <algorithm>
#include <chrono>

namespace tavrin::desktop {

void BridgeQueue::post(const std::string& key, std::function<void()> run,
                       std::function<void()> dropped) {
  std::vector<std::function<void()>> drop;
  {
    std::lock_guard lock(mu_);
    if (stopping_) {
      drop.push_back(std::move(dropped));
    } else {
      if (!key.empty()) {
        // A non-empty key has at most one waiting job, since each post removes the earlier one, so
        // the first match is enough. If A runs and B waits, posting C drops B and leaves A alone.
        auto old = std::find_if(waiting_.begin(), waiting_.end(),
                                [&](const Job& j) { return j.key == key; });
        if (old != waiting_.end()) {
          drop.push_back(std::move(old->dropped));
          waiting_.erase(old);
        }
      }
      waiting_.push_back(Job{key, std::move(run), std::move(dropped)});
      // Every waiting call should find a worker free; a new one counts as idle at once, so a burst
      // of calls starts one worker per call, not more.
      if (waiting_.size() > idle_ && workers_.size() < maxWorkers_) {
        workers_.emplace_back([this] { runJobsUntilStopped(); });
        ++idle_;
      }
    }
  }
  wake_.notify_all();
  for (auto& fn : drop) {
    if (fn) fn();
  }
}

std::deque<BridgeQueue::Job>::iterator BridgeQueue::next() {
  return std::find_if(waiting_.begin(), waiting_.end(), [&](const Job& j) {
    return j.key.empty() ||
           std::find(runningKeys_.begin(), runningKeys_.end(), j.key) == runningKeys_.end();
  });
}

void BridgeQueue::runJobsUntilStopped() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || next() != waiting_.end(); });
    if (stopping_) break;
    auto it = next();
    Job job = std::move(*it);
    waiting_.erase(it);
    --idle_;
    ++running_;
    if (!job.key.empty()) runningKeys_.push_back(job.key);
    lock.unlock();
    job.run();
    // Done unlocked and before running_ falls, so stop does not return while captured objects are
    // still being destroyed here.
    job = Job{job.key, {}, {}};  // what the call held goes before the next one starts
    lock.lock();
    if (!job.key.empty())
      runningKeys_.erase(std::find(runningKeys_.begin(), runningKeys_.end(), job.key));
    --running_;
    ++idle_;
    done_.notify_all();
    wake_.notify_all();  // a waiting job of the same key may start now
  }
}

void BridgeQueue::stop(const std::function<void()>& whileWaiting) {
  std::deque<Job> dropped;
  std::vector<std::thread> workers;
  {
    std::unique_lock lock(mu_);
    stopping_ = true;
    dropped.swap(waiting_);
    wake_.notify_all();
    while (running_ > 0) {
      if (whileWaiting) {
        lock.unlock();
        whileWaiting();
        lock.lock();
        done_.wait_for(lock, std::chrono::milliseconds(5), [&] { return running_ == 0; });
      } else {
        done_.wait(lock, [&] { return running_ == 0; });
      }
    }
    workers.swap(workers_);
  }
  for (Job& job : dropped) {
    if (job.dropped) job.dropped();
  }
  // Joined without mu_, which the workers need in order to wake and see stopping_.
  for (std::thread& t : workers) t.join();
}

}  // namespace tavrin::desktop
