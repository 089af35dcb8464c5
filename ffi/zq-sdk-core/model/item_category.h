#pragma once

#include <expected>
#include <string_view>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/json/writer.h"

namespace zq_sdk_core::model::item_category {

// The public item category. Unsupported stands for every category without a
// public name. It is the last value, declared once by last_value below:
// the list of names, the reader and the check that both directions of the
// mapping to stored categories agree take their end from there, and a
// category added after it fails to build. Add new categories before it.
enum class ItemCategory {
  Login,
  SecureNote,
  CreditCard,
  CryptoWallet,
  Identity,
  Password,
  Document,
  ApiCredentials,
  BankAccount,
  Database,
  DriverLicense,
  Email,
  MedicalRecord,
  Membership,
  OutdoorLicense,
  Passport,
  Rewards,
  Router,
  Server,
  SshKey,
  SocialSecurityNumber,
  SoftwareLicense,
  Person,
  Unsupported,
};
constexpr ItemCategory last_value(ItemCategory) { return ItemCategory::Unsupported; }

// The JSON name of `category`, e.g. "SecureNote".
std::string_view name(ItemCategory category);

// A string (or a one-key object with a null value) naming a category; an
// unknown name gives Unsupported. Other JSON values fail.
std::expected<ItemCategory, zq_json::Error> read_item_category(zq_json::Reader& reader);
void write_item_category(zq_json::Writer& writer, ItemCategory category);

}  // namespace zq_sdk_core::model::item_category
