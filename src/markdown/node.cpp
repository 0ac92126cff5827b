#include "markdown/node.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "markdown/huge_pages.h"

namespace tavrin::markdown {

// Nodes are never destroyed one by one: the arena's blocks go, and with them every node.
static_assert(std::is_trivially_destructible_v<MarkdownNode>);

void NodeList::push_back(MarkdownNode* node) {
  node->prev = last_;
  node->next = nullptr;
  if (last_) {
    last_->next = node;
  } else {
    first_ = node;
  }
  last_ = node;
  ++count_;
}

void NodeList::pop_back() {
  MarkdownNode* gone = last_;
  last_ = gone->prev;
  if (last_) {
    last_->next = nullptr;
  } else {
    first_ = nullptr;
  }
  gone->prev = nullptr;
  --count_;
}

void NodeList::pop_front() {
  MarkdownNode* gone = first_;
  first_ = gone->next;
  if (first_) {
    first_->prev = nullptr;
  } else {
    last_ = nullptr;
  }
  gone->next = nullptr;
  --count_;
}

namespace {

// A large document's nodes take tens of megabytes that are written once, front to back. Past
// this much, blocks are whole huge pages; a small document never gets that far.
constexpr size_t kHugePage = kHugePageSize;
constexpr size_t kHugeFrom = 4 * 1024 * 1024;

}  // namespace

void NodeArena::FreeBlock::operator()(char* block) const { std::free(block); }

void NodeArena::addBlock(size_t atLeast) {
  // A block kept after a release is filled again before any new one is made.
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
  // Blocks grow with the document, so a large one takes few blocks and a small one little
  // memory; a text larger than a block gets a block of its own size.
  size_t size = std::max(nextBlock_, atLeast);
  char* block = nullptr;
  if (total_ >= kHugeFrom || atLeast >= kHugeFrom) {
    size = (size + kHugePage - 1) / kHugePage * kHugePage;
    block = static_cast<char*>(std::aligned_alloc(kHugePage, size));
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

void* NodeArena::allocate(size_t size, size_t align) {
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

void NodeArena::release(const Mark& m) {
  current_ = m.block;
  cursor_ = m.cursor;
  left_ = m.left;
}

void NodeArena::recycleBlocksBefore(const void* live, size_t first) {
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
  // A few spare blocks cover what a document keeps alive at once; more would only hold memory.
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

MarkdownNode* NodeArena::make(NodeKind kind) {
  return new (allocate(sizeof(MarkdownNode), alignof(MarkdownNode))) MarkdownNode(kind);
}

char* NodeArena::allocateText(size_t size) { return static_cast<char*>(allocate(size, 1)); }

std::string_view NodeArena::keep(std::string_view text) {
  if (text.empty()) return {};
  char* at = allocateText(text.size());
  std::memcpy(at, text.data(), text.size());
  return {at, text.size()};
}

std::string_view NodeArena::keepNormalised(std::string_view text) {
  if (text.empty()) return {};
  char* out = allocateText(text.size());
  size_t n = 0, from = 0;
  while (from < text.size()) {
    const void* cr = std::memchr(text.data() + from, '\r', text.size() - from);
    size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - text.data()) : text.size();
    std::memcpy(out + n, text.data() + from, end - from);
    n += end - from;
    if (!cr) break;
    out[n++] = '\n';
    from = end + 1;
    if (from < text.size() && text[from] == '\n') ++from;
  }
  return {out, n};
}

MarkdownTree::MarkdownTree(std::string_view source) : arena_(std::make_unique<NodeArena>()) {
  source_ = arena_->keepNormalised(source);
  root_ = arena_->make(NodeKind::Document);
}

MarkdownTree MarkdownTree::over(std::string_view source) {
  MarkdownTree tree;
  tree.source_ = source;
  return tree;
}

MarkdownNode* MarkdownTree::append(MarkdownNode& parent, NodeKind kind) const {
  MarkdownNode* node = arena_->make(kind);
  parent.children.push_back(node);
  return node;
}

}  // namespace tavrin::markdown
