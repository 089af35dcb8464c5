#pragma once

#include <utility>
#include <vector>

#include "foundation/opaque/opaque_string.h"

namespace zq_url {

// The parser's strings. A URL may carry a secret (an otpauth URL holds its
// one-time-password seed in the query), so every buffer the parser makes is
// wiped when it grows or is released.
using Text = zq_opaque_types::OpaqueString;

// The name-value pairs of form data.
using FormPairs = std::vector<std::pair<Text, Text>>;

}  // namespace zq_url
