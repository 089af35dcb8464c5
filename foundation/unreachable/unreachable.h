#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zq_unreachable {

// The one exception of the library: an operation met a broken invariant and
// cannot continue. Only the exported C boundary catches it; it reaches the
// host as an unexpected error carrying what() as the bare message. Never
// use it for an ordinary failure (those are std::expected values) and never
// put a secret into its message.
class InternalError : public std::runtime_error {
 public:
  explicit InternalError(const std::string& message) : std::runtime_error(message) {}
};

// Prefix of every message raised through `unreachable`.
inline constexpr std::string_view kUnreachablePrefix = "internal error: entered unreachable code: ";

// Ends the current operation with "internal error: entered unreachable code: "
// followed by `what`.
[[noreturn]] inline void unreachable(std::string_view what) {
  throw InternalError(std::string(kUnreachablePrefix) + std::string(what));
}

}  // namespace zq_unreachable
