#pragma once

#include <utility>

#include "foundation/opaque/secret_bytes.h"

namespace zq_url {

// The parser's strings. A URL may carry a secret (an otpauth URL holds its
// one-time-password seed in the query), so every buffer the parser makes is
// wiped when it grows or is released.
using Text = zq_opaque_types::WipingString;

// The name-value pairs of form data, in a buffer that is wiped as well: a
// short text lives inside its pair.
using FormPairs = zq_opaque_types::WipingVector<std::pair<Text, Text>>;

}  // namespace zq_url
