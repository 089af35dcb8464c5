#pragma once

#include <cstdint>
#include <span>

#include "foundation/opaque/secret_bytes.h"

namespace zq_crypto::kdf {

// HKDF-SHA256 (RFC 5869) giving 32 bytes: extract with `salt` (an empty salt
// is an HMAC key of zero length, which equals the default of 32 zero bytes),
// then expand with the one `info` text. Never fails.
zq_opaque_types::SecretBytes hkdf256(std::span<const std::uint8_t> ikm,
                                     std::span<const std::uint8_t> info,
                                     std::span<const std::uint8_t> salt);

}  // namespace zq_crypto::kdf
