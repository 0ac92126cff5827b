#include "markdown/backtick_runs.h"

#include <algorithm>

namespace tavrin::markdown {

size_t BacktickRuns::endOfRunAt(size_t pos) const {
  auto it = std::upper_bound(runs_.begin(), runs_.end(), Run{pos, npos});
  // Every backtick of the text lies in one of the runs, the last one starting at or before it.
  --it;
  return it->first + it->second;
}

size_t BacktickRuns::firstAtLeast(size_t from, size_t length) {
  size_t i = size_t(std::lower_bound(runs_.begin(), runs_.end(), Run{from, 0}) - runs_.begin());
  // Most questions end in the next few runs: those are looked at directly.
  size_t blockEnd = std::min(runs_.size(), (i / kBlock + 1) * kBlock);
  for (; i < blockEnd; ++i)
    if (runs_[i].second >= length) return runs_[i].first;
  if (i >= runs_.size()) return npos;
  if (tree_.empty()) buildTree();
  size_t block = firstBlockAtLeast(i / kBlock, length);
  if (block == npos) return npos;
  for (i = block * kBlock; runs_[i].second < length; ++i) {
  }
  return runs_[i].first;
}

void BacktickRuns::buildTree() {
  size_t blocks = (runs_.size() + kBlock - 1) / kBlock;
  leaves_ = 1;
  while (leaves_ < blocks) leaves_ *= 2;
  tree_.assign(2 * leaves_, 0);
  for (size_t i = 0; i < runs_.size(); ++i) {
    size_t& leaf = tree_[leaves_ + i / kBlock];
    leaf = std::max(leaf, runs_[i].second);
  }
  for (size_t v = leaves_ - 1; v > 0; --v) tree_[v] = std::max(tree_[2 * v], tree_[2 * v + 1]);
}

// The first block at or after `block` whose longest run holds at least `length` backticks: up
// from the leaf to the first subtree on the right that holds one, then down into it.
size_t BacktickRuns::firstBlockAtLeast(size_t block, size_t length) const {
  size_t v = leaves_ + block;
  while (tree_[v] < length) {
    while (v & 1) v >>= 1;  // a right child: its right neighbour lies further up
    if (v == 0) return npos;
    ++v;
  }
  while (v < leaves_) {
    v *= 2;
    if (tree_[v] < length) ++v;
  }
  return v - leaves_;
}

}  // namespace tavrin::markdown
