// An insertion-ordered list linked through the nodes' own `next` member (and `prev`, where the
// node type has one); iterating yields node pointers. The nodes live in an arena, so the list
// owns nothing and costs two pointers and a count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace tavrin::base {

template <class T>
class IntrusiveList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    using pointer = T* const*;
    using reference = T*;
    iterator() = default;
    explicit iterator(T* node) : node_(node) {}
    T* operator*() const { return node_; }
    iterator& operator++() {
      node_ = node_->next;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator&) const = default;

   private:
    T* node_ = nullptr;
  };

  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  T* front() const { return first_; }
  T* back() const { return last_; }

  void push_back(T* node) {
    if constexpr (linkedBack()) node->prev = last_;
    node->next = nullptr;
    (last_ ? last_->next : first_) = node;
    last_ = node;
    ++count_;
  }

  // Unlinks the last node; only for nodes that know their predecessor.
  void pop_back() {
    static_assert(linkedBack(), "pop_back needs a prev member");
    T* gone = last_;
    last_ = gone->prev;
    (last_ ? last_->next : first_) = nullptr;
    gone->prev = nullptr;
    --count_;
  }

  // Unlinks the first node, which then stands alone (no siblings).
  void pop_front() {
    T* gone = first_;
    first_ = gone->next;
    if (!first_) {
      last_ = nullptr;
    } else if constexpr (linkedBack()) {
      first_->prev = nullptr;
    }
    gone->next = nullptr;
    --count_;
  }

 private:
  // A function, not a constant: a node type that embeds its own list is still incomplete when
  // the list's members are declared.
  static constexpr bool linkedBack() {
    return requires(T * node) { node->prev; };
  }

  T* first_ = nullptr;
  T* last_ = nullptr;
  // 32 bits, so that small fields of a node that embeds a list fill the padding after it.
  std::uint32_t count_ = 0;
};

}  // namespace tavrin::base
