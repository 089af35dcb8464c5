#pragma once

#include <string>
#include <string_view>

namespace zq_secret_reference {

// `text` under the Unicode default full lower-case mapping (root locale,
// final sigma included). Names from references and items are compared only
// in this form.
std::string lower_case(std::string_view text);

}  // namespace zq_secret_reference
