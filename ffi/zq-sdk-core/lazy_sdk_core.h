#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ffi/zq-sdk-core/sdk_core.h"

namespace zq_sdk_core {

// Message of a builder failure that carried no message of its own.
inline constexpr std::string_view kSdkCoreNotCreated = "Failed to create the SDK core";
// Message for every use after the build failed.
inline constexpr std::string_view kSdkCoreFailedBefore =
    "the SDK core could not be initialized: its initialization failed before";

// Builds an SdkCore. A failure throws zq_unreachable::InternalError whose
// message names what could not be created.
using SdkCoreBuilder = std::function<std::unique_ptr<SdkCore>()>;

// Looks at the process before the core is built: the reason the library
// must not run in it (a refusal the host reads as an error), or nothing.
using ProcessCheck = std::function<std::optional<std::string>()>;

// An SdkCore built at most once, by the first call of get(); concurrent
// first callers wait for the one that builds it. The process check runs
// first, once: a refusal builds nothing (no thread starts). A failed build
// is never tried again. The core lives as long as this object; the
// process-wide one is never destroyed.
class LazySdkCore {
 public:
  explicit LazySdkCore(SdkCoreBuilder builder, ProcessCheck check = nullptr)
      : builder_(std::move(builder)), check_(std::move(check)) {}
  LazySdkCore(const LazySdkCore&) = delete;
  LazySdkCore& operator=(const LazySdkCore&) = delete;

  // The core, built now if needed; or the check's refusal, on this call and
  // every later one. Throws zq_unreachable::InternalError: with the
  // builder's message when this call's build fails (kSdkCoreNotCreated if
  // the builder threw something else), with kSdkCoreFailedBefore on every
  // call after that.
  std::expected<std::reference_wrapper<SdkCore>, std::string> get();

 private:
  std::atomic<SdkCore*> ready_{nullptr};
  std::mutex build_mutex_;
  bool failed_ = false;                 // guarded by build_mutex_
  std::optional<std::string> refusal_;  // guarded by build_mutex_
  std::unique_ptr<SdkCore> core_;       // guarded by build_mutex_
  SdkCoreBuilder builder_;              // guarded by build_mutex_
  ProcessCheck check_;                  // guarded by build_mutex_
};

// The process's core: the HTTP fetcher (its I/O thread starts now, each
// request limited to 30 seconds), then the SdkCore.
std::unique_ptr<SdkCore> build_sdk_core();

}  // namespace zq_sdk_core
