#include "zq-q4-client/session_lock.h"

#include <utility>

namespace zq_q4_client::session_refresher {
namespace {

// Sends through the inner fetcher, giving each request the lock's current
// hold as well as the caller's.
class HoldingFetcher final : public zq_http_fetcher::HttpFetcher {
 public:
  HoldingFetcher(std::shared_ptr<zq_http_fetcher::HttpFetcher> inner,
                 std::shared_ptr<const SessionLock> lock)
      : inner_(std::move(inner)), lock_(std::move(lock)) {}

  zq_async::Task<zq_http_fetcher::FetchResult> request(
      std::string_view url, zq_http_fetcher::Method method, zq_http_fetcher::Headers headers,
      zq_http_fetcher::Bytes body, zq_http_fetcher::RequestOptions options) override {
    zq_http_fetcher::InFlightHold lock_hold = lock_->current_hold();
    if (options.hold && lock_hold) {
      lock_hold =
          std::make_shared<std::pair<zq_http_fetcher::InFlightHold, zq_http_fetcher::InFlightHold>>(
              std::move(options.hold), std::move(lock_hold));
    } else if (options.hold) {
      lock_hold = std::move(options.hold);
    }
    options.hold = std::move(lock_hold);
    return inner_->request(url, std::move(method), std::move(headers), std::move(body),
                           std::move(options));
  }

 private:
  std::shared_ptr<zq_http_fetcher::HttpFetcher> inner_;
  std::shared_ptr<const SessionLock> lock_;
};

}  // namespace

zq_async::Task<std::shared_ptr<const SessionLock::Hold>> SessionLock::acquire() {
  zq_async::AsyncMutexGuard guard = co_await mutex_.lock();
  auto hold = std::make_shared<const Hold>(shared_from_this(), std::move(guard));
  {
    std::lock_guard lock(current_mutex_);
    current_ = hold;
  }
  co_return hold;
}

std::shared_ptr<zq_http_fetcher::HttpFetcher> SessionLock::hold_in_flight(
    std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher) {
  return std::make_shared<HoldingFetcher>(std::move(fetcher), shared_from_this());
}

std::shared_ptr<const SessionLock::Hold> SessionLock::current_hold() const {
  std::lock_guard lock(current_mutex_);
  return current_.lock();
}

}  // namespace zq_q4_client::session_refresher
