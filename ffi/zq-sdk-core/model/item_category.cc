#include "ffi/zq-sdk-core/model/item_category.h"

#include "foundation/json/read.h"
#include "foundation/unreachable/unreachable.h"

namespace zq_sdk_core::model::item_category {
namespace {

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
  zq_unreachable::unreachable("an item category without a name");
}

constexpr auto kNames = zq_json::enum_names<ItemCategory::Unsupported, category_name>();

}  // namespace

std::string_view name(ItemCategory category) { return category_name(category); }

std::expected<ItemCategory, zq_json::Error> read_item_category(zq_json::Reader& reader) {
  auto index =
      zq_json::read_unit_enum(reader, kNames, static_cast<std::size_t>(ItemCategory::Unsupported));
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<ItemCategory>(*index);
}

void write_item_category(zq_json::Writer& writer, ItemCategory category) {
  writer.string(name(category));
}

}  // namespace zq_sdk_core::model::item_category
