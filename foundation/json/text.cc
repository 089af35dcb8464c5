/*
 * Copies bytes into a heap block or an arena, and gives them up again. A set arena_ marks bytes
 * the arena holds, and release() reads it to decide whether to wipe and delete. Both assignments
 * end in the move form, which releases the old bytes first.
 */
#include "foundation/json/text.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

namespace zq_json {

Text::Text(std::string_view text) : size_(text.size()) {
  if (text.empty()) return;
  char* bytes = new char[text.size()];
  std::memcpy(bytes, text.data(), text.size());
  data_ = bytes;
}

Text::Text(std::string_view text, Arena& arena) : size_(text.size()) {
  if (text.empty()) return;
  char* bytes = static_cast<char*>(arena.allocate(text.size(), 1));
  std::memcpy(bytes, text.data(), text.size());
  data_ = bytes;
  arena_ = ArenaRef::share(arena);
}

Text& Text::operator=(const Text& other) {
  if (this != &other) *this = Text(other);
  return *this;
}

Text::Text(Text&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      arena_(std::move(other.arena_)) {}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    arena_ = std::move(other.arena_);
  }
  return *this;
}

void Text::release() noexcept {
  if (data_ != nullptr && !arena_) {
    char* bytes = const_cast<char*>(data_);
    // Wiped before delete[], as the block can't be reached afterwards; unlike a plain memset,
    // OPENSSL_cleanse isn't optimised away.
    OPENSSL_cleanse(bytes, size_);
    delete[] bytes;
  }
  data_ = nullptr;
  size_ = 0;
  arena_ = ArenaRef();
}

}  // namespace zq_json
