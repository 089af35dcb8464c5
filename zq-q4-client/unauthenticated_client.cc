/*
 * Sends a client's request in three steps, check, URL, session, so that a refused method or body
 * costs no exchange, and builds the client from a device.
 */
#include "zq-q4-client/unauthenticated_client.h"

namespace zq_q4_client {

zq_async::Task<std::expected<Bytes, Error>> UnauthenticatedClient::request_unencrypted_bytes(
    std::span<const std::string_view> segments, zq_http_fetcher::Method method, Headers headers,
    Bytes body) const {
  if (auto valid = validate(method, body); !valid)
    co_return std::unexpected(std::move(valid.error()));
  // The this-> is needed because the new local already hides the member function in its own
  // initialiser. The string lives in the coroutine frame, so the view passed to the session stays
  // valid until the awaited request ends.
  std::string url = format_url(this->url(), segments);
  co_return co_await session().request(url, std::move(method), std::move(headers), std::move(body));
}

UnauthenticatedQ4Client UnauthenticatedQ4Client::create(
    std::string url, const zq_device::device::SdkDevice& device,
    std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher, Headers extra_headers,
    HeaderSource header_source) {
  return UnauthenticatedQ4Client(
      UnauthenticatedSession::for_device(device, std::move(fetcher), std::move(extra_headers),
                                         std::move(header_source)),
      std::move(url));
}

}  // namespace zq_q4_client
