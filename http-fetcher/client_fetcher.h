#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

#include "http-fetcher/http_fetcher.h"

namespace zq_client_fetcher {

class IoLoop;

struct Settings {
  // Limit for one request, from the start of its send to the end of its
  // body, redirects included. Tests shorten it.
  std::chrono::milliseconds total_time_limit = std::chrono::seconds(30);
  // Largest answer body taken in. The largest real answer, a vault's item
  // overviews, takes about 650 bytes per item, so 256 MiB is some 400,000
  // items; an answer beyond it cannot be a real one and would only exhaust
  // the host's memory (reading it takes several times its size). A larger
  // answer fails with Error::Transport, before its body is read when its
  // head announces the length. Tests shorten it.
  std::size_t answer_size_limit = std::size_t{256} << 20;
};

// The HttpFetcher over libcurl. Owns one libcurl multi handle on a dedicated
// I/O thread, which performs every transfer; connections are pooled and
// reused. Certificates and host names are always verified, against the
// bundle and directory named by SSL_CERT_FILE / SSL_CERT_DIR, else the
// system's (looked up once, at construction; the environment is never
// written). Proxies come from the usual environment variables (http_proxy,
// https_proxy, no_proxy, ...). Redirects: at most 10 in a row, only to http
// and https, never from https down to http.
//
// Futures resume on the thread that polls them; the I/O thread only wakes
// them.
class ClientFetcher final : public zq_http_fetcher::HttpFetcher {
 public:
  // Starts the I/O thread. A broken invariant of the caller if it cannot:
  // throws zq_unreachable::InternalError with "Failed to build the fetcher
  // I/O multi-threaded runtime" or "Unexpected failure when building a new
  // libcurl client".
  explicit ClientFetcher(Settings settings = {});
  // Stops the I/O thread once no request future still needs it to start;
  // requests still on the wire end with Error::Internal.
  ~ClientFetcher() override;

  zq_async::Task<zq_http_fetcher::FetchResult> request(
      std::string_view url, zq_http_fetcher::Method method, zq_http_fetcher::Headers headers,
      zq_http_fetcher::Bytes body, zq_http_fetcher::RequestOptions options) override;

  // A scope over a libcurl connection cache of its own; null when libcurl
  // cannot make one.
  std::shared_ptr<zq_http_fetcher::ConnectionScope> new_connection_scope() override;

 private:
  std::shared_ptr<IoLoop> loop_;
};

}  // namespace zq_client_fetcher
