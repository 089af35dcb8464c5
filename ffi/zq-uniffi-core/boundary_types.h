#pragma once

// The records of the exported C interface under the library's own names.

#include "ffi/zq-uniffi-core/zq_uniffi_core.h"
#include "foundation/async/scheduler.h"

namespace zq_uniffi_core {

using ByteBuffer = ::ZqByteBuffer;
using HostBytes = ::ZqHostBytes;
using CallStatus = ::ZqCallStatus;
using FutureHandle = ::ZqFutureHandle;
using ContinuationCallback = ::ZqContinuationCallback;

static_assert(sizeof(ByteBuffer) == 16 && sizeof(HostBytes) == 16,
              "the records have the sizes hosts were built with");
static_assert(ZQ_UNIFFI_CORE_POLL_READY == zq_async::kPollReady &&
                  ZQ_UNIFFI_CORE_POLL_MAYBE_READY == zq_async::kPollMaybeReady,
              "the header's poll codes are the futures' own");

}  // namespace zq_uniffi_core
