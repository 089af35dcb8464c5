#include "ffi/zq-sdk-core/lazy_sdk_core.h"

#include <exception>
#include <string>

#include "foundation/unreachable/unreachable.h"

namespace zq_sdk_core {

SdkCore& LazySdkCore::get() {
  if (SdkCore* core = ready_.load(std::memory_order_acquire)) return *core;
  std::lock_guard lock(build_mutex_);
  if (core_) return *core_;
  if (failed_) throw zq_unreachable::InternalError(std::string(kSdkCoreFailedBefore));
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
  // The HTTP fetcher (one runtime with its I/O thread and one HTTP client
  // with a 30-second limit per request) joins here once it is part of the
  // build; until then no request can be sent and none is.
  return std::make_unique<SdkCore>(nullptr);
}

}  // namespace zq_sdk_core
