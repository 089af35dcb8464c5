#pragma once

#include <openssl/crypto.h>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/opaque/secret_bytes.h"

namespace zq_opaque_types::opaque_string {

// A piece of text that BasicOpaqueString::append_all takes.
template <typename T>
concept Piece = std::is_same_v<T, std::string_view> || std::is_same_v<T, char>;

// Owned UTF-8 text for secrets (the caller supplies valid UTF-8). Its whole
// buffer, up to the reserved capacity, is overwritten with zeros whenever it
// is released: on destruction, assignment and regrowth. The text always
// lives in that buffer (never inside the object), so a moved-from or
// destroyed string leaves no copy behind. It is made from a text (other
// than a literal) only explicitly, has no conversion back, no printing or logging form on
// purpose: read it only through `view()`.
template <typename Allocator>
class BasicOpaqueString {
 public:
  BasicOpaqueString() = default;
  // Copies the text. Explicit, so that a plain string never turns into a
  // wiping one unnoticed (its own copy would stay behind unwiped); only a
  // text literal, which has no such copy, converts implicitly.
  explicit BasicOpaqueString(std::string_view text) { copy_of(text); }
  template <std::size_t N>
  BasicOpaqueString(const char (&literal)[N])  // NOLINT(google-explicit-constructor)
      : BasicOpaqueString(std::string_view(literal)) {}

  BasicOpaqueString(const BasicOpaqueString& other) { copy_of(other.view()); }
  BasicOpaqueString(BasicOpaqueString&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  BasicOpaqueString& operator=(const BasicOpaqueString& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  BasicOpaqueString& operator=(BasicOpaqueString&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~BasicOpaqueString() { release(); }

  // A text of `size` characters that `write(std::span<char>)` puts straight
  // into the string's own buffer (encoders of secret bytes use it).
  template <typename Write>
  static BasicOpaqueString written(std::size_t size, Write&& write) {
    BasicOpaqueString text;
    text.reserve(size);
    if (size != 0) std::memset(text.data_, 0, size);
    text.size_ = size;
    write(std::span<char>(text.data_, size));
    return text;
  }

  std::string_view view() const { return std::string_view(data_, size_); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }

  void reserve(std::size_t capacity) {
    if (capacity > capacity_) move_to_buffer(capacity, std::string_view());
  }
  void push_back(char c) {
    if (size_ == capacity_) [[unlikely]] {
      grow_to_append(1, std::string_view(&c, 1));
      return;
    }
    data_[size_++] = c;
  }
  // Appends with one copy; `text` may be a view of this string.
  void append(std::string_view text) {
    if (capacity_ - size_ < text.size()) [[unlikely]] {
      grow_to_append(text.size(), text);
      return;
    }
    copy_in(text);
  }
  // Appends the pieces (texts and characters) one after another, with one
  // check for room; no text may be a view of this string.
  template <Piece... Pieces>
  [[gnu::always_inline]] void append_all(Pieces... pieces) {
    const std::size_t total = (piece_size(pieces) + ...);
    if (capacity_ - size_ < total) [[unlikely]] {
      grow_to_append(total, std::string_view());
    }
    (copy_in(pieces), ...);
  }
  BasicOpaqueString& operator+=(char c) {
    push_back(c);
    return *this;
  }
  BasicOpaqueString& operator+=(std::string_view text) {
    append(text);
    return *this;
  }
  // Replaces the text (the old one is wiped first; the buffer is reused
  // when it is large enough).
  void assign(std::string_view text) {
    clear();
    append(text);
  }
  // The buffer, given up whole: the string is left empty and the caller
  // owns the buffer, which it releases with `Allocator().deallocate(data,
  // capacity)` (that wipes it). Null data when there was no buffer.
  struct Buffer {
    char* data;
    std::size_t size;
    std::size_t capacity;
  };
  [[nodiscard]] Buffer release_buffer() && noexcept {
    return Buffer{std::exchange(data_, nullptr), std::exchange(size_, 0),
                  std::exchange(capacity_, 0)};
  }

  // Wipes the text and empties it; the capacity stays reserved.
  void clear() {
    if (size_ != 0) OPENSSL_cleanse(data_, size_);
    size_ = 0;
  }

  friend bool operator==(const BasicOpaqueString& a, const BasicOpaqueString& b) {
    return a.view() == b.view();
  }
  friend bool operator==(const BasicOpaqueString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const BasicOpaqueString& a, const char* b) { return a.view() == b; }
  friend bool operator==(const BasicOpaqueString& a, const std::string& b) { return a.view() == b; }
  // Byte order, so that texts can key a sorted map (with `std::less<>`, the
  // map is searched with a `std::string_view` without a copy).
  friend std::strong_ordering operator<=>(const BasicOpaqueString& a, const BasicOpaqueString& b) {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const BasicOpaqueString& a, std::string_view b) {
    return a.view() <=> b;
  }
  friend std::strong_ordering operator<=>(const BasicOpaqueString& a, const char* b) {
    return a.view() <=> std::string_view(b);
  }

 private:
  // Room for `extra` more characters: at least double the capacity.
  std::size_t grown_capacity(std::size_t extra) const {
    if (extra > std::numeric_limits<std::size_t>::max() / 2 - size_) {
      throw std::length_error("OpaqueString");
    }
    return std::max(size_ + extra, 2 * capacity_);
  }
  static std::size_t piece_size(std::string_view text) { return text.size(); }
  static std::size_t piece_size(char) { return 1; }
  // Appends `text` (or `c`) where there is room for it.
  [[gnu::always_inline]] void copy_in(std::string_view text) {
    if (!text.empty()) std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
  }
  [[gnu::always_inline]] void copy_in(char c) { data_[size_++] = c; }
  // Moves the text into a buffer with room for `extra` more characters and
  // appends `text` (at most `extra` of them). Kept out of line, so that the
  // appends that fit stay small enough to inline.
  [[gnu::noinline, gnu::cold]] void grow_to_append(std::size_t extra, std::string_view text) {
    move_to_buffer(grown_capacity(extra), text);
  }
  // The text of a new, empty string: a buffer of its size, none for the
  // empty text. (Not append(): inlined there, g++ 12 loses track of the
  // empty string's null buffer and size 0, and warns of copies that never
  // happen.)
  void copy_of(std::string_view text) {
    if (text.empty()) return;
    data_ = Allocator().allocate(text.size());
    std::memcpy(data_, text.data(), text.size());
    size_ = text.size();
    capacity_ = text.size();
  }
  // Moves the text, followed by `tail`, into a new buffer of `capacity`;
  // the old buffer is released (and so wiped) only then.
  void move_to_buffer(std::size_t capacity, std::string_view tail) {
    Allocator allocator;
    char* buffer = allocator.allocate(capacity);
    if (size_ != 0) std::memcpy(buffer, data_, size_);
    if (!tail.empty()) std::memcpy(buffer + size_, tail.data(), tail.size());
    if (data_ != nullptr) allocator.deallocate(data_, capacity_);
    data_ = buffer;
    size_ += tail.size();
    capacity_ = capacity;
  }
  void release() noexcept {
    if (data_ != nullptr) Allocator().deallocate(data_, capacity_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

using OpaqueString = BasicOpaqueString<WipingAllocator<char>>;

}  // namespace zq_opaque_types::opaque_string

namespace zq_opaque_types {
using opaque_string::OpaqueString;
}  // namespace zq_opaque_types
