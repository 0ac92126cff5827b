// Storage for many small objects and texts that die together: they are carved out of large
// blocks front to back and nothing is ever destroyed one by one, so whole trees of any depth go
// at once. A mark lets a pass give back what it made after it; the blocks stay and hold what
// comes next, their pages already mapped and warm in the cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrin::base {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // Room for `size` bytes aligned on `align` (a power of two). Throws std::bad_alloc when
  // memory is short, as new does.
  void* allocate(size_t size, size_t align) {
    size_t pad = (align - reinterpret_cast<uintptr_t>(cursor_) % align) % align;
    if (size + pad > left_) {
      addBlock(size + align);
      pad = (align - reinterpret_cast<uintptr_t>(cursor_) % align) % align;
    }
    char* at = cursor_ + pad;
    cursor_ = at + size;
    left_ -= size + pad;
    return at;
  }

  // Room for `size` bytes of text.
  char* allocateText(size_t size) { return static_cast<char*>(allocate(size, 1)); }

  // A copy of `text` that lives as long as the arena (or until a release before it).
  std::string_view copy(std::string_view text) {
    if (text.empty()) return {};
    char* at = allocateText(text.size());
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }

  // A point to roll back to: everything made after it is given up at once and its room used
  // again, so a pass that needs its objects only for a while stays small.
  struct Mark {
    size_t block;
    char* cursor;
    size_t left;
  };
  Mark mark() const { return {current_, cursor_, left_}; }
  // Everything made after `m` is gone: none of it may be used any more.
  void release(const Mark& m);
  // Everything is gone; the blocks are kept for what comes next.
  void rewind() { release(Mark{size_t(-1), nullptr, 0}); }

  // How many blocks the arena has taken so far.
  size_t blockCount() const { return blocks_.size(); }
  // Takes back the blocks from index `first` on that lie wholly before the block holding
  // `live` (before the block being filled when `live` is null): everything made before `live`
  // in them is gone, and their room is used again for what is made next. For a caller that
  // makes things in the order it later stops needing them, so a long run of them goes through
  // the same few blocks instead of touching fresh memory all the way.
  void recycleBlocksBefore(const void* live, size_t first);

 private:
  struct FreeBlock {
    void operator()(char* block) const;
  };
  struct Block {
    std::unique_ptr<char, FreeBlock> data;
    size_t size;
  };
  void addBlock(size_t atLeast);

  std::vector<Block> blocks_;
  // Blocks taken back by recycleBlocksBefore, waiting to be filled again.
  std::vector<Block> spare_;
  size_t recycledUpTo_ = 0;  // blocks before this index have all been taken back
  // The block being filled (none yet: size_t(-1)); later blocks are room kept after a release.
  size_t current_ = size_t(-1);
  char* cursor_ = nullptr;
  size_t left_ = 0;
  size_t nextBlock_ = 16 * 1024;
  size_t total_ = 0;
};

}  // namespace tavrin::base
