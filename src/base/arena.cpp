#include "base/arena.h"

#include <algorithm>
#include <cstdlib>

#include "base/huge_pages.h"

namespace tavrin::base {

void Arena::FreeBlock::operator()(char* block) const { std::free(block); }

void Arena::addBlock(size_t atLeast) {
  // A block kept after a release is filled again before any new one is made; one too small for
  // this request is skipped, not searched.
  while (current_ + 1 < blocks_.size()) {
    Block& next = blocks_[++current_];
    if (next.size < atLeast) continue;
    cursor_ = next.data.get();
    left_ = next.size;
    return;
  }
  // A block taken back holds memory already touched: cheaper than any fresh block.
  if (!spare_.empty() && spare_.back().size >= atLeast) {
    blocks_.push_back(std::move(spare_.back()));
    spare_.pop_back();
    current_ = blocks_.size() - 1;
    cursor_ = blocks_.back().data.get();
    left_ = blocks_.back().size;
    return;
  }
  // Blocks grow with what is stored, so a large store takes few blocks and a small one little
  // memory; a request larger than a block gets a block of its own size. Tens of megabytes are
  // written once, front to back: past kHugeBufferFrom blocks are whole huge pages.
  size_t size = std::max(nextBlock_, atLeast);
  char* block = nullptr;
  if (total_ >= kHugeBufferFrom || atLeast >= kHugeBufferFrom) {
    size = (size + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
    block = static_cast<char*>(std::aligned_alloc(kHugePageSize, size));
    if (block) adviseHugePages(block, size);
  } else {
    block = static_cast<char*>(std::malloc(size));
    if (nextBlock_ < 1024 * 1024) nextBlock_ *= 2;
  }
  if (!block) throw std::bad_alloc();
  blocks_.push_back(Block{std::unique_ptr<char, FreeBlock>(block), size});
  current_ = blocks_.size() - 1;
  total_ += size;
  cursor_ = block;
  left_ = size;
}

void Arena::release(const Mark& m) {
  current_ = m.block;
  cursor_ = m.cursor;
  left_ = m.left;
}

void Arena::recycleBlocksBefore(const void* live, size_t first) {
  auto at = static_cast<const char*>(live);
  auto holds = [at](const Block& block) {
    return block.data && at >= block.data.get() && at < block.data.get() + block.size;
  };
  // Only a block that is found is taken back up to: `live` may also lie before `first`.
  first = std::max(first, recycledUpTo_);
  size_t end = first;
  if (live) {
    while (end <= current_ && end < blocks_.size() && !holds(blocks_[end])) ++end;
    if (end > current_ || end >= blocks_.size()) return;
  } else if (current_ != size_t(-1)) {
    end = current_;
  }
  // A few spare blocks cover what is kept alive at once; more would only hold memory.
  constexpr size_t kMaxSpare = 4;
  for (size_t i = first; i < end; ++i) {
    if (!blocks_[i].data) continue;
    if (spare_.size() < kMaxSpare) {
      spare_.push_back(std::move(blocks_[i]));
    } else {
      blocks_[i].data.reset();
    }
    blocks_[i].size = 0;
  }
  recycledUpTo_ = std::max(recycledUpTo_, end);
}

}  // namespace tavrin::base
