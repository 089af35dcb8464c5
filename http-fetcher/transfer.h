#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "foundation/async/one_shot_event.h"
#include "http-fetcher/ca_locations.h"
#include "http-fetcher/curl_headers.h"
#include "http-fetcher/http_fetcher.h"

namespace zq_client_fetcher {

// What every transfer of one fetcher shares.
struct TransferSettings {
  std::chrono::milliseconds total_time_limit;
  std::size_t answer_size_limit;
  CaLocations ca;
};

// A checked request, handed from the polling thread to the I/O thread.
struct TransferRequest {
  std::string url;
  zq_http_fetcher::Method method;
  HeaderLines header_lines;            // see curl_header_lines
  zq_http_fetcher::Bytes body;         // not sent with GET and HEAD
  zq_http_fetcher::InFlightHold hold;  // released just before the result is delivered
};

using Completer = zq_async::OneShotCompleter<zq_http_fetcher::FetchResult>;

// One request on the I/O thread: its exchanges (the first and one per
// followed redirect) and its result, delivered exactly once through the
// completer, which wakes the awaiting future (or nobody, if it is gone).
//
// Each exchange sends its request once: libcurl's own resend after a reused
// connection died without an answer is refused, so the exchange fails as it
// would on a fresh connection. An error status (400 to 599, or one outside
// 100 to 999) ends the exchange when its head is complete; its body is not
// read. A success body is read into one buffer, reserved from the announced
// length, up to the answer size limit.
//
// Threading: created anywhere, then used only by the I/O thread.
// Time: the total limit runs from the start of the first exchange and
// covers the redirects and the reading of the body.
class Transfer {
 public:
  Transfer(TransferRequest request, const TransferSettings& settings, Completer completer);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // Delivers the lost-task error if no result was delivered. The current
  // easy handle must not be attached to a multi handle any more.
  ~Transfer();

  // The configured easy handle of the next exchange, to attach to the multi
  // handle; null when libcurl could not make one (the lost-task error is
  // then delivered).
  CURL* start_exchange();

  // The current exchange ended with `code`, and its handle is detached.
  // True when a redirect is to be followed (call start_exchange again);
  // otherwise the result has been delivered.
  bool finish_exchange(CURLcode code);

  // Delivers the lost-task error unless a result was delivered already.
  void abandon();

 private:
  // Why the fetcher itself ended an exchange early.
  enum class Cut { kNone, kErrorStatus, kTooLarge, kResendRefused };

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  static int on_sending(void* self, char* remote_ip, char* local_ip, int remote_port,
                        int local_port);

  bool configure();
  bool reserve_for_body();
  zq_http_fetcher::ClientError exchange_error(CURLcode code) const;
  zq_http_fetcher::ClientError too_large_error() const;
  void deliver(zq_http_fetcher::FetchResult result);
  // Wipes libcurl's copies of the header lines, then frees them.
  void free_header_list();

  TransferRequest request_;
  const TransferSettings& settings_;
  Completer completer_;
  curl_slist* header_list_ = nullptr;
  bool header_list_complete_ = true;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  int redirects_followed_ = 0;

  // The current exchange.
  CURL* easy_ = nullptr;
  int sends_ = 0;  // times libcurl was about to send this exchange's request
  Cut cut_ = Cut::kNone;
  std::string resend_reason_;  // libcurl's error of the attempt it meant to repeat
  bool head_complete_ = false;
  bool body_started_ = false;
  long status_ = 0;
  zq_http_fetcher::Bytes received_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace zq_client_fetcher
