#include "ffi/zq-sdk-core/model/item_category.h"

#include <array>

#include "foundation/json/read.h"

namespace zq_sdk_core::model::item_category {
namespace {

constexpr std::array<std::string_view, 24> kNames = {
    "Login",           "SecureNote",     "CreditCard",
    "CryptoWallet",    "Identity",       "Password",
    "Document",        "ApiCredentials", "BankAccount",
    "Database",        "DriverLicense",  "Email",
    "MedicalRecord",   "Membership",     "OutdoorLicense",
    "Passport",        "Rewards",        "Router",
    "Server",          "SshKey",         "SocialSecurityNumber",
    "SoftwareLicense", "Person",         "Unsupported",
};

}  // namespace

std::string_view name(ItemCategory category) { return kNames[static_cast<std::size_t>(category)]; }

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
