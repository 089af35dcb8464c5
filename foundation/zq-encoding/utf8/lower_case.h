#pragma once

#include <string_view>

#include "foundation/opaque/opaque_string.h"

namespace zq_utf8 {

// `text` under the Unicode default full lower-case mapping (root locale,
// final sigma included), through ICU. `text` must be UTF-8. The result may
// be a copy of decrypted text (a title compared ignoring case), so it is
// held in a wiping string.
zq_opaque_types::OpaqueString lower_case(std::string_view text);

}  // namespace zq_utf8
