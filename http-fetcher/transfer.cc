#include "http-fetcher/transfer.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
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

bool is_error_status(long status) { return status >= 400 && status <= 599; }
bool is_valid_status(long status) { return status >= 100 && status <= 999; }

// What a request whose connection closed without an answer fails with, on a
// fresh connection in libcurl's own words.
constexpr std::string_view kNoAnswerText = "Empty reply from server";

}  // namespace

Transfer::Transfer(TransferRequest request, const TransferSettings& settings, Completer completer)
    : request_(std::move(request)), settings_(settings), completer_(std::move(completer)) {
  for (const zq_http_fetcher::HeaderText& line : request_.header_lines) {
    curl_slist* extended = curl_slist_append(header_list_, line.c_str());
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

CURL* Transfer::start_exchange() {
  sends_ = 0;
  cut_ = Cut::kNone;
  resend_reason_.clear();
  head_complete_ = false;
  body_started_ = false;
  status_ = 0;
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
  set(CURLOPT_MAXAGE_CONN, kMaxIdleConnectionSeconds);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's CONNECT answer is not the answer
  set(CURLOPT_ERRORBUFFER, error_buffer_);
  set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  set(CURLOPT_WRITEDATA, this);
  set(CURLOPT_PREREQFUNCTION, &Transfer::on_sending);
  set(CURLOPT_PREREQDATA, this);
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

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  // A blank line ends a head; an interim (1xx) head is followed by another.
  if (!transfer->head_complete_ && (line == "\r\n" || line == "\n")) {
    long status = 0;
    curl_easy_getinfo(transfer->easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status < 100 || status >= 200) {
      transfer->head_complete_ = true;
      transfer->status_ = status;
      if (is_error_status(status) || !is_valid_status(status)) {
        // The answer is decided; its body is not needed. Ending here drops
        // the connection rather than waiting for a body that may stall.
        transfer->cut_ = Cut::kErrorStatus;
        return 0;
      }
    }
  }
  return length;
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const std::size_t length = size * count;
  if (!transfer->body_started_) {
    transfer->body_started_ = true;
    if (!transfer->reserve_for_body()) return 0;
  }
  if (length > transfer->settings_.answer_size_limit - transfer->received_.size()) {
    transfer->cut_ = Cut::kTooLarge;
    return 0;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  transfer->received_.insert(transfer->received_.end(), bytes, bytes + length);
  return length;
}

// Reserves the whole announced body at once, so that reading it never
// moves what has arrived; false when the announced length is over the limit.
bool Transfer::reserve_for_body() {
  curl_off_t announced = -1;
  if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK ||
      announced < 0) {
    return true;  // unknown length: the buffer grows as the body arrives
  }
  if (static_cast<std::uint64_t>(announced) > settings_.answer_size_limit) {
    cut_ = Cut::kTooLarge;
    return false;
  }
  received_.reserve(static_cast<std::size_t>(announced));
  return true;
}

// libcurl calls this each time it is about to send the exchange's request
// on a connection. A second call is its silent resend after a reused
// connection died without an answer: the service may have taken the request
// already, so it is refused.
int Transfer::on_sending(void* self, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(self);
  if (++transfer->sends_ == 1) return CURL_PREREQFUNC_OK;
  transfer->cut_ = Cut::kResendRefused;
  // Why the first attempt failed, when libcurl recorded it.
  transfer->resend_reason_ = transfer->error_buffer_;
  return CURL_PREREQFUNC_ABORT;
}

bool Transfer::finish_exchange(CURLcode code) {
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
  if (!head_complete) {
    failure = exchange_error(code);
  } else if (cut_ == Cut::kTooLarge) {
    failure = too_large_error();
  }
  curl_easy_cleanup(std::exchange(easy_, nullptr));

  if (failure) {
    deliver(std::unexpected(Error(Error::Transport{std::move(*failure)})));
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
    deliver(
        std::unexpected(Error(Error::Internal{std::string(zq_http_fetcher::kBodyUnreadableText)})));
    return false;
  }
  deliver(std::move(received_));
  return false;
}

ClientError Transfer::exchange_error(CURLcode code) const {
  std::string message = "error sending request for url (" + request_.url + "): ";
  if (cut_ == Cut::kResendRefused) {
    message += resend_reason_.empty() ? kNoAnswerText : std::string_view(resend_reason_);
  } else {
    message +=
        error_buffer_[0] != '\0' ? std::string_view(error_buffer_) : curl_easy_strerror(code);
  }
  return ClientError(ClientError::Kind::Request, std::move(message), request_.url);
}

ClientError Transfer::too_large_error() const {
  std::string message = "answer from url (" + request_.url + ") is larger than the limit of " +
                        std::to_string(settings_.answer_size_limit) + " bytes";
  return ClientError(ClientError::Kind::Request, std::move(message), request_.url);
}

void Transfer::deliver(zq_http_fetcher::FetchResult result) {
  // The exchange is over: what it held goes before anyone sees the result.
  request_.hold.reset();
  completer_.complete(std::move(result));
}

void Transfer::abandon() {
  deliver(std::unexpected(Error(Error::Internal{std::string(zq_http_fetcher::kSendTaskLostText)})));
}

}  // namespace zq_client_fetcher
