/*
 * Converts item categories between the public enumeration and the kinds of the stored schema. Two
 * constexpr switches hold the mapping, one for each direction, and a check run at compile time
 * walks both so that an edit to one alone stops the build. The two functions outside the unnamed
 * namespace wrap these switches for callers. The conversion loses information: several stored
 * kinds read as Unsupported, and Unsupported is written as a custom category, not as the kind it
 * was read from.
 */
#include "ffi/zq-sdk-core/category_conversion.h"

#include <optional>

#include "foundation/json/enum_values.h"

namespace zq_sdk_core::model::item_category {
namespace {

using StoredKind = zq_q4_schema::categories::Category::Kind;

// The stored kind a public category names; none for Unsupported.
constexpr std::optional<StoredKind> stored_kind_of(ItemCategory category) {
  // There is no default label, so compilers that warn about unhandled enumerators can point here
  // when a category is added.
  switch (category) {
    case ItemCategory::Login:
      return StoredKind::Login;
    case ItemCategory::SecureNote:
      return StoredKind::SecureNote;
    case ItemCategory::CreditCard:
      return StoredKind::CreditCard;
    case ItemCategory::CryptoWallet:
      return StoredKind::CryptoWallet;
    case ItemCategory::Identity:
      return StoredKind::Identity;
    case ItemCategory::Password:
      return StoredKind::Password;
    case ItemCategory::Document:
      return StoredKind::Document;
    case ItemCategory::ApiCredentials:
      return StoredKind::ApiCredentials;
    case ItemCategory::BankAccount:
      return StoredKind::BankAccount;
    case ItemCategory::Database:
      return StoredKind::Database;
    case ItemCategory::DriverLicense:
      return StoredKind::DriverLicense;
    case ItemCategory::Email:
      return StoredKind::Email;
    case ItemCategory::MedicalRecord:
      return StoredKind::MedicalRecord;
    case ItemCategory::Membership:
      return StoredKind::Membership;
    case ItemCategory::OutdoorLicense:
      return StoredKind::OutdoorLicense;
    case ItemCategory::Passport:
      return StoredKind::Passport;
    case ItemCategory::Rewards:
      return StoredKind::Rewards;
    case ItemCategory::Router:
      return StoredKind::Router;
    case ItemCategory::Server:
      return StoredKind::Server;
    case ItemCategory::SshKey:
      return StoredKind::SshKey;
    case ItemCategory::SocialSecurityNumber:
      return StoredKind::SocialSecurityNumber;
    case ItemCategory::SoftwareLicense:
      return StoredKind::SoftwareLicense;
    case ItemCategory::Person:
      return StoredKind::Person;
    case ItemCategory::Unsupported:
      return std::nullopt;
  }
  // Reached only by a value that matches no enumerator, such as a cast integer; it is then treated
  // like Unsupported.
  return std::nullopt;
}

// The public category of a stored kind: Unsupported for the kinds without a
// public name.
constexpr ItemCategory item_category_of(StoredKind kind) {
  switch (kind) {
    case StoredKind::Login:
      return ItemCategory::Login;
    case StoredKind::SecureNote:
      return ItemCategory::SecureNote;
    case StoredKind::CreditCard:
      return ItemCategory::CreditCard;
    case StoredKind::CryptoWallet:
      return ItemCategory::CryptoWallet;
    case StoredKind::Identity:
      return ItemCategory::Identity;
    case StoredKind::Password:
      return ItemCategory::Password;
    case StoredKind::Document:
      return ItemCategory::Document;
    case StoredKind::ApiCredentials:
      return ItemCategory::ApiCredentials;
    case StoredKind::BankAccount:
      return ItemCategory::BankAccount;
    case StoredKind::Database:
      return ItemCategory::Database;
    case StoredKind::DriverLicense:
      return ItemCategory::DriverLicense;
    case StoredKind::Email:
      return ItemCategory::Email;
    case StoredKind::MedicalRecord:
      return ItemCategory::MedicalRecord;
    case StoredKind::Membership:
      return ItemCategory::Membership;
    case StoredKind::OutdoorLicense:
      return ItemCategory::OutdoorLicense;
    case StoredKind::Passport:
      return ItemCategory::Passport;
    case StoredKind::Rewards:
      return ItemCategory::Rewards;
    case StoredKind::Router:
      return ItemCategory::Router;
    case StoredKind::Server:
      return ItemCategory::Server;
    case StoredKind::SshKey:
      return ItemCategory::SshKey;
    case StoredKind::SocialSecurityNumber:
      return ItemCategory::SocialSecurityNumber;
    case StoredKind::SoftwareLicense:
      return ItemCategory::SoftwareLicense;
    case StoredKind::Person:
      return ItemCategory::Person;
    // These kinds fold into one public value, so the way back cannot tell them apart: Other099
    // reads as Unsupported, for which stored_kind_of has no kind.
    case StoredKind::Other0DD:
    case StoredKind::Other116:
    case StoredKind::Other099:
    case StoredKind::Other900:
    case StoredKind::Other909:
    case StoredKind::Other912:
    case StoredKind::Custom:
      return ItemCategory::Unsupported;
  }
  return ItemCategory::Unsupported;
}

// The two directions agree, walked over every value of both enumerations:
// every public category but Unsupported names a stored kind that reads back
// as it, and every stored kind that reads as a public category other than
// Unsupported is the one that category names.
consteval bool directions_agree() {
  for (const ItemCategory category : zq_json::kEveryValue<ItemCategory>) {
    const std::optional<StoredKind> kind = stored_kind_of(category);
    // Each arm of the conditional is a whole comparison. Login gives StoredKind::Login, which
    // reads back as Login and passes; a category left without a kind passes only if it is
    // Unsupported.
    if (kind ? item_category_of(*kind) != category : category != ItemCategory::Unsupported) {
      return false;
    }
  }
  // The second walk finds what the first cannot: were Other099 to read as Login, Login would still
  // survive its own round trip, but here stored_kind_of(Login) differs from Other099 and the check
  // fails.
  for (const StoredKind kind : zq_json::kEveryValue<StoredKind>) {
    const ItemCategory category = item_category_of(kind);
    if (category != ItemCategory::Unsupported && stored_kind_of(category) != kind) return false;
  }
  return true;
}
// This proves that the switches agree, not that the pairs are right: Email and Router swapped in
// both would still pass.
static_assert(directions_agree(),
              "stored_kind_of and item_category_of must map each public category but Unsupported "
              "to a stored kind and back");

}  // namespace

zq_q4_schema::categories::Category stored_category_from(ItemCategory category) {
  // The condition tests whether a kind is present, not its value, so an enumerator equal to zero
  // would still count.
  if (const std::optional<StoredKind> kind = stored_kind_of(category)) {
    return zq_q4_schema::categories::Category(*kind);
  }
  // Storing a category that was read as Unsupported therefore replaces the original kind; a caller
  // that must keep it has to hold on to the stored category.
  return zq_q4_schema::categories::Category::custom("unsupported");
}

ItemCategory item_category_from(const zq_q4_schema::categories::Category& category) {
  // Only the kind is consulted, so the text given to a custom category plays no part in the
  // result.
  return item_category_of(category.kind());
}

}  // namespace zq_sdk_core::model::item_category
