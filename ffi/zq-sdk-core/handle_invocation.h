#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "ffi/zq-sdk-core/client.h"
#include "ffi/zq-sdk-core/error.h"
#include "ffi/zq-sdk-core/invocations.h"
#include "ffi/zq-sdk-core/result_text.h"
#include "foundation/async/task.h"

namespace zq_sdk_core::invocations {

// The message with which an unauthenticated invocation ends.
inline constexpr std::string_view kSecretReferenceValidationNotImplemented =
    "not implemented: secret reference validation is not yet available";

// Runs one operation on a signed-in client: the result text (JSON, or empty
// for a delete), or the SDK error. Holds `client` until it ends.
zq_async::Task<std::expected<ResultText, Error>> handle_authenticated_invocation(
    std::shared_ptr<client::Client> client, AuthenticatedInvocation invocation);

// Operations that need no client are not available: the task ends by throwing
// zq_unreachable::InternalError with kSecretReferenceValidationNotImplemented,
// without looking at the invocation.
zq_async::Task<std::expected<ResultText, Error>> handle_unauthenticated_invocation(
    UnauthenticatedInvocation invocation);

}  // namespace zq_sdk_core::invocations
