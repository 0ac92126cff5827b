// The runs of backticks of one text, and the question a code span asks of them: where is the
// first later run of at least so many backticks? A scan from run to run would make a text with
// many openers and no closers quadratic (a long run, whose every tail opens in turn, before
// many shorter runs); the runs are grouped in blocks under a tree of maximum lengths instead,
// so each question costs a few steps whatever lies between.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace tavrin::markdown {

class BacktickRuns {
 public:
  using Run = std::pair<size_t, size_t>;  // start, length

  // `runs` holds every maximal run of the text in order; the tree lives in `tree`, kept from
  // one text to the next so that texts do not each allocate their own.
  BacktickRuns(const std::vector<Run>& runs, std::vector<size_t>& tree) : runs_(runs), tree_(tree) {
    tree_.clear();
  }

  // The end of the run that holds the backtick at `pos`.
  size_t endOfRunAt(size_t pos) const;

  // The start of the first run that starts at or after `from` and holds at least `length`
  // backticks (length > 0), or npos.
  size_t firstAtLeast(size_t from, size_t length);

  static constexpr size_t npos = size_t(-1);

 private:
  // Runs per block; a question looks at no more than two blocks one by one.
  static constexpr size_t kBlock = 16;

  void buildTree();
  size_t firstBlockAtLeast(size_t block, size_t length) const;

  const std::vector<Run>& runs_;
  std::vector<size_t>& tree_;  // block maxima at [leaves_, 2 * leaves_), empty until needed
  size_t leaves_ = 0;
};

}  // namespace tavrin::markdown
