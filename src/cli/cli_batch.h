// Runs the conversions of one command on up to N threads and reports them in input order.
#pragma once

#include <cstddef>
#include <functional>

#include "engine/export.h"

namespace tavrin::engine {

struct BatchCounts {
  size_t converted = 0;  // written, also as print HTML when no browser was found
  size_t failed = 0;
};

// A missing browser still leaves a usable file, so it does not fail the run.
bool countsAsFailure(const Result<Converted>& result);

struct BatchCalls {
  // Runs on a worker thread, for each index once.
  std::function<Result<Converted>(size_t)> convert;
  // Runs on the calling thread, in index order, once the result and all before it are in.
  std::function<void(size_t, const Result<Converted>&)> report;
  // Runs on the calling thread after each wake-up with the counts of every finished conversion.
  std::function<void(BatchCounts)> progress;
};

// Converts indexes 0..count-1 with at most `jobs` running at once, on owned threads that are
// joined before returning. Returns 1 when any conversion failed, else 0.
int runBatch(size_t count, unsigned jobs, const BatchCalls& calls);

}  // namespace tavrin::engine
