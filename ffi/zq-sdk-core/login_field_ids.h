#pragma once

#include <string_view>

namespace zq_sdk_core::model::item {

// Ids of the fields a Login item's username and password are shown in.
inline constexpr std::string_view kUsername = "username";
inline constexpr std::string_view kPassword = "password";

}  // namespace zq_sdk_core::model::item
