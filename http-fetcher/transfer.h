#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/async/one_shot_event.h"
#include "http-fetcher/ca_locations.h"
#include "http-fetcher/connection_ledger.h"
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
  bool fresh_connection = false;       // every exchange on a new connection
  // A connection scope's own pool (kept alive by `scope_owner`), else null
  // for the shared pool.
  CURLSH* scope = nullptr;
  std::shared_ptr<const void> scope_owner;
  std::function<void()> on_no_answer;  // see RequestOptions
};

// What a request's future receives: the result and, for an answer that
// arrived whole on an HTTP/1 connection, where it arrived, so that the
// connection can be retired if the answer does not read as it must.
struct Delivery {
  zq_http_fetcher::FetchResult result;
  std::optional<AnsweredOn> answered_on;
};

using Completer = zq_async::OneShotCompleter<Delivery>;

// One request on the I/O thread: its exchanges (the first and one per
// followed redirect) and its result, delivered exactly once through the
// completer, which wakes the awaiting future (or nobody, if it is gone).
//
// Each exchange sends its request once: libcurl's own resend after a reused
// connection died without an answer, or after the server refused the
// HTTP/2 stream, is refused before it opens a connection, and the exchange
// fails at once with the matching ResendHint and the first attempt's
// cause, so that the layer that built the request decides whether a new
// one may go out. An error status (400 to 599, or one outside 100 to
// 999) ends the exchange when its head is complete; its body is not read.
// So does an announced length over the answer size limit. A success body
// is read into one buffer reserved at the announced length (a large one is
// address space until written: an answer that announces much and sends
// little costs what it sent), growing with what arrives beyond it or
// without an announced length, up to the answer size limit.
//
// A pooled HTTP/1 connection carries the exchange only if no answer it
// carried was found unreadable and no byte waits on it (the rest of an
// answer longer than announced, a copy of an answer sent again, the
// service closing it), encrypted bytes included; else the exchange starts
// again on a new connection before anything is sent, and the pooled one is
// closed. The decision is made on the I/O thread, which alone starts
// exchanges, just before the request would go out: a connection goes back
// to the pool as soon as its answer has arrived whole, for every client.
// An answer whose announced length is met while more of it is already at
// hand is longer than announced, and fails; one that ends short of its
// length or breaks off fails as cut short. Both close the connection. An exchange
// that gets no byte of an answer within the time limit fails saying that
// the service did not answer, after telling the request's on_no_answer.
//
// No exception leaves a libcurl callback: a failure to allocate while the
// answer arrives ends the exchange with a transport error.
//
// Threading: created anywhere, then used only by the I/O thread.
// Time: the total limit runs from the start of the first exchange and
// covers the redirects and the reading of the body.
class Transfer {
 public:
  Transfer(TransferRequest request, const TransferSettings& settings, ConnectionLedger& ledger,
           Completer completer);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // Delivers the lost-task error if no result was delivered. The current
  // easy handle must not be attached to a multi handle any more.
  ~Transfer();

  // The configured easy handle of the next exchange, to attach to the multi
  // handle; null when libcurl could not make one (the lost-task error is
  // then delivered).
  CURL* start_exchange() noexcept;

  // The current exchange ended with `code`, and its handle is detached.
  // True when a redirect is to be followed (call start_exchange again);
  // otherwise the result has been delivered. May throw std::bad_alloc;
  // abandon() then ends the request.
  bool finish_exchange(CURLcode code);

  // Delivers the lost-task error unless a result was delivered already;
  // when even that cannot be built, the awaiting body ends with a broken
  // invariant.
  void abandon() noexcept;

 private:
  // Why the fetcher itself ended an exchange early.
  enum class Cut {
    kNone,
    kErrorStatus,
    kTooLarge,
    kResendRefused,
    kOutOfMemory,
    kLongerThanAnnounced,
    kPooledConnectionUnfit,  // nothing was sent; the exchange starts again
  };

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  static int on_sending(void* self, char* remote_ip, char* local_ip, int remote_port,
                        int local_port);
  static curl_socket_t on_opening_socket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int on_closing_socket(void* ledger, curl_socket_t socket);
  // Ends the exchange instead of libcurl's own resend, keeping why the
  // first attempt failed.
  void refuse_resend() noexcept;

  bool configure();
  bool is_http1() const;
  SSL* tls() const;
  // Whether more of the answer is at hand than libcurl handed over: bytes
  // OpenSSL decrypted and holds, or on a plain connection bytes on its
  // socket. Further TLS records may be the rest of the answer or the
  // service's close; which one is not known without reading them.
  bool more_answer_at_hand() const;
  // Whether anything waits on the exchange's connection: bytes OpenSSL
  // holds, bytes on the socket (encrypted ones included), or its close.
  bool anything_waits() const;
  // Finds the exchange's socket; for a pooled connection, whether it may
  // carry the request.
  bool take_connection(std::string_view local_ip, long local_port, std::string_view remote_ip,
                       long remote_port);
  std::size_t take_head_line(std::string_view line);
  std::size_t take_body(const char* data, std::size_t length);
  bool check_announced_length();
  zq_http_fetcher::ResendHint resend_hint(CURLcode code) const;
  zq_http_fetcher::ClientError exchange_error(CURLcode code, zq_http_fetcher::ResendHint hint,
                                              bool no_answer) const;
  zq_http_fetcher::ClientError cut_error(std::string_view what) const;
  std::string cut_short_text(CURLcode code) const;
  void deliver(zq_http_fetcher::FetchResult result,
               std::optional<AnsweredOn> answered_on = std::nullopt);
  // Wipes libcurl's copies of the header lines, then frees them.
  void free_header_list();

  TransferRequest request_;
  const TransferSettings& settings_;
  ConnectionLedger& ledger_;
  Completer completer_;
  curl_slist* header_list_ = nullptr;
  bool header_list_complete_ = true;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  int redirects_followed_ = 0;
  bool next_on_fresh_connection_ = false;  // the pooled one was unfit

  // The current exchange.
  CURL* easy_ = nullptr;
  int sends_ = 0;                      // times libcurl was about to send this exchange's request
  bool first_send_reused_ = false;     // the first went out on a pooled connection
  int socket_ = -1;                    // the socket of the connection that carries it
  std::uint64_t exchange_number_ = 0;  // see ConnectionLedger::begin_exchange
  Cut cut_ = Cut::kNone;
  bool answer_started_ = false;  // a line of the answer's head has arrived
  bool head_complete_ = false;
  long status_ = 0;
  std::optional<std::size_t> announced_;  // the body length the head announced
  zq_http_fetcher::Bytes received_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  // libcurl's error of the attempt it meant to repeat.
  char resend_reason_[CURL_ERROR_SIZE] = {};
};

}  // namespace zq_client_fetcher
