// The desktop folder watch: one watch at most, run on a thread that this object owns, started and
// stopped by the page. Stopping cancels the watch, which also ends a conversion that is still
// running, and waits for it a little; a watch that takes longer is joined when the object goes.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/service_context.h"
#include "desktop/service_result.h"
#include "support/cancel.h"

namespace tavrin::desktop {

// Lets a line through unless it repeats the previous one within the window.
class RepeatFilter {
 public:
  explicit RepeatFilter(std::chrono::steady_clock::duration window) : window_(window) {}
  bool fresh(const std::string& line, std::chrono::steady_clock::time_point now);

 private:
  std::chrono::steady_clock::duration window_;
  std::string last_;
  std::chrono::steady_clock::time_point at_{};
};

class WatchService {
 public:
  explicit WatchService(ServiceContext& ctx) : ctx_(ctx) {}
  // Cancels a running watch and joins every watch thread: nothing outlives the service.
  ~WatchService();
  WatchService(const WatchService&) = delete;
  WatchService& operator=(const WatchService&) = delete;

  TextResult StartWatch(const std::string& folder, const std::string& format,
                        const std::string& style, const std::string& outputFolder);
  void StopWatch();
  TextResult SetWatch(bool enabled, const std::string& folder);
  // The folder of the current watch (also after it ended by itself), empty when stopped.
  std::string watching() const;

 private:
  // One watch run: its cancel token, its signals and the thread that runs it.
  struct Run {
    CancelToken cancel;
    CancelToken armed;  // raised once the folder is watched, or the run has ended
    CancelToken done;   // raised by the thread as its last act
    std::jthread thread;
  };

  TextResult startLocked(const std::string& folder, const std::string& format,
                         const std::string& style, const std::string& outputFolder);
  void stopLocked();
  void reapFinished();

  ServiceContext& ctx_;
  // Page calls are served concurrently; watch operations run one after the other so that a
  // second call always stops the first call's watch.
  std::mutex opMu_;
  mutable std::mutex mu_;  // guards folder_; never held while cancelling, waiting or starting
  std::string folder_;
  std::unique_ptr<Run> current_;               // under opMu_
  std::vector<std::unique_ptr<Run>> retired_;  // stopped but not yet ended; under opMu_
};

}  // namespace tavrin::desktop
