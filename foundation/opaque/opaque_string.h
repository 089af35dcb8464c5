#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "foundation/opaque/secret_bytes.h"

namespace zq_opaque_types::opaque_string {

// Owned UTF-8 text for secrets (the caller supplies valid UTF-8). Its whole
// buffer, up to the reserved capacity, is overwritten with zeros whenever it
// is released: on destruction, assignment and regrowth. It has no printing
// or logging form on purpose; read it only through `view()`.
template <typename Allocator>
class BasicOpaqueString {
 public:
  BasicOpaqueString() = default;
  explicit BasicOpaqueString(std::string_view text) : buffer_(text.begin(), text.end()) {}

  std::string_view view() const { return std::string_view(buffer_.data(), buffer_.size()); }
  const char* data() const { return buffer_.data(); }
  std::size_t size() const { return buffer_.size(); }
  bool empty() const { return buffer_.empty(); }
  std::size_t capacity() const { return buffer_.capacity(); }

  void reserve(std::size_t capacity) { buffer_.reserve(capacity); }
  void push_back(char c) { buffer_.push_back(c); }
  void append(std::string_view text) { buffer_.insert(buffer_.end(), text.begin(), text.end()); }
  // Wipes the text and empties it; the capacity stays reserved.
  void clear() {
    OPENSSL_cleanse(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  friend bool operator==(const BasicOpaqueString& a, const BasicOpaqueString& b) {
    return a.view() == b.view();
  }

 private:
  std::vector<char, Allocator> buffer_;
};

using OpaqueString = BasicOpaqueString<WipingAllocator<char>>;

}  // namespace zq_opaque_types::opaque_string

namespace zq_opaque_types {
using opaque_string::OpaqueString;
}  // namespace zq_opaque_types
