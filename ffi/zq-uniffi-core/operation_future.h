#pragma once

#include <expected>
#include <memory>
#include <string>

#include "ffi/zq-sdk-core/result_text.h"
#include "ffi/zq-uniffi-core/boundary_types.h"
#include "ffi/zq-uniffi-core/call_failure.h"
#include "ffi/zq-uniffi-core/error.h"
#include "foundation/async/future.h"
#include "foundation/async/task.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_uniffi_core {

// What an operation future ends with: the result text, or the failed status.
using Outcome = std::expected<zq_sdk_core::ResultText, CallFailure>;
using OperationFuture = zq_async::Future<Outcome>;

// An operation body: its argument text, held in a wiping buffer from the
// moment the library takes it over, to its result text.
using AsyncOperation = zq_async::Task<std::expected<zq_sdk_core::ResultText, Error>> (*)(
    zq_opaque_types::OpaqueString);

// Takes over `argument` and wraps `operation` in a new future, unstarted.
// Nothing else happens before the first poll, which checks the text and runs
// the operation. A buffer that breaks the buffer rules, or that the library
// did not make, is left untouched and the future completes with status 2
// naming the rule. Null only when memory runs out.
std::unique_ptr<OperationFuture> start_operation(ByteBuffer argument,
                                                 AsyncOperation operation) noexcept;

}  // namespace zq_uniffi_core
