#pragma once

// Doubles for tests of signed-in clients: an authenticator that hands out
// sessions with known ids and keys, and a service that answers verification
// and route requests sealed under those keys, records every exchange and
// can hold requests until the test releases them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/async/future.h"
#include "foundation/async/one_shot_event.h"
#include "zq-crypto/session_key.h"
#include "zq-q4-client/session_refresher.h"
#include "zq-q4-client/tests/fake_fetcher.h"
#include "zq-q4-client/tests/session_test_util.h"

namespace zq_q4_client::testing {

inline constexpr std::string_view kAccountKey = "ABC123";
inline constexpr std::string_view kBaseUrl = "https://svc.example/";
inline constexpr std::string_view kClientDescriptor = "Kestrelle SDK/0.1";
inline constexpr std::string_view kUser = "USERAAAAAAAAAAAAAAAAAAAAAA";

// Sessions the fake authenticator hands out in turn, with the client verify
// hash and the service's verify hash for the account key "ABC123", both
// computed once with Python's hashlib:
//   client = b64url(sha256(sha256(account key) + sha256(session id)))
//   server = b64url(sha256(sha256(session id) + sha256(client)))
struct KnownSession {
  std::string_view id;
  std::string_view client_hash;
  std::string_view server_hash;
};
inline constexpr KnownSession kKnownSessions[] = {
    {"G5QXDZ4NXBGPZHJL4IA5BYBDDE", "DyJEzgoPD4n_UdvttI9pSicP6hmSZz96j7jGhczHvtE",
     "8k2n-bxaN3RHViExVJ4QXezqXfmT-fIn5mj5X7ZE88w"},
    {"H6RYEA5OYCHQAIKM5JB6CZCEEF", "t4IOe2vc3lo6q2MqZFm9CNhXcQCD76Xm0psPEWt7DVM",
     "0Gm7D3dDxK3yKxf0y8AAjViCZxvD8dhgUf6cZb3zt4M"},
    {"J7SZFB6PZDIRBJLN6KC7DADFFG", "Z4PIiuT0ueeVeXRFX8uEP403ysEATKTUBW4Brl5RFxI",
     "pExmGwBV7MaucQGeSKAPVPp206ECJ4HlYHIW8dSp7l4"},
};
inline constexpr std::size_t kKnownSessionCount = std::size(kKnownSessions);

inline zq_crypto::session_key::SessionKey known_session_key(std::size_t index) {
  auto key = zq_crypto::session_key::SessionKey::create(
      zq_crypto::session_key::SessionId(kKnownSessions[index].id),
      zq_opaque_types::SecretBytes(32, static_cast<std::uint8_t>(0x40 + index)));
  if (!key) throw std::runtime_error("test session key");
  return std::move(*key);
}

// The index of the known session with this id, if any.
inline std::optional<std::size_t> known_session_index(std::string_view id) {
  for (std::size_t i = 0; i < kKnownSessionCount; ++i) {
    if (kKnownSessions[i].id == id) return i;
  }
  return std::nullopt;
}

// What the fake authenticator did and will do; shared with the test.
struct SignIns {
  std::mutex mutex;
  int count = 0;
  // The extra headers of the unauthenticated session of each sign-in.
  std::vector<Headers> extra_headers;
  // The connection scope of that session (null: none), kept alive here.
  std::vector<std::shared_ptr<zq_http_fetcher::ConnectionScope>> scopes;
  // Failures of the next sign-ins, in order; none left: the sign-in works.
  std::deque<Error> failures;
  // Index into kKnownSessions of the next session handed out.
  std::size_t next_session = 0;
};

class FakeAuthenticator final : public session_refresher::Authenticator {
 public:
  explicit FakeAuthenticator(std::shared_ptr<SignIns> sign_ins) : sign_ins_(std::move(sign_ins)) {}

  zq_async::Task<std::expected<AuthenticatedSessionDetails, Error>> new_unverified_session(
      UnauthenticatedSession session) const override {
    std::lock_guard lock(sign_ins_->mutex);
    ++sign_ins_->count;
    sign_ins_->extra_headers.push_back(session.extra_headers());
    sign_ins_->scopes.push_back(session.connection_scope());
    if (!sign_ins_->failures.empty()) {
      Error failure = sign_ins_->failures.front();
      sign_ins_->failures.pop_front();
      co_return std::unexpected(std::move(failure));
    }
    std::size_t index = sign_ins_->next_session++ % kKnownSessionCount;
    co_return AuthenticatedSessionDetails(known_session_key(index), 1000 * (index + 1));
  }

  session_refresher::VerifyAuthParams verify_auth_params() const override {
    return {std::string(kClientDescriptor), std::string(kBaseUrl),
            zq_uuid::Uuid<zq_uuid::AccountKey>(kAccountKey)};
  }

 private:
  std::shared_ptr<SignIns> sign_ins_;
};

// One request as the service double saw it.
struct Exchange {
  SentRequest request;
  // The session the request named, as an index into kKnownSessions.
  std::optional<std::size_t> session;
  // The opened body of a POST, PUT or PATCH.
  std::string plaintext;
  // The connection scope the request named (null: the shared pool).
  const void* scope = nullptr;

  bool is_verification() const {
    return request.url == std::string(kBaseUrl) + "api/v2/auth/verify?";
  }
};

// How the service double answers one request: an HTTP error status, or a
// plaintext that it seals under the request's session key, or raw bytes.
struct Reply {
  std::optional<std::uint16_t> status;
  std::string plaintext;
  std::optional<std::string> raw;
  std::optional<zq_http_fetcher::Error> failure;  // the fetcher's error instead of an answer

  static Reply error_status(std::uint16_t code) {
    return Reply{code, "", std::nullopt, std::nullopt};
  }
  static Reply sealed(std::string text) {
    return Reply{std::nullopt, std::move(text), std::nullopt, std::nullopt};
  }
  static Reply raw_bytes(std::string bytes) {
    return Reply{std::nullopt, "", std::move(bytes), std::nullopt};
  }
  static Reply fetch_failure(zq_http_fetcher::Error error) {
    return Reply{std::nullopt, "", std::nullopt, std::move(error)};
  }
};

// The answer of a correct verification of session `index` for `user`.
inline std::string verify_answer(std::size_t index, std::string_view user = kUser) {
  return std::string(R"({"userUuid":")") + std::string(user) + R"(","serverVerifyHash":")" +
         std::string(kKnownSessions[index].server_hash) + R"("})";
}

class ServiceDouble final : public zq_http_fetcher::HttpFetcher {
 public:
  using Handler = std::function<Reply(const Exchange&)>;

  // Answers route requests (default: "{}" sealed).
  void on_route(Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.push_back(std::move(handler));
  }
  // Answers the next route requests with `replies`, in order.
  void on_routes(const std::vector<Reply>& replies) {
    for (const Reply& reply : replies) on_route([reply](const Exchange&) { return reply; });
  }
  // Answers the next verifications, in order (default: a correct one for
  // kUser).
  void on_verification(Handler handler) {
    std::lock_guard lock(mutex_);
    verifications_.push_back(std::move(handler));
  }
  // While held, every request waits until release_one() lets the oldest
  // waiting one through.
  void hold_requests(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
  }
  void release_one() {
    std::optional<Gate> gate;
    {
      std::lock_guard lock(mutex_);
      if (gates_.empty()) throw std::runtime_error("no request is waiting");
      gate.emplace(std::move(gates_.front()));
      gates_.pop_front();
    }
    --in_flight_;
    gate->hold.reset();
    gate->open.complete(0);
  }
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return gates_.size();
  }

  std::vector<Exchange> exchanges() const {
    std::lock_guard lock(mutex_);
    return exchanges_;
  }
  // The exchanges that are not verifications.
  std::vector<Exchange> route_exchanges() const {
    std::vector<Exchange> out;
    for (auto& exchange : exchanges()) {
      if (!exchange.is_verification()) out.push_back(exchange);
    }
    return out;
  }
  int max_in_flight() const { return max_in_flight_.load(); }

  // Each scope a new one.
  std::shared_ptr<zq_http_fetcher::ConnectionScope> new_connection_scope() override {
    return std::make_shared<zq_http_fetcher::ConnectionScope>();
  }

  // A held request keeps the caller's in-flight hold until the test
  // releases it, also when its task is dropped before: it is on the wire
  // until then.
  zq_async::Task<zq_http_fetcher::FetchResult> request(
      std::string_view url, zq_http_fetcher::Method method, zq_http_fetcher::Headers headers,
      zq_http_fetcher::Bytes body, zq_http_fetcher::RequestOptions options) override {
    int now = ++in_flight_;
    for (int seen = max_in_flight_.load();
         now > seen && !max_in_flight_.compare_exchange_weak(seen, now);) {
    }
    Exchange exchange{
        SentRequest{std::string(url), method.text(), std::move(headers),
                    std::vector<std::uint8_t>(body.begin(), body.end()), options.fresh_connection},
        std::nullopt, "", options.scope.get()};
    if (const auto* id = exchange.request.header("X-Tallowick-Session-Id")) {
      exchange.session = known_session_index(id->view());
    }
    if (exchange.session && !exchange.request.body.empty()) {
      auto opened = known_session_key(*exchange.session).decrypt_jwe_b_bytes(exchange.request.body);
      if (opened) exchange.plaintext = text_of(*opened);
    }
    std::optional<zq_async::OneShotEvent<int>> gate;
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      exchanges_.push_back(exchange);
      auto& queue = exchange.is_verification() ? verifications_ : routes_;
      if (!queue.empty()) {
        handler = std::move(queue.front());
        queue.pop_front();
      }
      if (hold_) {
        auto [event, completer] = zq_async::make_one_shot<int>();
        gate.emplace(std::move(event));
        gates_.push_back(Gate{std::move(completer), std::move(options.hold)});
      }
    }
    if (gate) {
      zq_async::OneShotEvent<int>& event = *gate;
      co_await event;
    }
    Reply reply = handler ? handler(exchange)
                  : exchange.is_verification()
                      ? Reply::sealed(verify_answer(exchange.session.value_or(0)))
                      : Reply::sealed("{}");
    if (!gate) --in_flight_;  // a held request left the wire when it was released
    if (reply.failure && reply.failure->is_no_answer() && options.on_no_answer) {
      options.on_no_answer();
    }
    if (reply.failure) co_return std::unexpected(std::move(*reply.failure));
    if (reply.status) {
      co_return std::unexpected(
          zq_http_fetcher::Error(zq_http_fetcher::Error::UnexpectedHttpStatus{*reply.status}));
    }
    if (reply.raw) co_return fetched(bytes_of(*reply.raw));
    if (!exchange.session) co_return zq_http_fetcher::Bytes();
    co_return fetched(sealed_answer(known_session_key(*exchange.session), reply.plaintext));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Exchange> exchanges_;
  std::deque<Handler> routes_;
  std::deque<Handler> verifications_;
  // A held request: opens its gate and leaves the wire when released.
  struct Gate {
    zq_async::OneShotCompleter<int> open;
    zq_http_fetcher::InFlightHold hold;
  };

  bool hold_ = false;
  std::deque<Gate> gates_;
  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};
};

// A wall clock that the test moves by hand.
struct ManualClock {
  std::shared_ptr<std::atomic<zq_now::TimePoint>> now =
      std::make_shared<std::atomic<zq_now::TimePoint>>(
          zq_now::TimePoint(std::chrono::hours(500000)));

  Clock clock() const {
    return [now = now] { return now->load(); };
  }
  void advance(std::chrono::nanoseconds by) { now->store(now->load() + by); }
};

// A task that the test polls by hand on its own thread, to see where it
// waits. Like a host, it polls again only once the previous poll's
// continuation was called (a wake is delivered on a library thread).
template <typename R>
class PolledTask {
 public:
  explicit PolledTask(zq_async::Task<R> task) : future_(wrap(std::move(task)), &trap) {}

  // Polls once, after waiting (at most 10 s) for the continuation of the
  // previous poll; true when the task has finished.
  bool poll() {
    wait_for_continuation();
    {
      std::lock_guard lock(mutex_);
      called_ = woken_ = ready_ = false;
    }
    future_.poll(&PolledTask::on_continuation, reinterpret_cast<std::uintptr_t>(this));
    std::lock_guard lock(mutex_);
    return ready_;
  }
  // Whether the continuation stored by the last poll was called with 1,
  // waiting (at most 10 s) for it.
  bool woken() { return wait_for_continuation(); }

  std::optional<R> result() {
    auto outer = future_.complete();
    if (!outer) return std::nullopt;
    return std::move(*outer);
  }

 private:
  static zq_async::Task<std::optional<R>> wrap(zq_async::Task<R> inner) {
    co_return co_await inner;
  }
  static std::optional<R> trap(std::exception_ptr) noexcept {
    ADD_FAILURE() << "the task threw";
    return std::nullopt;
  }
  static void on_continuation(std::uint64_t datum, std::int8_t code) {
    auto* self = reinterpret_cast<PolledTask*>(static_cast<std::uintptr_t>(datum));
    std::lock_guard lock(self->mutex_);
    self->called_ = true;
    (code == zq_async::kPollReady ? self->ready_ : self->woken_) = true;
    self->changed_.notify_all();
  }
  // True when the last poll's continuation was called with 1.
  bool wait_for_continuation() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return called_; });
    return woken_;
  }

  // Declared before the future, which may call the continuation when it is
  // destroyed.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool called_ = true;  // no poll waits for its continuation
  bool woken_ = false;
  bool ready_ = false;
  zq_async::Future<std::optional<R>> future_;
};

}  // namespace zq_q4_client::testing

#include "service-records/date_time.h"
#include "service-records/vault_item.h"
#include "tests/support/run_task.h"
#include "zq-q4-client/authenticated_client.h"

namespace zq_q4_client::testing {

inline UnauthenticatedSession session_on(std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher) {
  return UnauthenticatedSession("1|SDK|1000001|dev|||lib|1|linux|6|x86_64",
                                "Kestrelle C++ SDK/0.1 test/1", std::string(kClientDescriptor),
                                std::move(fetcher), Headers{{"ZQ-Throttling-Token", "tok"}});
}

// A signed-in client on the service double, with a hand-moved clock.
struct ClientFixture {
  std::shared_ptr<ServiceDouble> service = std::make_shared<ServiceDouble>();
  std::shared_ptr<SignIns> sign_ins = std::make_shared<SignIns>();
  ManualClock clock;

  std::expected<AuthenticatedQ4Client, Error> create() {
    auto created = zq_test_support::run_task(AuthenticatedQ4Client::create(
        std::string(kBaseUrl), std::make_unique<FakeAuthenticator>(sign_ins), session_on(service),
        default_route_headers(), clock.clock()));
    if (!created) throw std::runtime_error("client creation did not finish");
    return std::move(*created);
  }

  // A client that must be created; the test stops otherwise.
  AuthenticatedQ4Client client() {
    auto created = create();
    if (!created)
      throw std::runtime_error("client creation failed: " + created.error().to_string());
    return std::move(*created);
  }

  int sign_in_count() {
    std::lock_guard lock(sign_ins->mutex);
    return sign_ins->count;
  }
  void fail_next_sign_in(Error error) {
    std::lock_guard lock(sign_ins->mutex);
    sign_ins->failures.push_back(std::move(error));
  }
};

inline const std::string kJwe =
    R"({"cty":"b5+jwk+json","kid":"v1key","enc":"A256GCM","data":"AAAA"})";

// One item patch, created at `created_at` (Unix seconds) and updated at 1.
inline zq_q4_types::vault::item::ItemPatch sample_patch(std::int64_t created_at) {
  return zq_q4_types::vault::item::ItemPatch{
      .uuid = zq_uuid::Uuid<zq_uuid::Item>("i1"),
      .item_version = 2,
      .enc_overview = zq_crypto::jwe_b::JweB::from_json(kJwe).value(),
      .enc_details = zq_crypto::jwe_b::JweB::from_json(kJwe).value(),
      .fave_index = 0,
      .trashed = "",
      .template_uuid = zq_uuid::Uuid<zq_uuid::Template>("001"),
      .created_at = zq_q4_types::date_time::OffsetDateTime::from_unix(created_at).value(),
      .updated_at = zq_q4_types::date_time::OffsetDateTime::from_unix(1).value(),
      .encrypted_by = zq_crypto::keys::KeyId::from_cow("vk"),
      .file_references = {},
  };
}

// The text of a route's outcome: "ok" or the error's text.
template <typename T>
std::string outcome(const std::optional<std::expected<T, Error>>& result) {
  if (!result) return "did not finish";
  return *result ? "ok" : result->error().to_string();
}

}  // namespace zq_q4_client::testing
