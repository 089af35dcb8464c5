#pragma once

#include <charconv>
#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/opaque/opaque_string.h"

namespace zq_sdk_errors {

// A text fixed when the program is compiled: a text literal, or a constant
// that holds one. It is made only in a constant expression, so no text
// built or read at run time can pass for one.
class FixedText {
 public:
  consteval FixedText(const char* text)  // NOLINT(google-explicit-constructor)
      : text_(text) {}
  consteval FixedText(std::string_view text)  // NOLINT(google-explicit-constructor)
      : text_(text) {}
  constexpr std::string_view view() const { return text_; }

 private:
  std::string_view text_;
};

namespace message_piece {

// What an array `P` (a reference to one too) holds.
template <typename P>
using Element = std::remove_extent_t<std::remove_reference_t<P>>;

// A text literal (an array of constant characters; a buffer of characters
// that may change is not one).
template <typename P>
concept TextLiteral = std::is_array_v<std::remove_reference_t<P>> &&
    (std::same_as<Element<P>, const char>);

// A text in wiping memory; a view of wiping memory becomes one explicitly.
template <typename P>
concept WipingText = std::same_as<std::remove_cvref_t<P>, zq_opaque_types::OpaqueString>;

template <typename P>
concept Fixed = std::same_as<std::remove_cvref_t<P>, FixedText>;

// An unsigned number, written in decimal.
template <typename P>
concept Number =
    std::unsigned_integral<std::remove_cvref_t<P>> && !std::same_as<std::remove_cvref_t<P>, bool> &&
    !std::same_as<std::remove_cvref_t<P>, char>;

// An enumeration value, written as its name: `name(value)` (found with the
// enumeration) gives it from the enumeration's own table of names.
template <typename P>
concept NamedEnum = std::is_enum_v<std::remove_cvref_t<P>> &&
    requires(std::remove_cvref_t<P> value) {
  { name(value) } -> std::same_as<std::string_view>;
};

}  // namespace message_piece

// A piece of a check's message: a text literal, a FixedText, a wiping
// text, an unsigned number or an enumeration's name. Never a std::string, a
// std::string_view or a `const char*`: a message may name item data (a
// field's title), and such a text (or the string it views) would be a copy
// left behind unwiped. A text that is neither fixed nor wiping becomes an
// OpaqueString explicitly.
template <typename P>
concept MessagePiece = message_piece::TextLiteral<P> || message_piece::WipingText<P> ||
    message_piece::Fixed<P> || message_piece::Number<P> || message_piece::NamedEnum<P>;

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
  static ValidationErrors new_with_message(Pieces&&... pieces) {
    ValidationErrors errors;
    errors.add_error(std::forward<Pieces>(pieces)...);
    return errors;
  }

  // Appends the message made of `pieces`, one after another. A piece that
  // is not a MessagePiece fails to build, with a message naming its type.
  template <typename... Pieces>
  void add_error(Pieces&&... pieces) {
    (require_message_piece<Pieces>(), ...);
    if constexpr ((MessagePiece<Pieces> && ...)) {
      zq_opaque_types::OpaqueString message;
      (append_piece(message, pieces), ...);
      messages_.push_back(std::move(message));
    }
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
  static constexpr void require_message_piece() {
    static_assert(MessagePiece<Piece>,
                  "a piece of a message is a text literal, a FixedText, an OpaqueString, an "
                  "unsigned number or an enumeration value with a name(): make any other text an "
                  "OpaqueString explicitly");
  }

  template <typename Piece>
  static void append_piece(zq_opaque_types::OpaqueString& out, const Piece& piece) {
    if constexpr (message_piece::WipingText<Piece> || message_piece::Fixed<Piece>) {
      out.append(piece.view());
    } else if constexpr (message_piece::Number<Piece>) {
      char digits[24];
      const auto written = std::to_chars(digits, digits + sizeof digits, piece);
      out.append(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
    } else if constexpr (message_piece::NamedEnum<Piece>) {
      out.append(name(piece));
    } else {
      static_assert(message_piece::TextLiteral<const Piece&>);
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
