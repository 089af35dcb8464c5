#include "http-fetcher/transfer.h"

#include <algorithm>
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

}  // namespace

Transfer::Transfer(TransferRequest request, const TransferSettings& settings, Completer completer)
    : request_(std::move(request)), settings_(settings), completer_(std::move(completer)) {
  for (const std::string& line : request_.header_lines) {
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
  curl_slist_free_all(header_list_);
}

CURL* Transfer::start_exchange() {
  head_complete_ = false;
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
    }
  }
  return length;
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const std::size_t length = size * count;
  if (!transfer->discards_body()) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    transfer->received_.insert(transfer->received_.end(), bytes, bytes + length);
  }
  return length;
}

// The body of an answer that ends in an error is read (so that the
// connection can be reused) but not kept.
bool Transfer::discards_body() const {
  return head_complete_ && (is_error_status(status_) || !is_valid_status(status_));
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
  if (!head_complete) failure = exchange_error(code);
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
  message += error_buffer_[0] != '\0' ? std::string_view(error_buffer_) : curl_easy_strerror(code);
  return ClientError(ClientError::Kind::Request, std::move(message), request_.url);
}

void Transfer::deliver(zq_http_fetcher::FetchResult result) {
  completer_.complete(std::move(result));
}

void Transfer::abandon() {
  deliver(std::unexpected(Error(Error::Internal{std::string(zq_http_fetcher::kSendTaskLostText)})));
}

}  // namespace zq_client_fetcher
