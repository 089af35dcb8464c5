/*
 * Narrows an item down to the single field a reference names and can turn that field into a
 * one-time code. The list built by candidate_fields is handed by value to find_field, and the
 * field that comes out can go to compute_field_attribute. Section and field names are compared
 * with both sides lower-cased. No state is kept between calls, and each failure is returned as an
 * Error.
 */
#include "zq-secret-reference/candidates.h"

#include <utility>

#include "foundation/clock/clock.h"
#include "foundation/zq-encoding/utf8/lower_case.h"
#include "model/zq-model-item/category_shape.h"
#include "model/zq-model-item/item_helpers.h"
#include "zq-totp/totp.h"

namespace zq_secret_reference {
namespace {

using fields::ItemField;
using zq_model_item::kPassword;
using zq_model_item::kUsername;
using zq_opaque_types::OpaqueString;

// Serves references with a section. Login fields, the details password and the notes are left out,
// so they cannot be named through a section.
std::vector<ItemField> FieldsOf(const zq_model_item::Section& section) {
  std::vector<ItemField> candidates;
  candidates.reserve(section.fields().size());
  for (const zq_model_item::SectionField& field : section.fields()) {
    candidates.emplace_back(ItemField::Section{field});
  }
  return candidates;
}

// Every field of the item, less the passwords that are not the item's own
// (item_password): a details password behind a password login field (a
// Login item's), and the login fields designated "password" of an item that
// keeps its password in the details (a Password item). A login field
// designated "username" or "password" after the first of that designation
// answers to its id only: "username" and "password" name the item's own, as
// its public item shows them.
std::vector<ItemField> AllFieldsOf(const zq_model_item::Item& item) {
  const zq_model_item::ItemDetails& details = item.details;
  const bool password_in_details =
      zq_model_item::place_of(kPassword, item.metadata.category.kind()) ==
      zq_model_item::ValuePlace::DetailsPassword;
  // A null result lets the details password join the candidates further down; when a login field
  // is found, it takes that password's place.
  const zq_model_item::LoginField* password_field =
      zq_model_item::shown_login_field(item, kPassword);
  std::vector<ItemField> candidates;
  for (const zq_model_item::Section& section : details.sections()) {
    for (const zq_model_item::SectionField& field : section.fields()) {
      candidates.emplace_back(ItemField::Section{field});
    }
  }
  const std::vector<zq_model_item::LoginField>& login_fields = details.login_fields();
  // The loop compares these two pointers with the address of each element, so its variable must
  // stay a reference: the address of a copy would never be equal.
  const auto* first_username = zq_model_item::designated_login_field(login_fields, kUsername);
  const auto* first_password = zq_model_item::designated_login_field(login_fields, kPassword);
  for (const zq_model_item::LoginField& field : login_fields) {
    const std::optional<std::string_view> designation = field.designation();
    // A field without a designation compares unequal to kPassword and therefore stays in the list.
    if (password_in_details && designation == kPassword) continue;
    const bool designated = designation == kUsername || designation == kPassword;
    // With two fields designated "username", the first answers to "username" and to its id, the
    // second to its id alone. Otherwise the name "username" would fail with MultipleFieldsMatched.
    const bool answers = !designated || &field == first_username || &field == first_password;
    candidates.emplace_back(ItemField::Login{.field = field, .answers_to_designation = answers});
  }
  const std::optional<std::string_view> password = details.password();
  // The test is for presence, not for text: a password that is present but empty still becomes a
  // candidate.
  if (password && password_field == nullptr)
    candidates.emplace_back(ItemField::Password{OpaqueString(*password)});
  if (const std::optional<std::string_view> notes = details.notes_plain()) {
    candidates.emplace_back(ItemField::Notes{OpaqueString(*notes)});
  }
  return candidates;
}

}  // namespace

std::expected<std::vector<ItemField>, Error> candidate_fields(
    const std::optional<std::string>& section, const zq_model_item::Item& item) {
  if (!section) return AllFieldsOf(item);

  const OpaqueString wanted = zq_utf8::lower_case(*section);
  const zq_model_item::Section* found = nullptr;
  for (const zq_model_item::Section& candidate : item.details.sections()) {
    // A section is skipped only when both of its texts differ, so one whose name and title both
    // match is counted once.
    if (zq_utf8::lower_case(candidate.name()) != wanted &&
        zq_utf8::lower_case(candidate.title()) != wanted)
      continue;
    // The scan goes on after a first match, because only a full pass can show that the match is
    // unique.
    if (found != nullptr) return std::unexpected(Error(Error::Kind::MultipleSectionsMatched));
    found = &candidate;
  }
  if (found == nullptr) return std::unexpected(Error(Error::Kind::NoSectionMatched));
  return FieldsOf(*found);
}

std::expected<ItemField, Error> find_field(std::vector<ItemField> candidates,
                                           std::string_view field) {
  const OpaqueString wanted = zq_utf8::lower_case(field);
  // Points into `candidates`, which this function owns. The field is moved out before the vector
  // is destroyed, so the caller gets no reference into it.
  ItemField* found = nullptr;
  for (ItemField& candidate : candidates) {
    // Either name is enough, so a field titled "pin" and another whose id is "pin" clash and give
    // MultipleFieldsMatched.
    if (!candidate.matches(wanted.view())) continue;
    if (found != nullptr) return std::unexpected(Error(Error::Kind::MultipleFieldsMatched));
    found = &candidate;
  }
  if (found == nullptr) return std::unexpected(Error(Error::Kind::FieldNotFound));
  return std::move(*found);
}

std::expected<OpaqueString, Error> compute_field_attribute(const ItemField& field,
                                                           std::uint64_t now_seconds) {
  const auto* section_field = std::get_if<ItemField::Section>(&field.variant());
  // This is a local value, and `totp` points into it, so it must live until the code is generated.
  // Login, password and notes fields use a default value and go through the same test as section
  // fields.
  const zq_model_item::SectionFieldValue value =
      section_field != nullptr ? section_field->field.value() : zq_model_item::SectionFieldValue();
  const auto* totp = value.get_if<zq_model_item::SectionFieldValue::Totp>();
  if (totp == nullptr) return std::unexpected(Error(Error::Kind::TotpAttributeOnNonTotpField));

  std::expected<zq_totp::TotpResult, zq_totp::Error> code =
      zq_totp::generate_totp(totp->text.view(), now_seconds);
  if (!code) return std::unexpected(Error::totp_generation(code.error()));
  return OpaqueString(code->code);
}

std::expected<OpaqueString, Error> compute_field_attribute(const ItemField& field) {
  // The clock is read anew on each call; the overload above takes the time as an argument and so
  // does not depend on the clock.
  return compute_field_attribute(field, zq_now::now_in_seconds());
}

}  // namespace zq_secret_reference
