// The storage of the body content not yet written out: nodes and texts carved out of a few
// blocks. Nothing stored here has a destructor to run, so the whole content can be dropped at
// once by rewinding, and the same blocks (pages already mapped and warm in the cache) then hold
// the next stretch of the document.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrin::docx {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena nodes are never destroyed");
    return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // A copy of the text that lives until the next rewind.
  std::string_view copy(std::string_view text) {
    if (text.empty()) return {};
    char* to = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(to, text.data(), text.size());
    return {to, text.size()};
  }

  // Forgets everything stored; the blocks are kept for what comes next.
  void rewind() {
    current_ = 0;
    used_ = 0;
  }

 private:
  // Small enough for a preview-sized document, large enough that a big one needs few blocks.
  static constexpr size_t kBlockSize = 64 * 1024;

  struct Block {
    std::unique_ptr<std::byte[]> bytes;
    size_t size;
  };

  void* allocate(size_t size, size_t align) {
    for (;;) {
      if (current_ < blocks_.size()) {
        size_t at = (used_ + align - 1) & ~(align - 1);
        if (at + size <= blocks_[current_].size) {
          used_ = at + size;
          return blocks_[current_].bytes.get() + at;
        }
        // Kept blocks too small for this request are skipped, not searched.
        ++current_;
        used_ = 0;
        continue;
      }
      size_t blockSize = std::max(kBlockSize, size + align);
      blocks_.push_back({std::unique_ptr<std::byte[]>(new std::byte[blockSize]), blockSize});
      current_ = blocks_.size() - 1;
      used_ = 0;
    }
  }

  std::vector<Block> blocks_;
  size_t current_ = 0;  // the block being filled
  size_t used_ = 0;     // bytes used of it
};

}  // namespace tavrin::docx
