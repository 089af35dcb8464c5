#pragma once

#include <expected>
#include <string>

#include "ffi/zq-sdk-core/result_text.h"
#include "ffi/zq-uniffi-core/error.h"
#include "foundation/async/task.h"
#include "foundation/opaque/opaque_string.h"

// The bodies of the three exported operations. The boundary hands each its
// argument as valid UTF-8 text (it has checked that already) in a wiping
// buffer, which the body owns until it is dropped, and maps the
// outcome for the host: a value is success, an Error is status 1, and a
// zq_unreachable::InternalError thrown from inside is status 2 with the bare
// message.
namespace zq_uniffi_core {

// The client configuration JSON -> the new client's id as decimal text.
// Runs inside the host's polls; not started before the first poll.
zq_async::Task<std::expected<zq_sdk_core::ResultText, Error>> init_client(
    zq_opaque_types::OpaqueString client_config);

// The invocation JSON -> the invocation's JSON result text.
// Runs inside the host's polls; not started before the first poll.
zq_async::Task<std::expected<zq_sdk_core::ResultText, Error>> invoke(
    zq_opaque_types::OpaqueString invocation);

// The client id text -> nothing. Runs at once on the calling thread.
std::expected<void, Error> release_client(zq_opaque_types::OpaqueString client_id);

}  // namespace zq_uniffi_core
