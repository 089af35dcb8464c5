/*
 * Fetches the account's keysets by handing fixed path segments, empty headers and an empty body to
 * the shared request helper, with the deserializer that gives the result its type.
 */
#include "zq-q4-client/routes/account.h"

#include <array>
#include <string_view>

namespace zq_q4_client::routes::account {

zq_async::Task<std::expected<zq_q4_types::keyset::KeysetsResponse, Error>> get_keysets(
    const AuthenticatedClient& client) {
  static constexpr std::array<std::string_view, 4> kSegments = {"api", "v2", "account", "keysets"};
  co_return co_await request_with_headers(client, zq_http_fetcher::Method::kGet, kSegments,
                                          Headers{}, Bytes{},
                                          zq_q4_types::keyset::KeysetsResponse::deserialize);
}

}  // namespace zq_q4_client::routes::account
