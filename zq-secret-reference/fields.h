#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "foundation/opaque/opaque_string.h"
#include "model/zq-model-item/details.h"
#include "model/zq-model-item/section.h"

namespace zq_secret_reference::fields {

// A field of an item that a reference's field segment may name, with the
// two names it answers to and its value. Holds copies, so it outlives the
// item it came from.
class ItemField {
 public:
  // A section field; names: its title and its id.
  struct Section {
    zq_model_item::SectionField field;
  };
  // A login-form field; names: its designation (empty without one) and its
  // id, or only its id when an earlier field of the item is the username or
  // password it designates.
  struct Login {
    zq_model_item::LoginField field;
    bool answers_to_designation = true;
  };
  // The details' password; both names "password".
  struct Password {
    zq_opaque_types::OpaqueString text;
  };
  // The details' notes; names "notes" and "notesPlain".
  struct Notes {
    zq_opaque_types::OpaqueString text;
  };
  using Variant = std::variant<Section, Login, Password, Notes>;

  template <typename Alternative>
  requires std::is_constructible_v<Variant, Alternative&&> &&
      (!std::is_same_v<std::remove_cvref_t<Alternative>, ItemField>)
          ItemField(Alternative&& value)  // NOLINT: each alternative converts
      : value_(std::forward<Alternative>(value)) {}

  const Variant& variant() const { return value_; }

  std::string_view first_name() const;
  std::string_view second_name() const;

  // True when either name, lower-cased, equals `lowered_name` (which the
  // caller has lower-cased).
  bool matches(std::string_view lowered_name) const;

  // The field's value text. None for section fields of kinds without a plain
  // text (address, date, month-year, reference, single sign-on login,
  // managed application, unknown) and for file fields without document
  // attributes. A one-time-password field gives its stored definition, not
  // a code.
  std::optional<zq_opaque_types::OpaqueString> get_value() const;

 private:
  Variant value_;
};

}  // namespace zq_secret_reference::fields
