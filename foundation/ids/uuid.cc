/*
 * Makes the random text of a new identifier, giving up before any encoding when the random source
 * fails.
 */
#include "foundation/ids/uuid.h"

#include <array>
#include <cstdint>

#include "foundation/random/random.h"
#include "foundation/zq-encoding/encoding.h"

namespace zq_uuid {

std::optional<std::string> short_uuid() {
  std::array<std::uint8_t, 16> bytes;
  if (!zq_random::random_fill(bytes)) return std::nullopt;
  std::string text = zq_encoding::base32<std::string>(bytes);
  // Only A-Z change; digits pass through.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace zq_uuid
