#include "ffi/zq-sdk-core/error.h"

#include <type_traits>

#include "foundation/zq-log/loggable.h"

namespace zq_sdk_core {
namespace {

static_assert(zq_log::loggable::Loggable<zq_sdk_errors::ValidationErrors>);
static_assert(zq_log::loggable::Loggable<Error>);

template <typename Payload>
void WriteWithPrefix(std::string& out, std::string_view prefix, const Payload& payload) {
  out += prefix;
  zq_log::loggable::append_loggable(out, payload);
}

}  // namespace

void Error::format(std::string& out) const {
  std::visit(
      [&out](const auto& value) {
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<V, InvalidServiceAccountToken>) {
          WriteWithPrefix(out, kInvalidServiceAccountTokenPrefix, value.error);
        } else if constexpr (std::is_same_v<V, Authentication>) {
          WriteWithPrefix(out, kAuthenticationPrefix, value.error);
        } else if constexpr (std::is_same_v<V, DecryptedItem>) {
          zq_log::loggable::append_loggable(out, value.error);
        } else if constexpr (std::is_same_v<V, ResolveSecretReference>) {
          WriteWithPrefix(out, kResolveSecretReferencePrefix, value.error);
        } else if constexpr (std::is_same_v<V, ParseSecretReference>) {
          WriteWithPrefix(out, kParseSecretReferencePrefix, value.error);
        } else if constexpr (std::is_same_v<V, InvalidUserInput>) {
          WriteWithPrefix(out, kInvalidUserInputPrefix, value.errors);
        } else {
          static_assert(std::is_same_v<V, Internal>);
          out += kInternalPrefix;
          out += value.message.text();
        }
      },
      variant_);
}

std::string Error::to_string() const {
  std::string text;
  format(text);
  return text;
}

}  // namespace zq_sdk_core
