/*
 * Runs one decoded operation as a coroutine that yields result text or an SDK error. An
 * authenticated invocation takes the item API from its client and passes through a visitor that
 * picks a branch by the operation's type. The branches move their parameters on to the secret and
 * item functions, or list the vaults here. An unauthenticated invocation ends by throwing.
 */
#include "ffi/zq-sdk-core/handle_invocation.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ffi/zq-sdk-core/items.h"
#include "ffi/zq-sdk-core/overview_conversion.h"
#include "ffi/zq-sdk-core/result_text.h"
#include "ffi/zq-sdk-core/secrets.h"
#include "foundation/unreachable/unreachable.h"

namespace zq_sdk_core::invocations {
namespace {

using zq_decrypted_item_api::DecryptedItemApi;

// Every vault the account can see as a JSON array, in the service's order.
// A vault whose attributes lack its id or name fails the whole list.
zq_async::Task<std::expected<ResultText, Error>> list_vaults(const DecryptedItemApi& api) {
  auto listed = co_await api.list_vaults_attributes();
  if (!listed) co_return std::unexpected(Error::DecryptedItem{std::move(listed.error())});
  // Conversion finishes before writing begins, so a vault that fails cannot leave a half-written
  // array.
  std::vector<model::vault::VaultOverview> overviews;
  overviews.reserve(listed->size());
  for (const auto& attributes : *listed) {
    auto overview = model::vault::try_from(attributes);
    if (!overview) co_return std::unexpected(std::move(overview.error()));
    overviews.push_back(std::move(*overview));
  }
  co_return write_json_result([&overviews](zq_json::Writer& writer) {
    writer.begin_array();
    for (const auto& overview : overviews) model::vault::write_vault_overview(writer, overview);
    writer.end_array();
  });
}

// One overload per operation: an operation of AuthenticatedInvocation
// without its own fails to compile.
template <typename... Run>
struct Operations : Run... {
  using Run::operator()...;
};

// Left undefined because only the specialisation for std::variant is meant to match. That one asks
// about `Operation&`, since dispatch visits the invocation as an lvalue.
template <typename Visitor, typename Invocation>
struct RunsEvery;
template <typename Visitor, typename... Operation>
struct RunsEvery<Visitor, std::variant<Operation...>>
    : std::bool_constant<(std::is_invocable_v<Visitor, Operation&> && ...)> {};

zq_async::Task<std::expected<ResultText, Error>> dispatch(const DecryptedItemApi& api,
                                                          AuthenticatedInvocation invocation) {
  const Operations operations{
      [&](SecretsResolve& resolve) {
        return secrets::resolve(api, std::move(resolve.secret_reference));
      },
      [&](ItemsGet& get) {
        return items::get(api, std::move(get.vault_id), std::move(get.item_id));
      },
      [&](ItemsCreate& create) { return items::create(api, std::move(create.params)); },
      [&](ItemsPut& put) { return items::put(api, std::move(put.item)); },
      [&](ItemsDelete& remove) {
        return items::delete_(api, std::move(remove.vault_id), std::move(remove.item_id));
      },
      [&](ItemsListAll& list) { return items::list_all(api, std::move(list.vault_id)); },
      [&](VaultsListAll&) { return list_vaults(api); },
  };
  static_assert(RunsEvery<decltype(operations), AuthenticatedInvocation>::value,
                "every operation of AuthenticatedInvocation needs its branch in dispatch");
  // std::visit needs one return type from all branches, so each returns its task and the chosen
  // one is awaited here, while this frame still holds the invocation its parameters came from.
  co_return co_await std::visit(operations, invocation);
}

}  // namespace

zq_async::Task<std::expected<ResultText, Error>> handle_authenticated_invocation(
    std::shared_ptr<client::Client> client, AuthenticatedInvocation invocation) {
  // `client` is a by-value parameter, so this frame holds it until dispatch has finished, and the
  // pointer taken from it is used only within that time.
  const DecryptedItemApi* api = client->items();
  if (api == nullptr) zq_unreachable::unreachable("a client without an item client was stored");
  co_return co_await dispatch(*api, std::move(invocation));
}

zq_async::Task<std::expected<ResultText, Error>> handle_unauthenticated_invocation(
    UnauthenticatedInvocation) {
  throw zq_unreachable::InternalError(std::string(kSecretReferenceValidationNotImplemented));
  // Not reached, but it makes the function a coroutine: the exception is thrown inside the task
  // instead of straight at the caller.
  co_return ResultText();
}

}  // namespace zq_sdk_core::invocations
