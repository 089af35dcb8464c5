/*
 * Builds the requests on vaults and their items and hands them to the shared route helpers, each
 * with the function that reads its answer. Routes that take ids check them first, then lay out the
 * path as an array of views and await the helper. The ids are by-value parameters, so they live in
 * the coroutine frame and the views stay valid while the task is suspended. The single-vault and
 * single-item reads also pass their result through for_requested, which compares the id in the
 * answer with the requested one.
 */
#include "zq-q4-client/routes/vault.h"

#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "zq-q4-client/validate.h"

namespace zq_q4_client::routes::vault {
namespace {

using zq_http_fetcher::Method;
using zq_q4_types::vault::item::PatchVaultItemsResponse;
using zq_q4_types::vault::item::VaultItemDetailsResponse;
using zq_q4_types::vault::metadata::VaultMetadataResponse;
using zq_q4_types::vault::metadata::VaultMetadataWithAccessResponse;

// Gives the vault routes one label, so a refused id is reported as "vault id" whichever route was
// called.
std::expected<void, Error> check_vault(const zq_uuid::Uuid<zq_uuid::Vault>& vault) {
  return check_path_identifier("vault id", vault.text());
}

// The answer, unless its record (`named_by`) names another identifier than
// the request's path did: that answer was not sent for this request (a
// faulty service or proxy sent an earlier one again, and it was read behind
// its time).
template <class T, class NamedBy>
std::expected<T, Error> for_requested(std::expected<T, Error> answer, std::string_view requested,
                                      std::string_view what, NamedBy named_by) {
  // A failed answer passes through unchanged, because named_by is called only when there is a
  // record to look at. The texts must match exactly: a request for vault A answered with the
  // record of vault B becomes an error, and the record is dropped.
  if (answer && named_by(*answer).text() != requested) {
    return std::unexpected(Error::answer_for_another_request(what));
  }
  return answer;
}

}  // namespace

zq_async::Task<std::expected<VaultMetadataWithAccessResponse, Error>> VaultApi::get_vault_metadata(
    const AuthenticatedClient& client, zq_uuid::Uuid<zq_uuid::Vault> vault) {
  if (auto checked = check_vault(vault); !checked) {
    co_return std::unexpected(std::move(checked.error()));
  }
  // Built only after the check, since the id's text becomes a path segment as it stands. Changing
  // `vault` to a reference parameter would leave this view depending on the caller's object across
  // the await.
  const std::array<std::string_view, 4> segments = {"api", "v3", "vault", vault.text()};
  const std::array<QueryPair, 1> query = {
      QueryPair{"attrs", "combined-access,accessor-previews,accessors"}};
  co_return for_requested(
      co_await request_with_headers_and_query_parameters(
          client, Method::kGet, segments, Headers{}, query, Bytes{},
          VaultMetadataWithAccessResponse::deserialize),
      vault.text(), "vault",
      [](const VaultMetadataWithAccessResponse& answer) -> const auto& { return answer.uuid; });
}

zq_async::Task<std::expected<PatchVaultItemsResponse, Error>> VaultApi::patch_vault_items(
    const AuthenticatedClient& client, zq_uuid::Uuid<zq_uuid::Vault> vault,
    std::uint32_t content_version, std::vector<zq_q4_types::vault::item::ItemPatch> patches) {
  if (auto checked = check_vault(vault); !checked) {
    co_return std::unexpected(std::move(checked.error()));
  }
  auto body = zq_q4_types::vault::item::write_item_patches(patches);
  if (!body) {
    // The writer's JSON error is wrapped in an EncDataError first, so a caller finds it with
    // payload<zq_crypto::EncDataError>(), not as a zq_json::Error.
    co_return std::unexpected(
        Error::serialization(zq_crypto::EncDataError::serializing(std::move(body.error()))));
  }
  // Needs a name of its own: the segments only view the text, and a temporary would be gone before
  // the request is awaited. A content version of 42 gives the path api/v3/vault/{vault}/42/items.
  const std::string version = std::to_string(content_version);
  const std::array<std::string_view, 6> segments = {"api",        "v3",    "vault",
                                                    vault.text(), version, "items"};
  // A copy that took effect has moved the item's version and the vault's
  // content version on, so the service refuses a second one.
  RouteRequest route_request{.method = Method::kPatch,
                             .segments = segments,
                             .body = to_bytes(*body),
                             .repeat = WriteRepeat::kRefusedByService};
  // The `repeat` value set above matters for this route: for a kPatch whose reused connection
  // died, may_send_again agrees to a second copy only with kRefusedByService.
  co_return co_await read_route(client, std::move(route_request),
                                PatchVaultItemsResponse::deserialize);
}

zq_async::Task<std::expected<std::vector<VaultMetadataResponse>, Error>> get_vaults(
    const AuthenticatedClient& client) {
  // No id goes into this path, so there is nothing to check and the segments can be compile-time
  // constants.
  static constexpr std::array<std::string_view, 3> kSegments = {"api", "v1", "vaults"};
  const std::array<QueryPair, 1> query = {QueryPair{"attrs", "combined-access"}};
  co_return co_await request_with_headers_and_query_parameters(
      client, Method::kGet, kSegments, Headers{}, query, Bytes{},
      zq_q4_types::vault::metadata::read_vault_listing);
}

zq_async::Task<std::expected<VaultItemDetailsResponse, Error>> get_vault_item(
    const AuthenticatedClient& client, zq_uuid::Uuid<zq_uuid::Vault> vault,
    zq_uuid::Uuid<zq_uuid::Item> item) {
  // The ids are checked in path order, so when both are unusable the error names the vault id.
  if (auto checked = check_vault(vault); !checked) {
    co_return std::unexpected(std::move(checked.error()));
  }
  if (auto checked = check_path_identifier("item id", item.text()); !checked) {
    co_return std::unexpected(std::move(checked.error()));
  }
  const std::array<std::string_view, 6> segments = {"api",        "v1",   "vault",
                                                    vault.text(), "item", item.text()};
  // The id compared is the item's, which sits one level down in the answer's `item` record.
  co_return for_requested(
      co_await request(client, Method::kGet, segments, Bytes{},
                       VaultItemDetailsResponse::deserialize),
      item.text(), "item",
      [](const VaultItemDetailsResponse& answer) -> const auto& { return answer.item.uuid; });
}

zq_async::Task<std::expected<VaultItemsOverviewsResponse, Error>> get_vault_items_overviews(
    const AuthenticatedClient& client, zq_uuid::Uuid<zq_uuid::Vault> vault) {
  if (auto checked = check_vault(vault); !checked) {
    co_return std::unexpected(std::move(checked.error()));
  }
  const std::array<std::string_view, 6> segments = {"api",        "v1",    "vault",
                                                    vault.text(), "items", "overviews"};
  RouteRequest route_request{Method::kGet, segments};
  // Moving the request does not disturb its segments: they refer to the local array above, which
  // stays in the coroutine frame until the answer has been read.
  co_return co_await parse_route(client, std::move(route_request),
                                 VaultItemsOverviewsResponse::from_answer);
}

}  // namespace zq_q4_client::routes::vault
