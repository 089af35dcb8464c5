/*
 * Carries out the host's get, create, put, delete and list requests as coroutines over a
 * DecryptedItemApi. Ids are parsed before the api is awaited, and the outcome becomes JSON text or
 * an Error: refused input is InvalidUserInput, a failed api call DecryptedItem. Writes also go
 * through item_to_create or item_to_update first, so a refused item never reaches the api's create
 * or update. No state is shared between calls; the parameters taken by value live in the
 * coroutine's frame, but the api is held by reference and must outlive the task.
 */
#include "ffi/zq-sdk-core/items.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "ffi/zq-sdk-core/item_conversion.h"
#include "ffi/zq-sdk-core/item_validation.h"
#include "ffi/zq-sdk-core/item_writes.h"
#include "ffi/zq-sdk-core/overview_conversion.h"
#include "ffi/zq-sdk-core/parse_uuid.h"
#include "ffi/zq-sdk-core/result_text.h"

namespace zq_sdk_core::items {
namespace {

using zq_sdk_errors::ValidationErrors;
using VaultId = zq_uuid::Uuid<zq_uuid::Vault>;
using ItemId = zq_uuid::Uuid<zq_uuid::Item>;

// Filled only from ids that parse_uuid accepted, so get and delete_ cannot reach the api with a
// malformed one.
struct ItemRef {
  VaultId vault;
  ItemId item;
};

// Both ids, the vault's first; only the first refused one is reported.
std::expected<ItemRef, Error> parse_ids(std::string_view vault_id, std::string_view item_id) {
  auto vault = model::item::parse_uuid<zq_uuid::Vault>(vault_id);
  if (!vault) return std::unexpected(Error::InvalidUserInput{std::move(vault.error())});
  auto item = model::item::parse_uuid<zq_uuid::Item>(item_id);
  if (!item) return std::unexpected(Error::InvalidUserInput{std::move(item.error())});
  return ItemRef{std::move(*vault), std::move(*item)};
}

ResultText item_json(const model::item::Item& item) {
  return write_json_result(
      [&item](zq_json::Writer& writer) { model::item::write_item(writer, item); });
}

}  // namespace

zq_async::Task<std::expected<ResultText, Error>> get(
    const zq_decrypted_item_api::DecryptedItemApi& api, std::string vault_id, std::string item_id) {
  auto ids = parse_ids(vault_id, item_id);
  if (!ids) co_return std::unexpected(std::move(ids.error()));
  auto stored = co_await api.get_by_uuid(ids->vault, ids->item);
  if (!stored) co_return std::unexpected(Error::DecryptedItem{std::move(stored.error())});
  co_return item_json(model::item::from_internal(*stored, ids->vault));
}

zq_async::Task<std::expected<ResultText, Error>> create(
    const zq_decrypted_item_api::DecryptedItemApi& api, model::item::ItemCreateParams params) {
  auto item = model::item::try_from(std::move(params));
  if (!item) co_return std::unexpected(std::move(item.error()));
  // The vault id is checked for being empty first, then for its form.
  if (auto valid = model::item::validate(*item); !valid) {
    co_return std::unexpected(Error::InvalidUserInput{std::move(valid.error())});
  }
  auto vault = model::item::parse_uuid<zq_uuid::Vault>(item->vault_id.text());
  if (!vault) co_return std::unexpected(Error::InvalidUserInput{std::move(vault.error())});
  // Relies on validate() having passed above. It can still refuse: a text field in a section with
  // the id "ccnum1" passes validate(), but would read back as a card number.
  auto internal = item_to_create(*item);
  if (!internal) co_return std::unexpected(std::move(internal.error()));
  auto created = co_await api.create(std::move(*internal), *vault);
  if (!created) co_return std::unexpected(Error::DecryptedItem{std::move(created.error())});
  // The answer is built from the item the api returned, not from the host's params.
  co_return item_json(model::item::from_internal(*created, item->vault_id));
}

zq_async::Task<std::expected<ResultText, Error>> put(
    const zq_decrypted_item_api::DecryptedItemApi& api, model::item::Item item) {
  auto item_id = model::item::parse_uuid<zq_uuid::Item>(item.id.text());
  auto vault_id = model::item::parse_uuid<zq_uuid::Vault>(item.vault_id.text());
  // The stored item first, when the ids allow it: what it holds as stored
  // passes the checks as it is, and every problem of the edit is found
  // against it (item_to_update).
  std::optional<std::expected<zq_model_item::Item, zq_decrypted_item_api::Error>> stored;
  // Stays empty when either id failed to parse, which is distinct from a read that was tried and
  // failed.
  if (item_id && vault_id) stored = co_await api.get_by_uuid(*vault_id, *item_id);
  if (!stored || !*stored) {
    // Without it, what validate() finds comes before the id or the read
    // error; here the item's id is checked before its vault id.
    if (auto valid = model::item::validate(item); !valid) {
      co_return std::unexpected(Error::InvalidUserInput{std::move(valid.error())});
    }
    if (!item_id) co_return std::unexpected(Error::InvalidUserInput{std::move(item_id.error())});
    if (!vault_id) co_return std::unexpected(Error::InvalidUserInput{std::move(vault_id.error())});
    // Both ids parsed if this is reached, so the read was made and `stored` holds its error;
    // moving this above the id checks would dereference an empty optional.
    co_return std::unexpected(Error::DecryptedItem{std::move(stored->error())});
  }
  // The baseline that the edit is judged against; it has to be made before `stored` is moved into
  // the update below.
  const model::item::Item shown = model::item::from_internal(**stored, *vault_id);
  // Also catches a stale edit: version 3 sent against a stored version 4 is refused here, before
  // the update call.
  auto edited = item_to_update(item, **stored, shown);
  if (!edited) co_return std::unexpected(std::move(edited.error()));
  // Takes the merged item first and the item as it was read second; `stored` must not be used
  // after this.
  auto updated = co_await api.update(std::move(*edited), std::move(**stored), *vault_id);
  if (!updated) co_return std::unexpected(Error::DecryptedItem{std::move(updated.error())});
  co_return item_json(model::item::from_internal(*updated, *vault_id));
}

zq_async::Task<std::expected<ResultText, Error>> delete_(
    const zq_decrypted_item_api::DecryptedItemApi& api, std::string vault_id, std::string item_id) {
  auto ids = parse_ids(vault_id, item_id);
  if (!ids) co_return std::unexpected(std::move(ids.error()));
  auto deleted = co_await api.delete_(ids->vault, ids->item);
  if (!deleted) co_return std::unexpected(Error::DecryptedItem{std::move(deleted.error())});
  co_return ResultText();
}

zq_async::Task<std::expected<ResultText, Error>> list_all(
    const zq_decrypted_item_api::DecryptedItemApi& api, std::string vault_id) {
  auto vault = model::item::parse_uuid<zq_uuid::Vault>(vault_id);
  if (!vault) co_return std::unexpected(Error::InvalidUserInput{std::move(vault.error())});
  // Each entry is written as soon as its overview is read; the text is
  // sized once, at the first.
  ResultText text = new_result_text();
  zq_json::Writer writer(text);
  writer.begin_array();
  bool sized = false;
  // The callback captures locals by reference, which is sound because they live in this
  // coroutine's frame until the await ends.
  auto listed = co_await api.for_each_item_overview(
      *vault, [&](const zq_decrypted_item_api::ListedItemOverview& item) {
        if (!sized) {
          text.reserve(model::item_overview::listing_text_estimate(item, vault->text().size()));
          sized = true;
        }
        model::item_overview::write_listed_overview(writer, item, vault->text());
      });
  // A listing that fails midway returns here, so the unclosed array written so far is dropped.
  if (!listed) co_return std::unexpected(Error::DecryptedItem{std::move(listed.error())});
  writer.end_array();
  co_return text;
}

}  // namespace zq_sdk_core::items
