#pragma once

#include <expected>
#include <string_view>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/json/writer.h"

namespace zq_sdk_core::model::item_category {

// The public item category. Unsupported stands for every category without a
// public name, and stays last: the list of names ends with it (a category
// added after it fails to build).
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

// The JSON name of `category`, e.g. "SecureNote".
std::string_view name(ItemCategory category);

// A string (or a one-key object with a null value) naming a category; an
// unknown name gives Unsupported. Other JSON values fail.
std::expected<ItemCategory, zq_json::Error> read_item_category(zq_json::Reader& reader);
void write_item_category(zq_json::Writer& writer, ItemCategory category);

}  // namespace zq_sdk_core::model::item_category
