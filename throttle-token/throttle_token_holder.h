#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/clock/clock.h"
#include "throttle-token/throttle_secret.h"
#include "throttle-token/throttle_token.h"

namespace zq_throttle_token {

// Keeps a client's current throttling token, so that every request can
// carry one that is still valid: the cached token is handed out until it
// has expired or will within kRenewalMargin, then a new one is made.
// Safe to use from several threads; the secret is kept (wiped on release).
class ThrottleTokenHolder {
 public:
  using Clock = std::function<zq_now::TimePoint()>;

  static constexpr std::chrono::seconds kRenewalMargin{60};

  // Makes the first token at once, so an unusable secret fails here.
  // `clock` gives the wall-clock time; tests pass their own.
  static std::expected<std::shared_ptr<ThrottleTokenHolder>, Error> create(
      ThrottleSecret secret, Clock clock = &zq_now::now);

  // The token to send now. A failure to make a new token is returned and
  // the old token is kept.
  std::expected<std::string, Error> current();

  ThrottleTokenHolder(ThrottleSecret secret, Clock clock, std::string token,
                      std::chrono::sys_seconds expires_at);
  ThrottleTokenHolder(const ThrottleTokenHolder&) = delete;
  ThrottleTokenHolder& operator=(const ThrottleTokenHolder&) = delete;

 private:
  const ThrottleSecret secret_;
  const Clock clock_;
  std::mutex mutex_;
  std::string token_;                    // guarded by mutex_
  std::chrono::sys_seconds expires_at_;  // guarded by mutex_
};

}  // namespace zq_throttle_token
