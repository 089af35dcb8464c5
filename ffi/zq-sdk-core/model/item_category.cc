/*
 * Maps item categories to their JSON names and back from one switch. The writer looks the name up
 * through name(), while the reader passes the same switch to read_named_enum as a template
 * argument. A spelling changed there therefore changes together what is written and what is
 * recognised.
 */
#include "ffi/zq-sdk-core/model/item_category.h"

#include "foundation/json/read.h"

namespace zq_sdk_core::model::item_category {
namespace {

// There is no default label, so a compiler that warns about unhandled enumerators can point at a
// category added without a name.
constexpr std::string_view category_name(ItemCategory category) {
  switch (category) {
    case ItemCategory::Login:
      return "Login";
    case ItemCategory::SecureNote:
      return "SecureNote";
    case ItemCategory::CreditCard:
      return "CreditCard";
    case ItemCategory::CryptoWallet:
      return "CryptoWallet";
    case ItemCategory::Identity:
      return "Identity";
    case ItemCategory::Password:
      return "Password";
    case ItemCategory::Document:
      return "Document";
    case ItemCategory::ApiCredentials:
      return "ApiCredentials";
    case ItemCategory::BankAccount:
      return "BankAccount";
    case ItemCategory::Database:
      return "Database";
    case ItemCategory::DriverLicense:
      return "DriverLicense";
    case ItemCategory::Email:
      return "Email";
    case ItemCategory::MedicalRecord:
      return "MedicalRecord";
    case ItemCategory::Membership:
      return "Membership";
    case ItemCategory::OutdoorLicense:
      return "OutdoorLicense";
    case ItemCategory::Passport:
      return "Passport";
    case ItemCategory::Rewards:
      return "Rewards";
    case ItemCategory::Router:
      return "Router";
    case ItemCategory::Server:
      return "Server";
    case ItemCategory::SshKey:
      return "SshKey";
    case ItemCategory::SocialSecurityNumber:
      return "SocialSecurityNumber";
    case ItemCategory::SoftwareLicense:
      return "SoftwareLicense";
    case ItemCategory::Person:
      return "Person";
    case ItemCategory::Unsupported:
      return "Unsupported";
  }
  // Reached only by a value that is none of the enumerators; it yields an empty view.
  return {};
}

}  // namespace

std::string_view name(ItemCategory category) { return category_name(category); }

std::expected<ItemCategory, zq_json::Error> read_item_category(zq_json::Reader& reader) {
  // The second argument is the fallback: "Passport" gives Passport, while "Boat", which the switch
  // never returns, gives Unsupported.
  return zq_json::read_named_enum<category_name>(reader, ItemCategory::Unsupported);
}

// The text of an unknown name is not kept, so "Boat" read and then written comes out as
// "Unsupported".
void write_item_category(zq_json::Writer& writer, ItemCategory category) {
  writer.string(name(category));
}

}  // namespace zq_sdk_core::model::item_category
