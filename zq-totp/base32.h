#pragma once

#include <expected>
#include <string_view>

#include "foundation/opaque/secret_bytes.h"
#include "zq-totp/error.h"

namespace zq_totp::base32 {

// Decodes a one-time-password secret as people write it: Unicode white space
// around it, tabs, blanks and "-" anywhere, trailing "=" padding and lower
// case are all accepted; the rest must be RFC 4648 base32 symbols
// ("A"-"Z", "2"-"7"), else SecretNotBase32 (an "=" inside the text fails too).
// Bits left over after the last whole byte are dropped unchecked. A text with
// no symbols gives no bytes; the caller decides whether that is an error.
std::expected<zq_opaque_types::SecretBytes, Error> decode(std::string_view text);

}  // namespace zq_totp::base32
