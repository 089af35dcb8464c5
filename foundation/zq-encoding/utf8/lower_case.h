#pragma once

#include <string>
#include <string_view>

namespace zq_utf8 {

// `text` under the Unicode default full lower-case mapping (root locale,
// final sigma included), through ICU. `text` must be UTF-8.
std::string lower_case(std::string_view text);

}  // namespace zq_utf8
