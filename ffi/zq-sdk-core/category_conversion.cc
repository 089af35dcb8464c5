#include "ffi/zq-sdk-core/category_conversion.h"

#include <array>
#include <utility>

namespace zq_sdk_core::model::item_category {
namespace {

using StoredKind = zq_q4_schema::categories::Category::Kind;

// Every public category except Unsupported with the stored kind it names.
constexpr std::array<std::pair<ItemCategory, StoredKind>, 23> kCategories = {{
    {ItemCategory::Login, StoredKind::Login},
    {ItemCategory::SecureNote, StoredKind::SecureNote},
    {ItemCategory::CreditCard, StoredKind::CreditCard},
    {ItemCategory::CryptoWallet, StoredKind::CryptoWallet},
    {ItemCategory::Identity, StoredKind::Identity},
    {ItemCategory::Password, StoredKind::Password},
    {ItemCategory::Document, StoredKind::Document},
    {ItemCategory::ApiCredentials, StoredKind::ApiCredentials},
    {ItemCategory::BankAccount, StoredKind::BankAccount},
    {ItemCategory::Database, StoredKind::Database},
    {ItemCategory::DriverLicense, StoredKind::DriverLicense},
    {ItemCategory::Email, StoredKind::Email},
    {ItemCategory::MedicalRecord, StoredKind::MedicalRecord},
    {ItemCategory::Membership, StoredKind::Membership},
    {ItemCategory::OutdoorLicense, StoredKind::OutdoorLicense},
    {ItemCategory::Passport, StoredKind::Passport},
    {ItemCategory::Rewards, StoredKind::Rewards},
    {ItemCategory::Router, StoredKind::Router},
    {ItemCategory::Server, StoredKind::Server},
    {ItemCategory::SshKey, StoredKind::SshKey},
    {ItemCategory::SocialSecurityNumber, StoredKind::SocialSecurityNumber},
    {ItemCategory::SoftwareLicense, StoredKind::SoftwareLicense},
    {ItemCategory::Person, StoredKind::Person},
}};

}  // namespace

zq_q4_schema::categories::Category stored_category_from(ItemCategory category) {
  for (const auto& [item_category, stored_kind] : kCategories) {
    if (item_category == category) return zq_q4_schema::categories::Category(stored_kind);
  }
  return zq_q4_schema::categories::Category::custom("unsupported");
}

ItemCategory item_category_from(const zq_q4_schema::categories::Category& category) {
  for (const auto& [item_category, stored_kind] : kCategories) {
    if (stored_kind == category.kind()) return item_category;
  }
  return ItemCategory::Unsupported;
}

}  // namespace zq_sdk_core::model::item_category
