/*
 * Hands out one shared core, built on demand. A call that finds `ready_` set returns without
 * locking; the others take `build_mutex_` and settle on the stored core, the stored refusal, an
 * earlier failure or a first check and build, in that order.
 */
#include "ffi/zq-sdk-core/lazy_sdk_core.h"

#include <exception>
#include <string>
#include <utility>

#include "foundation/unreachable/unreachable.h"
#include "http-fetcher/client_fetcher.h"

namespace zq_sdk_core {

std::expected<std::reference_wrapper<SdkCore>, std::string> LazySdkCore::get() {
  // Pairs with the release store at the end of get(): a thread that sees the pointer also sees the
  // finished core behind it.
  if (SdkCore* core = ready_.load(std::memory_order_acquire)) return *core;
  std::lock_guard lock(build_mutex_);
  // Set when another thread finished the build while this one waited for the lock.
  if (core_) return *core_;
  if (refusal_) return std::unexpected(*refusal_);
  if (failed_) throw zq_unreachable::InternalError(std::string(kSdkCoreFailedBefore));
  if (check_) {
    refusal_ = check_();
    check_ = nullptr;
    if (refusal_) {
      builder_ = nullptr;
      return std::unexpected(*refusal_);
    }
  }
  try {
    core_ = builder_();
    if (!core_) throw zq_unreachable::InternalError(std::string(kSdkCoreNotCreated));
  } catch (const zq_unreachable::InternalError&) {
    failed_ = true;
    throw;
  } catch (...) {
    failed_ = true;
    throw zq_unreachable::InternalError(std::string(kSdkCoreNotCreated));
  }
  builder_ = nullptr;
  ready_.store(core_.get(), std::memory_order_release);
  return *core_;
}

std::unique_ptr<SdkCore> build_sdk_core() {
  // Starts the I/O thread; each request is limited to 30 seconds.
  auto fetcher = std::make_shared<zq_client_fetcher::ClientFetcher>();
  return std::make_unique<SdkCore>(std::move(fetcher));
}

}  // namespace zq_sdk_core
