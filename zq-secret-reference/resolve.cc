#include "zq-secret-reference/resolve.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/zq-encoding/utf8/lower_case.h"
#include "zq-secret-reference/candidates.h"

namespace zq_secret_reference {
namespace {

using zq_opaque_types::OpaqueString;
using VaultId = zq_uuid::Uuid<zq_uuid::Vault>;
using ItemId = zq_uuid::Uuid<zq_uuid::Item>;

// The id of the one listed vault whose name equals `vault_text` ignoring
// case. Every vault is compared; vaults without a name or id take no part.
std::expected<VaultId, Error> VaultIdFromName(const std::vector<ListedVault>& vaults,
                                              std::string_view vault_text) {
  const OpaqueString wanted = zq_utf8::lower_case(vault_text);
  std::vector<VaultId> matches;
  for (const ListedVault& vault : vaults) {
    if (!vault.name || !vault.uuid) continue;
    if (zq_utf8::lower_case(*vault.name) == wanted) matches.push_back(*vault.uuid);
  }
  if (matches.empty()) return std::unexpected(Error(Error::Kind::NoVaultMatched));
  if (matches.size() > 1) return std::unexpected(Error(Error::Kind::MultipleVaultsMatched));
  return std::move(matches.front());
}

// The id of the one listed item whose title equals `item_text` ignoring
// case.
std::expected<ItemId, Error> item_id_from_title(const std::vector<ListedItem>& overviews,
                                                std::string_view item_text) {
  const OpaqueString wanted = zq_utf8::lower_case(item_text);
  std::vector<ItemId> matches;
  for (const ListedItem& overview : overviews) {
    if (zq_utf8::lower_case(overview.title.view()) == wanted) matches.push_back(overview.uuid);
  }
  if (matches.empty()) return std::unexpected(Error(Error::Kind::NoItemMatched));
  if (matches.size() > 1) return std::unexpected(Error(Error::Kind::MultipleItemsMatched));
  return std::move(matches.front());
}

// Why an item was not found in a vault, and what that tells of the vault.
struct ItemLookupFailure {
  enum class Vault : std::uint8_t {
    // It could not be listed: its text may name a vault by title.
    kNotFound,
    // It answered (listed its items, or holds the item but cannot give
    // it): the failure is the item's.
    kFound,
    // The service gave no answer: nothing is known, and the resolution
    // ends with this failure instead of searching on.
    kUnknown,
  };
  Error error;
  Vault vault = Vault::kNotFound;
};
using ItemLookup = std::expected<zq_model_item::Item, ItemLookupFailure>;

// A failed source operation of an item lookup; `vault` is what the failure
// tells of the vault unless the service gave no answer.
ItemLookup lookup_failed(ItemSourceError error, ItemLookupFailure::Vault vault) {
  if (error.kind() == ItemSourceError::Kind::ServiceFailure)
    vault = ItemLookupFailure::Vault::kUnknown;
  return std::unexpected(ItemLookupFailure{Error::item_retrieval(std::move(error)), vault});
}

// get_item_with_vault_id, telling what the failure says of the vault. Only
// a failure that says the item is not there (or cannot be read) by id
// leads to the title search.
zq_async::Task<ItemLookup> find_item(VaultId vault, std::string item_text, ItemSource& source) {
  using Vault = ItemLookupFailure::Vault;
  if (is_valid_uuid(item_text)) {
    SourceResult<zq_model_item::Item> item = co_await source.get_by_uuid(vault, ItemId(item_text));
    if (item) co_return std::move(*item);
    if (item.error().kind() != ItemSourceError::Kind::Other) {
      co_return lookup_failed(std::move(item.error()), Vault::kFound);
    }
  }

  SourceResult<std::vector<ListedItem>> overviews = co_await source.list_items_overviews(vault);
  if (!overviews) co_return lookup_failed(std::move(overviews.error()), Vault::kNotFound);
  std::expected<ItemId, Error> item_id = item_id_from_title(*overviews, item_text);
  if (!item_id) {
    co_return std::unexpected(ItemLookupFailure{std::move(item_id.error()), Vault::kFound});
  }

  SourceResult<zq_model_item::Item> item = co_await source.get_by_uuid(vault, *item_id);
  if (!item) co_return lookup_failed(std::move(item.error()), Vault::kFound);
  co_return std::move(*item);
}

}  // namespace

zq_async::Task<std::expected<OpaqueString, Error>> resolve(std::string reference_text,
                                                           ItemSource& source) {
  std::expected<SecretReference, ParseError> reference = parse(reference_text);
  if (!reference) co_return std::unexpected(Error::parse(reference.error()));

  std::expected<zq_model_item::Item, Error> item = co_await get_item(*reference, source);
  if (!item) co_return std::unexpected(std::move(item.error()));

  std::expected<std::vector<fields::ItemField>, Error> candidates =
      candidate_fields(reference->section, *item);
  if (!candidates) co_return std::unexpected(std::move(candidates.error()));

  std::expected<fields::ItemField, Error> field =
      find_field(std::move(*candidates), reference->field);
  if (!field) co_return std::unexpected(std::move(field.error()));

  if (reference->attribute) co_return compute_field_attribute(*field);
  std::optional<OpaqueString> value = field->get_value();
  if (!value) co_return std::unexpected(Error(Error::Kind::UnreadableFieldValue));
  co_return std::move(*value);
}

zq_async::Task<std::expected<zq_model_item::Item, Error>> get_item(SecretReference reference,
                                                                   ItemSource& source) {
  // The failure of the item lookup in a vault named by its identifier: when
  // no vault has that text as its name either, it is the failure to report.
  std::optional<Error> item_failure;
  if (is_valid_uuid(reference.vault)) {
    ItemLookup item = co_await find_item(VaultId(reference.vault), reference.item, source);
    if (item) co_return std::move(*item);
    switch (item.error().vault) {
      case ItemLookupFailure::Vault::kUnknown:
        co_return std::unexpected(std::move(item.error().error));
      case ItemLookupFailure::Vault::kFound:
        item_failure = std::move(item.error().error);
        break;
      case ItemLookupFailure::Vault::kNotFound:
        break;
    }
  }

  SourceResult<std::vector<ListedVault>> vaults = co_await source.list_vaults_attributes();
  if (!vaults) co_return std::unexpected(Error::vault_attributes_fetch(std::move(vaults.error())));

  std::expected<VaultId, Error> vault = VaultIdFromName(*vaults, reference.vault);
  if (!vault) {
    if (item_failure && vault.error().kind() == Error::Kind::NoVaultMatched) {
      co_return std::unexpected(std::move(*item_failure));
    }
    co_return std::unexpected(std::move(vault.error()));
  }
  co_return co_await get_item_with_vault_id(std::move(*vault), std::move(reference.item), source);
}

zq_async::Task<std::expected<zq_model_item::Item, Error>> get_item_with_vault_id(
    VaultId vault, std::string item_text, ItemSource& source) {
  ItemLookup item = co_await find_item(std::move(vault), std::move(item_text), source);
  if (!item) co_return std::unexpected(std::move(item.error().error));
  co_return std::move(*item);
}

zq_async::Task<std::expected<ItemId, Error>> get_item_uuid_from_name(VaultId vault,
                                                                     std::string item_text,
                                                                     ItemSource& source) {
  SourceResult<std::vector<ListedItem>> overviews =
      co_await source.list_items_overviews(std::move(vault));
  if (!overviews) co_return std::unexpected(Error::item_retrieval(std::move(overviews.error())));
  co_return item_id_from_title(*overviews, item_text);
}

}  // namespace zq_secret_reference
