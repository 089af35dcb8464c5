#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/json/arena.h"

namespace zq_json {

// The bytes of a string, a key or a number's text in a value tree: carved
// from the arena of the document it was read from, or in a block of its
// own. Either way they are overwritten with zeros when released (a tree
// may hold decrypted secrets). Immutable; a copy is a block of its own, so
// a copy never keeps a whole document alive.
class Text {
 public:
  Text() = default;
  explicit Text(std::string_view text);
  // Carved from `arena` (for the reader that owns it).
  Text(std::string_view text, Arena& arena);
  Text(const Text& other) : Text(other.view()) {}
  Text& operator=(const Text& other);
  Text(Text&& other) noexcept;
  Text& operator=(Text&& other) noexcept;
  ~Text() { release(); }

  std::string_view view() const { return std::string_view(data_, size_); }
  operator std::string_view() const { return view(); }  // NOLINT: keys read like strings
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const Text& a, const char* b) { return a.view() == b; }
  friend bool operator==(const Text& a, const std::string& b) { return a.view() == b; }

 private:
  void release() noexcept;

  const char* data_ = nullptr;
  std::size_t size_ = 0;
  // The arena the bytes were carved from; none for a block of their own.
  ArenaRef arena_;
};

// A Text that is mostly absent, behind one pointer: for a rare text kept
// beside a common one. A copy is deep.
class OptionalText {
 public:
  OptionalText() = default;
  explicit OptionalText(std::string_view text) : text_(std::make_unique<Text>(text)) {}
  OptionalText(const OptionalText& other)
      : text_(other.text_ ? std::make_unique<Text>(*other.text_) : nullptr) {}
  OptionalText& operator=(const OptionalText& other) {
    if (this != &other) *this = OptionalText(other);
    return *this;
  }
  OptionalText(OptionalText&&) noexcept = default;
  OptionalText& operator=(OptionalText&&) noexcept = default;

  // The text, or null when absent.
  const Text* get() const { return text_.get(); }

 private:
  std::unique_ptr<Text> text_;
};

}  // namespace zq_json
