#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace zq_uuid {

// The kinds of things an identifier can name. They only tag `Uuid` for type
// checking: a Uuid<Vault> is never accepted where a Uuid<Item> is expected.
struct Vault {};
struct Item {};
struct User {};
struct Device {};
struct AccountKey {};
struct Keyset {};
struct File {};
struct Template {};

// The identifier of one thing of kind `Kind`: an immutable text shared by an
// atomic reference count, so copies are cheap and may move between threads.
// The text is not checked; callers that need a particular form check it.
// Identifiers compare, hash, print and log by their text, never redacted.
template <typename Kind>
class Uuid {
 public:
  // The empty identifier.
  Uuid() = default;
  explicit Uuid(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  explicit Uuid(std::string_view text) : Uuid(std::string(text)) {}
  explicit Uuid(const char* text) : Uuid(std::string(text)) {}

  const std::string& text() const { return text_ ? *text_ : empty_text(); }

  // Loggable form: the text unchanged.
  void format(std::string& out) const { out += text(); }

  friend bool operator==(const Uuid& a, const Uuid& b) { return a.text() == b.text(); }
  friend std::strong_ordering operator<=>(const Uuid& a, const Uuid& b) {
    return a.text() <=> b.text();
  }
  friend std::ostream& operator<<(std::ostream& out, const Uuid& id) { return out << id.text(); }

 private:
  static const std::string& empty_text() {
    static const std::string empty;
    return empty;
  }

  std::shared_ptr<const std::string> text_;
};

// A new short id: 16 random bytes in lower-case base32, 26 characters of
// a-z and 2-7. Nothing when the random source fails.
std::optional<std::string> short_uuid();

// A new identifier of kind `Kind` holding a short id; nothing when the
// random source fails.
template <typename Kind>
std::optional<Uuid<Kind>> short_uuid_typed() {
  std::optional<std::string> text = short_uuid();
  if (!text) return std::nullopt;
  return Uuid<Kind>(std::move(*text));
}

}  // namespace zq_uuid

template <typename Kind>
struct std::hash<zq_uuid::Uuid<Kind>> {
  std::size_t operator()(const zq_uuid::Uuid<Kind>& id) const noexcept {
    return std::hash<std::string_view>{}(id.text());
  }
};
