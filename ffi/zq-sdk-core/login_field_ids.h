#pragma once

#include <optional>
#include <string_view>

#include "service-records/schema/categories.h"

namespace zq_sdk_core::model::item {

// Ids of the fields a Login item's username and password are shown in.
inline constexpr std::string_view kUsername = "username";
inline constexpr std::string_view kPassword = "password";

// Where a field that stands outside every section is stored.
enum class OutsideSectionField {
  LoginUsername,    // a Login item's username: a login field
  LoginPassword,    // a Login item's password: a login field
  DetailsPassword,  // a Password item's password: the details' password
};

// The place of a field with this id outside every section in an item of
// this category; nothing when such a field must stand in a section (every
// field but the username of a Login item and the password of a Login or
// Password item).
inline std::optional<OutsideSectionField> outside_section_field(
    std::string_view id, zq_q4_schema::categories::Category::Kind category) {
  using Kind = zq_q4_schema::categories::Category::Kind;
  if (category == Kind::Login && id == kUsername) return OutsideSectionField::LoginUsername;
  if (category == Kind::Login && id == kPassword) return OutsideSectionField::LoginPassword;
  if (category == Kind::Password && id == kPassword) return OutsideSectionField::DetailsPassword;
  return std::nullopt;
}

}  // namespace zq_sdk_core::model::item
