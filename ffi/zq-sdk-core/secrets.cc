/*
 * Resolves a secret reference to its current value by running the reference resolver over an item
 * source built on the caller's API object, then writes the value out as one JSON string.
 */
#include "ffi/zq-sdk-core/secrets.h"

#include <utility>

#include "ffi/zq-sdk-core/result_text.h"
#include "foundation/json/writer.h"
#include "zq-decrypted-item-api/item_source.h"
#include "zq-secret-reference/resolve.h"

namespace zq_sdk_core::secrets {

zq_async::Task<std::expected<ResultText, Error>> resolve(
    const zq_decrypted_item_api::DecryptedItemApi& api, std::string secret_reference) {
  // Lives in the coroutine frame, so it outlasts the suspension in the next statement.
  zq_decrypted_item_api::DecryptedItemSource source(api);
  auto value = co_await zq_secret_reference::resolve(std::move(secret_reference), source);
  if (!value) co_return std::unexpected(Error::ResolveSecretReference{std::move(value.error())});
  ResultText text = new_result_text();
  zq_json::write_string(text, value->view());
  co_return text;
}

}  // namespace zq_sdk_core::secrets
