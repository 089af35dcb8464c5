#pragma once

#include <charconv>
#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/opaque/opaque_string.h"

namespace zq_sdk_errors {

// A piece of a check's message: a text it can see (a literal, a view, a
// named string) or a wiping text, or an unsigned number. Never a string
// built for the message: a message may name item data (a field's title),
// and such a string would leave its copy behind unwiped; pass its pieces
// instead.
template <typename T>
concept MessagePiece = std::same_as<std::remove_cvref_t<T>, zq_opaque_types::OpaqueString> ||
                       (std::convertible_to<T, std::string_view> &&
                        !std::same_as<T, std::string>) ||
                       (std::unsigned_integral<std::remove_cvref_t<T>> &&
                        !std::same_as<std::remove_cvref_t<T>, bool> &&
                        !std::same_as<std::remove_cvref_t<T>, char>);

// The problems that a check of host input found, in the order found;
// duplicates stay. Its text is "encountered the following errors: " followed
// by the messages joined with "; ". A message may name item data the host
// sent (a field's title), so each is held in wiping memory, built there
// from its pieces, and the text for the host is a wiping text too
// (append_text).
class ValidationErrors {
 public:
  ValidationErrors() = default;

  // A list holding the message made of `pieces` alone.
  template <typename... Pieces>
  requires(MessagePiece<Pieces>&&...) static ValidationErrors new_with_message(Pieces&&... pieces) {
    ValidationErrors errors;
    errors.add_error(pieces...);
    return errors;
  }

  // Appends the message made of `pieces`, one after another.
  template <typename... Pieces>
  requires(MessagePiece<Pieces>&&...) void add_error(Pieces&&... pieces) {
    zq_opaque_types::OpaqueString message;
    (append_piece(message, pieces), ...);
    messages_.push_back(std::move(message));
  }
  // Appends all of `other`'s messages in their order and leaves `other` empty.
  void add_errors(ValidationErrors& other);
  // The messages of a failed check, appended; nothing for a passed one.
  void add_errors_of(std::expected<void, ValidationErrors> check);

  bool empty() const { return messages_.empty(); }
  const std::vector<zq_opaque_types::OpaqueString>& messages() const { return messages_; }

  // Appends the text to `out`.
  void append_text(zq_opaque_types::OpaqueString& out) const;
  // The same text, as the loggable form (tests and logs; a host is handed
  // append_text's).
  void format(std::string& out) const;
  std::string to_string() const;

  bool operator==(const ValidationErrors&) const = default;

 private:
  template <typename Piece>
  static void append_piece(zq_opaque_types::OpaqueString& out, const Piece& piece) {
    if constexpr (std::same_as<Piece, zq_opaque_types::OpaqueString>) {
      out.append(piece.view());
    } else if constexpr (std::unsigned_integral<Piece>) {
      char digits[24];
      const auto written = std::to_chars(digits, digits + sizeof digits, piece);
      out.append(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
    } else {
      out.append(std::string_view(piece));
    }
  }

  std::vector<zq_opaque_types::OpaqueString> messages_;
};

// A check of a value that collects every problem before it fails: success, or
// a non-empty ValidationErrors.
template <typename T>
concept Validation = requires(const T& value) {
  { value.validate() } -> std::same_as<std::expected<void, ValidationErrors>>;
};

// Success for an empty list, else the list as the failure.
std::expected<void, ValidationErrors> to_result(ValidationErrors errors);

}  // namespace zq_sdk_errors
