#pragma once

#include <optional>
#include <string_view>

namespace zq_log::loggable {

// The kinds of sensitive data whose redaction the environment variable
// ZQ_UNREDACT_LOGS can lift, each by its word: "json", "toml", "clipboard",
// "passkey", "io", "stderr". `Unconditional` has no word.
enum class UnredactCategory { Json, Toml, Clipboard, Passkey, Io, Stderr, Unconditional };

// The variable's name.
inline constexpr const char* kUnredactVariable = "ZQ_UNREDACT_LOGS";

// True when values of `category` are to be shown unredacted. Reads
// ZQ_UNREDACT_LOGS afresh on every call; unset or not UTF-8 counts as
// "redact everything".
bool unredact_logs_for(UnredactCategory category);

// The rule itself, for a given value of the variable (nothing when unset or
// not UTF-8): Unconditional is lifted by any value; any other category when
// the value contains its word or "all" (case-sensitive substrings), or is
// exactly "1".
bool unredact_logs_for_value(UnredactCategory category, std::optional<std::string_view> value);

}  // namespace zq_log::loggable
