#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "service-records/schema/categories.h"

// What an item's category makes of it: which values the item shows outside
// its sections (its username and password), where it keeps them, and
// whether it shows websites. The one place that names the categories with a
// shape; conversion, merge, validation and secret references ask it.
namespace zq_model_item {

// The designations of the login fields that hold an item's username and
// password, and the names the item shows them under: the ids of its public
// fields outside every section, the field names of secret references.
inline constexpr std::string_view kUsername = "username";
inline constexpr std::string_view kPassword = "password";

// Where an item keeps a value it shows outside its sections.
enum class ValuePlace : std::uint8_t {
  None,             // it shows no such value
  LoginField,       // its first login field of that designation (designated_login_field)
  DetailsPassword,  // its details' password
};

struct CategoryShape {
  ValuePlace username = ValuePlace::None;
  ValuePlace password = ValuePlace::None;
  // Where the password stands while its own place holds none (an item
  // another client stored with its password only in the details).
  ValuePlace password_fallback = ValuePlace::None;
  bool shows_websites = false;
};

namespace category_shape {

using Kind = zq_q4_schema::categories::Category::Kind;

struct Entry {
  Kind kind;
  CategoryShape shape;
};

// The categories with a shape; every other category has the empty one.
inline constexpr std::array kShapes = {
    Entry{Kind::Login,
          {.username = ValuePlace::LoginField,
           .password = ValuePlace::LoginField,
           .password_fallback = ValuePlace::DetailsPassword,
           .shows_websites = true}},
    Entry{Kind::Password, {.password = ValuePlace::DetailsPassword, .shows_websites = true}},
};

// What the readers count on: the details keep no username; the username and
// the password stand in login fields together or not at all (an update
// merges the two login fields as one); only a password in a login field
// falls back, and only to the details.
constexpr bool is_well_formed(const CategoryShape& shape) {
  const bool in_login_fields = shape.password == ValuePlace::LoginField;
  const bool fallback_fits =
      shape.password_fallback == ValuePlace::None ||
      (in_login_fields && shape.password_fallback == ValuePlace::DetailsPassword);
  return shape.username == (in_login_fields ? ValuePlace::LoginField : ValuePlace::None) &&
         fallback_fits;
}
static_assert(std::ranges::all_of(kShapes, [](const Entry& e) { return is_well_formed(e.shape); }));

}  // namespace category_shape

// The shape of items of `kind`: its entry in the table, else the empty one.
constexpr CategoryShape shape_of(zq_q4_schema::categories::Category::Kind kind) {
  for (const category_shape::Entry& entry : category_shape::kShapes) {
    if (entry.kind == kind) return entry.shape;
  }
  return {};
}

// Where an item of `kind` keeps the value it shows outside its sections
// under `id`: its username under kUsername, its password under kPassword.
// None for every other id, and for a value the category does not show.
constexpr ValuePlace place_of(std::string_view id, zq_q4_schema::categories::Category::Kind kind) {
  if (id == kUsername) return shape_of(kind).username;
  if (id == kPassword) return shape_of(kind).password;
  return ValuePlace::None;
}

// Whether items of `kind` show websites.
constexpr bool shows_websites(zq_q4_schema::categories::Category::Kind kind) {
  return shape_of(kind).shows_websites;
}

}  // namespace zq_model_item
