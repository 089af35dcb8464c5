#pragma once

#include <expected>
#include <string_view>

#include "ffi/zq-sdk-core/invocations.h"
#include "foundation/json/error.h"

namespace zq_sdk_core {

// The document a host hands to invoke: {"invocation": ...} or [...].
struct InvokeParameters {
  invocations::Invocation invocation;
  bool operator==(const InvokeParameters&) const = default;
};

// Reads an invoke document. A failure is the JSON reader's error, whose
// to_string() (message and position) is what the host reads. Anything wrong
// inside "invocation" other than malformed JSON gives the one message
// "data did not match any variant of untagged enum Invocation".
std::expected<InvokeParameters, zq_json::Error> read_invoke_parameters(std::string_view text);

}  // namespace zq_sdk_core
