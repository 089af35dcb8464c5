#pragma once

#include <string>

#include "foundation/opaque/secret_bytes.h"

namespace zq_url {

// The parser's strings. A URL may carry a secret (an otpauth URL holds its
// one-time-password seed in the query), so every buffer the parser makes is
// wiped when it grows or is released.
using Text =
    std::basic_string<char, std::char_traits<char>, zq_opaque_types::WipingAllocator<char>>;

}  // namespace zq_url
