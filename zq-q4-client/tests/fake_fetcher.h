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

  // The value of the header named exactly `name`, if any.
  const std::string* header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? nullptr : &found->second;
  }
};

using FetchResult = std::expected<std::vector<std::uint8_t>, zq_http_fetcher::Error>;
using ScriptedAnswer = std::function<FetchResult(const SentRequest&)>;

// Records every request and answers with the scripted answers in order (an
// empty body with success when none is left).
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

  zq_async::Task<FetchResult> request(std::string_view url, zq_http_fetcher::Method method,
                                      zq_http_fetcher::Headers headers,
                                      std::vector<std::uint8_t> body) override {
    SentRequest request{std::string(url), method.text(), std::move(headers), std::move(body)};
    ScriptedAnswer answer;
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(request);
      if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
      }
    }
    co_return answer ? answer(request) : FetchResult(std::vector<std::uint8_t>());
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SentRequest> sent_;
  std::deque<ScriptedAnswer> answers_;
};

}  // namespace zq_q4_client::testing
