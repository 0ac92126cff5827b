#include "cli/cli_batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tavrin::engine {

bool countsAsFailure(const Result<Converted>& result) { return !result.has_value(); }

namespace {

// What the workers hand to the reporting thread. Results land in their input slot, so the
// reporter prints in input order whatever order they finish in.
class Outcomes {
 public:
  explicit Outcomes(size_t count) : results_(count) {}

  void put(size_t index, Result<Converted> result) {
    {
      std::lock_guard lock(mu_);
      (countsAsFailure(result) ? counts_.failed : counts_.converted) += 1;
      results_[index] = std::move(result);
      ++finished_;
    }
    changed_.notify_one();
  }

  // Waits until something finished since the last call; moves out the results that are next
  // in order and returns the counts at that moment.
  BatchCounts takeReady(size_t& nextToReport,
                        std::vector<std::pair<size_t, Result<Converted>>>& ready) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return finished_ > seen_; });
    seen_ = finished_;
    while (nextToReport < results_.size() && results_[nextToReport]) {
      ready.emplace_back(nextToReport, std::move(*results_[nextToReport]));
      ++nextToReport;
    }
    return counts_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::optional<Result<Converted>>> results_;
  BatchCounts counts_;
  size_t finished_ = 0;
  size_t seen_ = 0;
};

}  // namespace

int runBatch(size_t count, unsigned jobs, const BatchCalls& calls) {
  if (count == 0) return 0;
  Outcomes outcomes(count);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      outcomes.put(i, calls.convert(i));
    }
  };
  std::vector<std::jthread> workers;
  size_t threads = std::min<size_t>(std::max(jobs, 1u), count);
  workers.reserve(threads);
  for (size_t t = 0; t < threads; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the system gives no more threads (a huge -j): the ones running share the work
    }
  }
  if (workers.empty()) work();

  int status = 0;
  size_t reported = 0;
  std::vector<std::pair<size_t, Result<Converted>>> ready;
  while (reported < count) {
    ready.clear();
    BatchCounts counts = outcomes.takeReady(reported, ready);
    for (const auto& [index, result] : ready) {
      if (countsAsFailure(result)) status = 1;
      calls.report(index, result);
    }
    if (calls.progress) calls.progress(counts);
  }
  return status;  // the workers have nothing left and are joined here
}

}  // namespace tavrin::engine
