#pragma once

// A stand-in for the signed-in service client: answers each route request
// from a table of plaintext answers (or errors) by path, records every
// request, and can hold the requests to one path until the test lets them
// go.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/async/one_shot_event.h"
#include "zq-q4-client/authenticated_client.h"

namespace zq_decrypted_item_api::testing {

// One request as the route sent it; the body is the plaintext.
struct SentRequest {
  std::string method;
  std::string path;   // "api/v3/vault/..."
  std::string query;  // "attrs=combined-access" or empty
  std::string body;

  // "GET api/v1/vaults", for comparing sequences of requests.
  std::string line() const { return method + " " + path; }
};

using Reply = std::variant<std::string, zq_q4_client::Error>;

inline zq_q4_client::Error http_status(std::uint16_t status) {
  return zq_q4_client::Error::http(zq_http_fetcher::Error::UnexpectedHttpStatus{status});
}

// A reply made when the request arrives.
using ReplyFn = std::function<Reply()>;

class ServiceState {
 public:
  // Every later request to `path` gets `reply`.
  void answer(const std::string& path, Reply reply) {
    answer_with(path, [reply = std::move(reply)] { return reply; });
  }
  // Every later request to `path` gets what `make` gives then (called
  // without the state's lock held).
  void answer_with(const std::string& path, ReplyFn make) {
    std::lock_guard lock(mutex_);
    replies_.insert_or_assign(path, std::move(make));
  }

  // The next request to `path` waits until the completer is completed
  // (the request then goes on and gets its answer).
  zq_async::OneShotCompleter<bool> hold(const std::string& path) {
    auto [event, completer] = zq_async::make_one_shot<bool>();
    std::lock_guard lock(mutex_);
    held_.insert_or_assign(path, std::move(event));
    return std::move(completer);
  }

  std::vector<SentRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> lines;
    for (const auto& request : requests()) lines.push_back(request.line());
    return lines;
  }
  // Bodies of the requests to `path`, in order.
  std::vector<std::string> bodies(const std::string& path) const {
    std::vector<std::string> bodies;
    for (const auto& request : requests()) {
      if (request.path == path) bodies.push_back(request.body);
    }
    return bodies;
  }
  void clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

  // Records the request; gives the event to wait for, if the path is held.
  std::optional<zq_async::OneShotEvent<bool>> record(SentRequest request) {
    std::lock_guard lock(mutex_);
    std::optional<zq_async::OneShotEvent<bool>> held;
    if (auto found = held_.find(request.path); found != held_.end()) {
      held.emplace(std::move(found->second));
      held_.erase(found);
    }
    requests_.push_back(std::move(request));
    return held;
  }

  Reply reply_for(const std::string& path) const {
    ReplyFn make;
    {
      std::lock_guard lock(mutex_);
      auto found = replies_.find(path);
      if (found == replies_.end()) return http_status(404);
      make = found->second;
    }
    return make();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ReplyFn> replies_;
  std::map<std::string, zq_async::OneShotEvent<bool>> held_;
  std::vector<SentRequest> requests_;
};

class FakeService final : public zq_q4_client::AuthenticatedClient {
 public:
  explicit FakeService(std::shared_ptr<ServiceState> state) : state_(std::move(state)) {}

  zq_async::Task<std::expected<void, zq_q4_client::Error>> send(
      zq_q4_client::RouteRequest request, zq_q4_client::AnswerReader read_answer) const override {
    SentRequest sent;
    sent.method = request.method.text();
    sent.body.assign(request.body.begin(), request.body.end());
    for (std::string_view segment : request.segments) {
      if (!sent.path.empty()) sent.path += '/';
      sent.path += segment;
    }
    for (const auto& [name, value] : request.query) {
      if (!sent.query.empty()) sent.query += '&';
      sent.query += name + "=" + value;
    }
    const std::string path = sent.path;
    std::optional<zq_async::OneShotEvent<bool>> held = state_->record(std::move(sent));
    if (held) {
      zq_async::OneShotEvent<bool>& event = *held;
      co_await event;
    }
    Reply reply = state_->reply_for(path);
    if (auto* error = std::get_if<zq_q4_client::Error>(&reply)) co_return std::unexpected(*error);
    const std::string& answer = std::get<std::string>(reply);
    zq_q4_client::Bytes bytes(answer.begin(), answer.end());
    auto read = read_answer(bytes);
    if (!read) co_return std::unexpected(zq_q4_client::Error::deserialization(read.error()));
    co_return std::expected<void, zq_q4_client::Error>{};
  }

  // No request of the fake goes unanswered: the lock is simply taken.
  zq_async::Task<std::expected<zq_async::AsyncMutexGuard, zq_q4_client::Error>> take_turn(
      zq_async::AsyncMutex& mutex) const override {
    co_return co_await mutex.lock();
  }

 private:
  std::shared_ptr<ServiceState> state_;
};

}  // namespace zq_decrypted_item_api::testing
