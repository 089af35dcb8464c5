#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/json/read.h"
#include "zq-device/device.h"
#include "zq-q4-client/unauthenticated_session.h"
#include "zq-q4-client/url.h"
#include "zq-q4-client/validate.h"

namespace zq_q4_client {

// A client of the service before sign-in: its base URL and its
// unauthenticated session.
class UnauthenticatedClient {
 public:
  virtual ~UnauthenticatedClient() = default;

  // The service's base URL, the base of every request URL.
  virtual const std::string& url() const = 0;
  virtual const UnauthenticatedSession& session() const = 0;

  // Checks method and body (`validate`), builds the URL from the base URL
  // and `segments` with no query, and sends the request through the session.
  // Gives the answer's body; the first failure is returned unchanged. The
  // client and the texts behind `segments` must outlive the task.
  virtual zq_async::Task<std::expected<Bytes, Error>> request_unencrypted_bytes(
      std::span<const std::string_view> segments, zq_http_fetcher::Method method, Headers headers,
      Bytes body) const;
};

// As request_unencrypted_bytes, then reads the answer as one JSON document
// with `read` (zq_json::Reader& -> std::expected<T, zq_json::Error>); an
// answer that does not read is Deserialization.
template <class ReadFn,
          class T = typename std::invoke_result_t<ReadFn&, zq_json::Reader&>::value_type>
zq_async::Task<std::expected<T, Error>> request_unencrypted(
    const UnauthenticatedClient& client, std::span<const std::string_view> segments,
    zq_http_fetcher::Method method, Headers headers, Bytes body, ReadFn read) {
  auto answer = co_await client.request_unencrypted_bytes(segments, std::move(method),
                                                          std::move(headers), std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto record = zq_json::from_bytes(*answer, read);
  if (!record) co_return std::unexpected(Error::deserialization(std::move(record.error())));
  co_return std::move(*record);
}

// The client that sign-in starts from: a base URL and a session carrying the
// device's user-agent headers and the extra headers.
class UnauthenticatedQ4Client final : public UnauthenticatedClient {
 public:
  UnauthenticatedQ4Client(UnauthenticatedSession session, std::string url)
      : session_(std::move(session)), url_(std::move(url)) {}

  // Asks `device` for its user-agent record, analytics user agent and
  // descriptor, in this order, and keeps them in a new session with the
  // fetcher, the extra headers and the header source.
  static UnauthenticatedQ4Client create(std::string url, const zq_device::device::SdkDevice& device,
                                        std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher,
                                        Headers extra_headers, HeaderSource header_source = {});

  const std::string& url() const override { return url_; }
  const UnauthenticatedSession& session() const override { return session_; }
  // Gives the session up, e.g. to the first authenticated session.
  UnauthenticatedSession take_session() && { return std::move(session_); }

 private:
  UnauthenticatedSession session_;
  std::string url_;
};

}  // namespace zq_q4_client
