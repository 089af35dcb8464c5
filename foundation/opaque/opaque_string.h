#pragma once

#include <openssl/crypto.h>

#include <compare>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/opaque/secret_bytes.h"

namespace zq_opaque_types::opaque_string {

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
  explicit BasicOpaqueString(std::string_view text) : buffer_(text.begin(), text.end()) {}
  template <std::size_t N>
  BasicOpaqueString(const char (&literal)[N])  // NOLINT(google-explicit-constructor)
      : BasicOpaqueString(std::string_view(literal)) {}

  // A text of `size` characters that `write(std::span<char>)` puts straight
  // into the string's own buffer (encoders of secret bytes use it).
  template <typename Write>
  static BasicOpaqueString written(std::size_t size, Write&& write) {
    BasicOpaqueString text;
    text.buffer_.resize(size);
    write(std::span<char>(text.buffer_.data(), size));
    return text;
  }

  std::string_view view() const { return std::string_view(buffer_.data(), buffer_.size()); }
  std::size_t size() const { return buffer_.size(); }
  bool empty() const { return buffer_.empty(); }
  std::size_t capacity() const { return buffer_.capacity(); }

  void reserve(std::size_t capacity) { buffer_.reserve(capacity); }
  void push_back(char c) { buffer_.push_back(c); }
  void append(std::string_view text) { buffer_.insert(buffer_.end(), text.begin(), text.end()); }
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
  // Wipes the text and empties it; the capacity stays reserved.
  void clear() {
    OPENSSL_cleanse(buffer_.data(), buffer_.size());
    buffer_.clear();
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
  std::vector<char, Allocator> buffer_;
};

using OpaqueString = BasicOpaqueString<WipingAllocator<char>>;

}  // namespace zq_opaque_types::opaque_string

namespace zq_opaque_types {
using opaque_string::OpaqueString;
}  // namespace zq_opaque_types
