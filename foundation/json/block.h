#pragma once

#include <openssl/crypto.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "foundation/json/arena.h"

namespace zq_json {

// A sequence of elements kept side by side, as std::vector keeps them (and
// with the part of its interface the value tree needs). The storage is
// either carved from the arena of the document the elements were read from,
// exactly as large as needed, or a block of its own, which is overwritten
// with zeros when it is released or outgrown. A carved block is never grown
// in its arena: growing moves the elements into a block of their own. A
// copy is a block of its own.
template <class T>
class Block {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;
  using reference = T&;
  using const_reference = const T&;

  Block() = default;
  Block(std::initializer_list<T> elements) { append_copies(elements.begin(), elements.size()); }
  Block(const Block& other) { append_copies(other.data_, other.size_); }
  Block& operator=(const Block& other) {
    if (this != &other) Block(other).swap(*this);
    return *this;
  }
  Block(Block&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        arena_(std::move(other.arena_)) {}
  Block& operator=(Block&& other) noexcept {
    Block(std::move(other)).swap(*this);
    return *this;
  }
  ~Block() { release(); }

  // Moves `count` elements, from `first` on, into storage carved from
  // `arena` (for the reader that owns it).
  static Block carve(Arena& arena, T* first, std::size_t count) {
    Block block;
    if (count == 0) return block;
    block.data_ = static_cast<T*>(arena.allocate(count * sizeof(T), alignof(T)));
    std::uninitialized_move_n(first, count, block.data_);
    block.size_ = block.capacity_ = checked_size(count);
    block.arena_ = ArenaRef::share(arena);
    return block;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& at(std::size_t i) { return i < size_ ? data_[i] : out_of_range(); }
  const T& at(std::size_t i) const { return i < size_ ? data_[i] : out_of_range(); }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void reserve(std::size_t capacity) {
    if (capacity > capacity_) move_to_block_of_own(capacity);
  }
  void push_back(const T& element) { emplace_back(element); }
  void push_back(T&& element) { emplace_back(std::move(element)); }
  // `args` may refer to an element of this block.
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ < capacity_) {
      ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
    } else {
      const std::size_t capacity = std::max<std::size_t>(4, std::size_t{capacity_} * 2);
      T* fresh = allocate(capacity);
      try {
        ::new (static_cast<void*>(fresh + size_)) T(std::forward<Args>(args)...);
      } catch (...) {
        std::free(fresh);
        throw;
      }
      adopt(fresh, capacity);
    }
    ++size_;
    return back();
  }
  void pop_back() { std::destroy_at(data_ + --size_); }
  void resize(std::size_t size) {
    reserve(size);
    while (size_ < size) emplace_back();
    while (size_ > size) pop_back();
  }
  // Removes the element at `position`, moving those after it forward.
  T* erase(const T* position) {
    T* at = data_ + (position - data_);
    std::move(at + 1, end(), at);
    pop_back();
    return at;
  }
  void clear() {
    std::destroy_n(data_, size_);
    size_ = 0;
  }

  void swap(Block& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    arena_.swap(other.arena_);
  }

  friend bool operator==(const Block& a, const Block& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static std::uint32_t checked_size(std::size_t size) {
    if (size > UINT32_MAX) throw std::length_error("json: too many elements");
    return static_cast<std::uint32_t>(size);
  }
  [[noreturn]] static T& out_of_range() { throw std::out_of_range("json: index out of range"); }

  static T* allocate(std::size_t capacity) {
    checked_size(capacity);
    void* memory = std::malloc(capacity * sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }

  void append_copies(const T* first, std::size_t count) {
    reserve(count);
    for (std::size_t i = 0; i < count; ++i) emplace_back(first[i]);
  }

  void move_to_block_of_own(std::size_t capacity) { adopt(allocate(capacity), capacity); }

  // Moves the elements into `fresh` (a block of `capacity` of our own) and
  // lets the old storage go.
  void adopt(T* fresh, std::size_t capacity) {
    std::uninitialized_move_n(data_, size_, fresh);
    const std::uint32_t size = size_;
    release();
    data_ = fresh;
    size_ = size;
    capacity_ = checked_size(capacity);
  }

  void release() noexcept {
    std::destroy_n(data_, size_);
    if (data_ != nullptr && !arena_) {
      OPENSSL_cleanse(data_, std::size_t{capacity_} * sizeof(T));
      std::free(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    arena_ = ArenaRef();
  }

  T* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
  // The arena the storage was carved from; none for a block of its own.
  ArenaRef arena_;
};

}  // namespace zq_json
