#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 helpers of the URL parser (not part of its interface).
#include "loose-url/text.h"

namespace zq_url {

// Decodes `bytes` as UTF-8 and encodes the result again, replacing each
// ill-formed subsequence by U+FFFD the way the web's UTF-8 decoder does. A
// leading byte-order mark is kept.
Text utf8_lossy(std::string_view bytes);

// The byte length of the Unicode white space (the White_Space property) that
// ends `text`, and of the white space that begins it.
std::size_t trailing_white_space(std::string_view text);
std::size_t leading_white_space(std::string_view text);

}  // namespace zq_url
