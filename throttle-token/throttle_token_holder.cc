/*
 * Caches one token and replaces it shortly before it runs out. Creation issues the first token;
 * after that, each request for the current one reads the clock under the mutex and either returns
 * the cached text or issues a replacement. Text and expiry change together, and only once issuing
 * has succeeded.
 */
#include "throttle-token/throttle_token_holder.h"

#include <utility>

namespace zq_throttle_token {
namespace {

struct IssuedToken {
  std::string text;
  std::chrono::sys_seconds expires_at;
};

std::expected<IssuedToken, Error> issue(const ThrottleSecret& secret, zq_now::TimePoint now) {
  auto token = generate_throttle_token_at(secret, now);
  if (!token) return std::unexpected(std::move(token.error()));
  // Repeats the floor and lifetime used for the claims, so the cached expiry equals the token's
  // own "exp".
  return IssuedToken{std::move(*token),
                     std::chrono::floor<std::chrono::seconds>(now) + kThrottleTokenLifetime};
}

}  // namespace

std::expected<std::shared_ptr<ThrottleTokenHolder>, Error> ThrottleTokenHolder::create(
    ThrottleSecret secret, Clock clock) {
  auto first = issue(secret, clock());
  if (!first) return std::unexpected(std::move(first.error()));
  return std::make_shared<ThrottleTokenHolder>(std::move(secret), std::move(clock),
                                               std::move(first->text), first->expires_at);
}

ThrottleTokenHolder::ThrottleTokenHolder(ThrottleSecret secret, Clock clock, std::string token,
                                         std::chrono::sys_seconds expires_at)
    : secret_(std::move(secret)),
      clock_(std::move(clock)),
      token_(std::move(token)),
      expires_at_(expires_at) {}

std::expected<std::string, Error> ThrottleTokenHolder::current() {
  std::lock_guard lock(mutex_);
  const zq_now::TimePoint now = clock_();
  // A token issued at 12:00:00 expires at 13:00:00 and is handed out while the clock is before
  // 12:59:00; from that moment on a call renews it.
  if (now < expires_at_ - kRenewalMargin) return token_;
  auto renewed = issue(secret_, now);
  if (!renewed) return std::unexpected(std::move(renewed.error()));
  token_ = std::move(renewed->text);
  expires_at_ = renewed->expires_at;
  return token_;
}

}  // namespace zq_throttle_token
