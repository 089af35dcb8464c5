#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "http-fetcher/http_fetcher.h"

namespace zq_q4_client::testing {

// A request as the fetcher received it.
struct SentRequest {
  std::string url;
  std::string method;
  zq_http_fetcher::Headers headers;
  std::vector<std::uint8_t> body;
  bool fresh_connection = false;

  // The value of the header named exactly `name`, if any.
  const zq_http_fetcher::HeaderText* header(std::string_view name) const {
    auto found = headers.find(name);
    return found == headers.end() ? nullptr : &found->second;
  }
};

using FetchResult = std::expected<std::vector<std::uint8_t>, zq_http_fetcher::Error>;
using ScriptedAnswer = std::function<FetchResult(const SentRequest&)>;

// A test's answer as the fetcher hands it back.
inline zq_http_fetcher::FetchResult fetched(FetchResult result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return zq_http_fetcher::Bytes(result->begin(), result->end());
}

// Records every request and answers with the scripted answers in order (an
// empty body with success when none is left). Keeps no in-flight hold: its
// exchanges end before its task does.
class FakeFetcher final : public zq_http_fetcher::HttpFetcher {
 public:
  void answer(ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  void answer_body(std::vector<std::uint8_t> body) {
    answer([body](const SentRequest&) { return FetchResult(body); });
  }
  void answer_error(zq_http_fetcher::Error error) {
    answer([error](const SentRequest&) { return FetchResult(std::unexpected(error)); });
  }

  std::vector<SentRequest> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  zq_async::Task<zq_http_fetcher::FetchResult> request(
      std::string_view url, zq_http_fetcher::Method method, zq_http_fetcher::Headers headers,
      zq_http_fetcher::Bytes body, zq_http_fetcher::RequestOptions options) override {
    SentRequest request{std::string(url), method.text(), std::move(headers),
                        std::vector<std::uint8_t>(body.begin(), body.end()),
                        options.fresh_connection};
    ScriptedAnswer answer;
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(request);
      if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
      }
    }
    co_return fetched(answer ? answer(request) : FetchResult(std::vector<std::uint8_t>()));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SentRequest> sent_;
  std::deque<ScriptedAnswer> answers_;
};

}  // namespace zq_q4_client::testing
