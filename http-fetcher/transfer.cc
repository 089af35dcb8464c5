#include "http-fetcher/transfer.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "http-fetcher/url_rules.h"

namespace zq_client_fetcher {
namespace {

using zq_http_fetcher::ClientError;
using zq_http_fetcher::Error;
using zq_http_fetcher::Method;

// Idle pooled connections older than this are not reused.
constexpr long kMaxIdleConnectionSeconds = 90;
// In a connection scope, only a connection idle for less than a second is
// reused (libcurl counts whole seconds: an idle time of 0 s).
constexpr long kScopeMaxIdleSeconds = 0;

bool is_error_status(long status) { return status >= 400 && status <= 599; }
bool is_valid_status(long status) { return status >= 100 && status <= 999; }

// What a request whose connection closed without an answer fails with, on a
// fresh connection in libcurl's own words.
constexpr std::string_view kNoAnswerText = "Empty reply from server";
constexpr std::string_view kStreamRefusedText =
    "the server refused the request's HTTP/2 stream without processing it";

// The failures of an exchange whose connection broke under it.
bool is_connection_failure(CURLcode code) {
  return code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING;
}

// What a connection's socket holds, looked at without taking anything.
enum class SocketInput { kNothing, kBytes, kClosed };

SocketInput peek_socket(int socket) {
  char byte = 0;
  const ssize_t peeked = recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (peeked > 0) return SocketInput::kBytes;
  if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return SocketInput::kNothing;
  }
  return SocketInput::kClosed;  // its end, or an error that ends it
}

// "30 seconds", "1 second", "300 ms".
std::string time_limit_text(std::chrono::milliseconds limit) {
  const long long ms = limit.count();
  if (ms % 1000 != 0) return std::to_string(ms) + " ms";
  return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

}  // namespace

Transfer::Transfer(TransferRequest request, const TransferSettings& settings,
                   ConnectionLedger& ledger, Completer completer)
    : request_(std::move(request)),
      settings_(settings),
      ledger_(ledger),
      completer_(std::move(completer)) {
  // libcurl copies each line from a NUL-terminated text.
  zq_http_fetcher::HeaderText terminated;
  for (const zq_http_fetcher::HeaderText& line : request_.header_lines) {
    terminated.assign(line.view());
    terminated.push_back('\0');
    curl_slist* extended = curl_slist_append(header_list_, terminated.view().data());
    if (extended == nullptr) {
      header_list_complete_ = false;
      break;
    }
    header_list_ = extended;
  }
}

Transfer::~Transfer() {
  abandon();
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  free_header_list();
}

void Transfer::free_header_list() {
  for (curl_slist* node = header_list_; node != nullptr; node = node->next) {
    OPENSSL_cleanse(node->data, std::strlen(node->data));
  }
  curl_slist_free_all(header_list_);
  header_list_ = nullptr;
}

CURL* Transfer::start_exchange() noexcept {
  sends_ = 0;
  first_send_reused_ = false;
  socket_ = -1;
  exchange_number_ = 0;
  cut_ = Cut::kNone;
  resend_reason_[0] = '\0';
  answer_started_ = false;
  head_complete_ = false;
  status_ = 0;
  announced_.reset();
  received_.clear();
  error_buffer_[0] = '\0';
  easy_ = header_list_complete_ ? curl_easy_init() : nullptr;
  if (easy_ == nullptr || !configure()) {
    abandon();
    return nullptr;
  }
  return easy_;
}

bool Transfer::configure() {
  const auto now = std::chrono::steady_clock::now();
  if (!deadline_) deadline_ = now + settings_.total_time_limit;
  const long remaining_ms = std::max<long>(
      1, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - now).count());

  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy_, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, request_.url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed by finish_exchange
  set(CURLOPT_TIMEOUT_MS, remaining_ms);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (settings_.ca.file) set(CURLOPT_CAINFO, settings_.ca.file->c_str());
  if (settings_.ca.dir) set(CURLOPT_CAPATH, settings_.ca.dir->c_str());
  if (request_.scope != nullptr) {
    set(CURLOPT_SHARE, request_.scope);
    set(CURLOPT_MAXAGE_CONN, kScopeMaxIdleSeconds);
  } else {
    set(CURLOPT_MAXAGE_CONN, kMaxIdleConnectionSeconds);
  }
  if (request_.fresh_connection || next_on_fresh_connection_) set(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's CONNECT answer is not the answer
  set(CURLOPT_ERRORBUFFER, error_buffer_);
  set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  set(CURLOPT_WRITEDATA, this);
  set(CURLOPT_PREREQFUNCTION, &Transfer::on_sending);
  set(CURLOPT_PREREQDATA, this);
  set(CURLOPT_OPENSOCKETFUNCTION, &Transfer::on_opening_socket);
  set(CURLOPT_OPENSOCKETDATA, this);
  // The connection keeps these past this transfer: the ledger outlives it.
  set(CURLOPT_CLOSESOCKETFUNCTION, &Transfer::on_closing_socket);
  set(CURLOPT_CLOSESOCKETDATA, &ledger_);
  set(CURLOPT_HTTPHEADER, header_list_);

  if (request_.method == Method::kGet) {
    set(CURLOPT_HTTPGET, 1L);
  } else if (request_.method == Method::kHead) {
    set(CURLOPT_NOBODY, 1L);
  } else {
    // A non-null pointer even for an empty body: a null one would make
    // libcurl read the body from a callback.
    static const char kNoBytes[1] = {};
    const char* bytes =
        request_.body.empty() ? kNoBytes : reinterpret_cast<const char*>(request_.body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    set(CURLOPT_POSTFIELDS, bytes);
    set(CURLOPT_CUSTOMREQUEST, request_.method.text().c_str());
  }
  return ok;
}

// libcurl's callbacks are C: nothing may be thrown through them. Whatever a
// callback cannot do ends the exchange (a count other than the one given).
std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  try {
    return transfer->take_head_line(std::string_view(data, size * count));
  } catch (...) {
    transfer->cut_ = Cut::kOutOfMemory;
    return 0;
  }
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  try {
    return transfer->take_body(data, size * count);
  } catch (...) {
    transfer->cut_ = Cut::kOutOfMemory;
    return 0;
  }
}

std::size_t Transfer::take_head_line(std::string_view line) {
  answer_started_ = true;
  // A blank line ends a head; an interim (1xx) head is followed by another.
  if (head_complete_ || (line != "\r\n" && line != "\n")) return line.size();
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 200) return line.size();
  head_complete_ = true;
  status_ = status;
  if (socket_ >= 0 && is_http1()) ledger_.carries_http1(socket_);
  if (is_error_status(status) || !is_valid_status(status)) {
    // The answer is decided; its body is not needed. Ending here drops the
    // connection rather than waiting for a body that may stall.
    cut_ = Cut::kErrorStatus;
    return 0;
  }
  return check_announced_length() ? line.size() : 0;
}

// At the end of a success head: refuses an announced length over the limit
// before any of the body is waited for, and reserves what is announced.
bool Transfer::check_announced_length() {
  if (request_.method == Method::kHead || status_ == 204 || status_ == 304) return true;
  curl_off_t announced = -1;
  if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK ||
      announced < 0) {
    return true;  // unknown length: the buffer grows as the body arrives
  }
  if (static_cast<std::uint64_t>(announced) > settings_.answer_size_limit) {
    cut_ = Cut::kTooLarge;
    return false;
  }
  announced_ = static_cast<std::size_t>(announced);
  // A large block is only address space until the body is written into
  // it (see zq_opaque_types::mapped_block), so an announced length that is
  // not met costs what arrived. When even the address space cannot be had,
  // the buffer grows with what arrives instead.
  try {
    received_.reserve(*announced_);
  } catch (const std::bad_alloc&) {
  }
  return true;
}

std::size_t Transfer::take_body(const char* data, std::size_t length) {
  const std::size_t held = received_.size();
  if (length > settings_.answer_size_limit - held) {
    cut_ = Cut::kTooLarge;
    return 0;
  }
  const std::size_t needed = held + length;
  if (needed > received_.capacity()) {
    // Doubling keeps the copies linear; an announced length that is being
    // met caps the growth, so such a body ends in a buffer of its size.
    std::size_t grown = std::max(needed, 2 * received_.capacity());
    if (announced_ && needed <= *announced_) grown = std::min(grown, *announced_);
    received_.reserve(std::min(grown, settings_.answer_size_limit));
  }
  received_.resize(needed);
  std::memcpy(received_.data() + held, data, length);
  // libcurl reads no further than the announced length: more of the
  // answer already at hand means it is longer than announced.
  if (announced_ && needed == *announced_ && is_http1() && more_answer_at_hand()) {
    cut_ = Cut::kLongerThanAnnounced;
    return 0;
  }
  return length;
}

bool Transfer::is_http1() const {
  long version = 0;
  curl_easy_getinfo(easy_, CURLINFO_HTTP_VERSION, &version);
  return version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1;
}

SSL* Transfer::tls() const {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL) {
    return nullptr;
  }
  return static_cast<SSL*>(info->internals);
}

bool Transfer::more_answer_at_hand() const {
  if (SSL* ssl = tls()) return SSL_pending(ssl) > 0;
  return socket_ >= 0 && peek_socket(socket_) == SocketInput::kBytes;
}

bool Transfer::anything_waits() const {
  if (SSL* ssl = tls(); ssl != nullptr && SSL_has_pending(ssl) == 1) return true;
  return peek_socket(socket_) != SocketInput::kNothing;
}

// Between two HTTP/1 exchanges nothing may arrive on a connection: a byte
// there is the rest of an answer, an answer sent again, or the connection's
// end, and the next request's answer would be read behind it. A pooled
// connection whose socket is not known cannot be checked, and is not used.
bool Transfer::take_connection(std::string_view local_ip, long local_port,
                               std::string_view remote_ip, long remote_port) {
  const std::optional<ConnectionEnds> ends =
      connection_ends(local_ip, local_port, remote_ip, remote_port);
  socket_ = ends ? ledger_.socket_with_ends(*ends) : -1;
  if (first_send_reused_) {
    if (socket_ < 0) return false;
    if (ledger_.follows(socket_) && (!ledger_.may_carry(socket_) || anything_waits())) {
      ledger_.retire(socket_);
      return false;
    }
  }
  if (socket_ >= 0) exchange_number_ = ledger_.begin_exchange(socket_);
  return true;
}

// libcurl calls this each time it is about to send the exchange's request
// on a connection. On the first, a pooled connection that does not fit (see
// take_connection) is refused before anything is sent. A second call
// is its silent resend after a reused connection died without an answer, or
// after the server refused the HTTP/2 stream: the service may have taken the
// request already in the first case, so it is refused, and the caller is
// told which case it was.
int Transfer::on_sending(void* self, char* remote_ip, char* local_ip, int remote_port,
                         int local_port) {
  auto* transfer = static_cast<Transfer*>(self);
  if (++transfer->sends_ == 1) {
    long connects = 0;
    curl_easy_getinfo(transfer->easy_, CURLINFO_NUM_CONNECTS, &connects);
    transfer->first_send_reused_ = connects == 0;
    bool fits = false;
    try {
      fits = transfer->take_connection(local_ip != nullptr ? local_ip : "", local_port,
                                       remote_ip != nullptr ? remote_ip : "", remote_port);
    } catch (...) {  // no memory to look: a new connection does without it
      fits = !transfer->first_send_reused_;
    }
    if (fits) return CURL_PREREQFUNC_OK;
    // Nothing is sent on it, and it is closed rather than pooled again.
    transfer->cut_ = Cut::kPooledConnectionUnfit;
    curl_easy_setopt(transfer->easy_, CURLOPT_FORBID_REUSE, 1L);
    return CURL_PREREQFUNC_ABORT;
  }
  transfer->refuse_resend();
  return CURL_PREREQFUNC_ABORT;
}

// libcurl calls this for every socket it opens. Once the request has gone
// out, a new socket can only be for libcurl's own resend: refusing it here
// ends the exchange before a connection (and a TLS handshake) is made for
// a request that would be refused anyway, and before a connection that
// cannot be made holds the exchange until its time limit.
curl_socket_t Transfer::on_opening_socket(void* self, curlsocktype, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(self);
  if (transfer->sends_ > 0) {
    transfer->refuse_resend();
    return CURL_SOCKET_BAD;
  }
  const int opened = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (opened < 0) return CURL_SOCKET_BAD;
  try {
    transfer->ledger_.opened(opened);
  } catch (...) {  // no memory to follow it: the connection is not made
    close(opened);
    return CURL_SOCKET_BAD;
  }
  return opened;
}

// libcurl calls this for every socket opened through on_opening_socket, when
// it closes the connection (also long after the transfer that opened it).
int Transfer::on_closing_socket(void* ledger, curl_socket_t socket) {
  static_cast<ConnectionLedger*>(ledger)->closed(socket);
  return close(socket);
}

void Transfer::refuse_resend() noexcept {
  if (cut_ == Cut::kResendRefused) return;
  cut_ = Cut::kResendRefused;
  // Why the first attempt failed, when libcurl recorded it.
  std::memcpy(resend_reason_, error_buffer_, sizeof(resend_reason_));
  resend_reason_[sizeof(resend_reason_) - 1] = '\0';
}

bool Transfer::finish_exchange(CURLcode code) {
  if (cut_ == Cut::kPooledConnectionUnfit) {
    // Nothing was sent: the same exchange goes out on a new connection.
    curl_easy_cleanup(std::exchange(easy_, nullptr));
    next_on_fresh_connection_ = true;
    return true;
  }
  bool head_complete = head_complete_;
  long status = status_;
  if (!head_complete && code == CURLE_OK) {
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    head_complete = true;
  }
  std::optional<std::string> location;
  if (char* target = nullptr;
      head_complete && curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &target) == CURLE_OK &&
      target != nullptr) {
    location.emplace(target);
  }
  std::optional<ClientError> failure;
  zq_http_fetcher::ResendHint hint = zq_http_fetcher::ResendHint::kNone;
  bool no_answer = false;
  if (cut_ == Cut::kTooLarge) {
    failure = cut_error("is larger than the limit of " +
                        std::to_string(settings_.answer_size_limit) + " bytes");
  } else if (cut_ == Cut::kOutOfMemory) {
    failure = cut_error("could not be held: out of memory");
  } else if (cut_ == Cut::kLongerThanAnnounced) {
    failure = cut_error("is longer than its announced length of " +
                        std::to_string(announced_.value_or(0)) + " bytes");
  } else if (!head_complete) {
    hint = resend_hint(code);
    no_answer = code == CURLE_OPERATION_TIMEDOUT && !answer_started_;
    failure = exchange_error(code, hint, no_answer);
  }
  std::optional<AnsweredOn> answered_on;
  if (!failure && code == CURLE_OK && socket_ >= 0 && is_http1()) {
    answered_on = AnsweredOn{.socket = socket_, .exchange = exchange_number_};
  }
  curl_easy_cleanup(std::exchange(easy_, nullptr));

  if (failure) {
    if (no_answer && request_.on_no_answer) request_.on_no_answer();
    deliver(std::unexpected(Error(Error::Transport{std::move(*failure), hint, no_answer})));
    return false;
  }
  if (!is_valid_status(status)) {
    deliver(std::unexpected(Error(Error::InvalidHttpStatus{})));
    return false;
  }
  if (is_error_status(status)) {
    deliver(
        std::unexpected(Error(Error::UnexpectedHttpStatus{static_cast<std::uint16_t>(status)})));
    return false;
  }
  RedirectDecision decision =
      decide_redirect(request_.url, status, location, request_.method, redirects_followed_);
  if (auto* follow = std::get_if<FollowRedirect>(&decision)) {
    request_.url = std::move(follow->url);
    request_.method = std::move(follow->method);
    if (!follow->keep_body) request_.body.clear();
    ++redirects_followed_;
    return true;
  }
  if (auto* refuse = std::get_if<RefuseRedirect>(&decision)) {
    deliver(std::unexpected(Error(Error::Transport{std::move(refuse->error)})));
    return false;
  }
  if (code != CURLE_OK) {
    deliver(std::unexpected(Error(Error::Transport{cut_error(cut_short_text(code))})));
    return false;
  }
  deliver(std::move(received_), answered_on);
  return false;
}

// "was cut short: 100 of its announced 100000 bytes arrived (<libcurl's
// account>)".
std::string Transfer::cut_short_text(CURLcode code) const {
  std::string text = "was cut short: " + std::to_string(received_.size());
  if (announced_) text += " of its announced " + std::to_string(*announced_);
  text += " bytes arrived (";
  text += error_buffer_[0] != '\0' ? std::string_view(error_buffer_) : curl_easy_strerror(code);
  text += ")";
  return text;
}

// Whether the exchange that failed before its head was complete may be
// sent again as a new request. libcurl resends on a fresh connection only
// after the server refused the stream; on a pooled one, also when the
// connection died before any byte of an answer.
zq_http_fetcher::ResendHint Transfer::resend_hint(CURLcode code) const {
  using zq_http_fetcher::ResendHint;
  if (cut_ == Cut::kResendRefused) {
    return first_send_reused_ ? ResendHint::kReusedConnectionDied : ResendHint::kStreamRefused;
  }
  if (sends_ == 1 && first_send_reused_ && !answer_started_ && is_connection_failure(code)) {
    return ResendHint::kReusedConnectionDied;
  }
  return ResendHint::kNone;
}

ClientError Transfer::exchange_error(CURLcode code, zq_http_fetcher::ResendHint hint,
                                     bool no_answer) const {
  std::string message = "error sending request for url (" + request_.url + "): ";
  if (no_answer) {
    message += "the service did not answer within the time limit of " +
               time_limit_text(settings_.total_time_limit);
  } else if (hint == zq_http_fetcher::ResendHint::kStreamRefused) {
    message += kStreamRefusedText;
  } else if (cut_ == Cut::kResendRefused) {
    message += resend_reason_[0] != '\0' ? std::string_view(resend_reason_) : kNoAnswerText;
  } else {
    message +=
        error_buffer_[0] != '\0' ? std::string_view(error_buffer_) : curl_easy_strerror(code);
  }
  return ClientError(ClientError::Kind::Request, std::move(message), request_.url);
}

// "answer from url (<url>) <what>".
ClientError Transfer::cut_error(std::string_view what) const {
  std::string message = "answer from url (" + request_.url + ") ";
  message += what;
  return ClientError(ClientError::Kind::Request, std::move(message), request_.url);
}

void Transfer::deliver(zq_http_fetcher::FetchResult result, std::optional<AnsweredOn> answered_on) {
  // The exchange is over: what it held goes before anyone sees the result.
  request_.hold.reset();
  completer_.complete(Delivery{std::move(result), answered_on});
}

void Transfer::abandon() noexcept {
  try {
    deliver(
        std::unexpected(Error(Error::Internal{std::string(zq_http_fetcher::kSendTaskLostText)})));
  } catch (...) {
    // Not even the error fits in memory: dropping the completer unfulfilled
    // ends the awaiting body with a broken invariant.
    request_.hold.reset();
    Completer dropped = std::move(completer_);
  }
}

}  // namespace zq_client_fetcher
