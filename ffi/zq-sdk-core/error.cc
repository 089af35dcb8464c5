/*
 * Builds the message the host reads from whichever alternative the error holds. text() picks the
 * wording by visiting the variant, and format() and to_string() both go through it, so a change
 * there reaches every form of the message.
 */
#include "ffi/zq-sdk-core/error.h"

#include <type_traits>

#include "foundation/zq-log/loggable.h"

namespace zq_sdk_core {
namespace {

static_assert(zq_log::loggable::Loggable<zq_sdk_errors::ValidationErrors>);
static_assert(zq_log::loggable::Loggable<Error>);

// Appends the prefix and the payload's loggable text (payloads other than
// a check's refusal never name item data).
template <typename Payload>
void WriteWithPrefix(zq_opaque_types::OpaqueString& out, std::string_view prefix,
                     const Payload& payload) {
  out.append(prefix);
  out.append(zq_log::loggable::loggable_text(payload));
}

}  // namespace

zq_opaque_types::OpaqueString Error::text() const {
  zq_opaque_types::OpaqueString out;
  std::visit(
      [&out](const auto& value) {
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<V, InvalidServiceAccountToken>) {
          WriteWithPrefix(out, kInvalidServiceAccountTokenPrefix, value.error);
        } else if constexpr (std::is_same_v<V, Authentication>) {
          WriteWithPrefix(out, kAuthenticationPrefix, value.error);
        } else if constexpr (std::is_same_v<V, DecryptedItem>) {
          out.append(zq_log::loggable::loggable_text(value.error));
        } else if constexpr (std::is_same_v<V, ResolveSecretReference>) {
          WriteWithPrefix(out, kResolveSecretReferencePrefix, value.error);
        } else if constexpr (std::is_same_v<V, ParseSecretReference>) {
          WriteWithPrefix(out, kParseSecretReferencePrefix, value.error);
        } else if constexpr (std::is_same_v<V, InvalidUserInput>) {
          out.append(kInvalidUserInputPrefix);
          // Written straight into `out`, without the loggable_text step of the other payloads,
          // because a refusal may name item data.
          value.errors.append_text(out);
        } else {
          // An alternative added to Variant without a branch above fails to compile here instead
          // of being printed as Internal.
          static_assert(std::is_same_v<V, Internal>);
          out.append(kInternalPrefix);
          out.append(value.message.text());
        }
      },
      variant_);
  return out;
}

// The temporary from text() lives until the end of the statement, so its view stays valid while it
// is appended.
void Error::format(std::string& out) const { out += text().view(); }

std::string Error::to_string() const {
  std::string text;
  format(text);
  return text;
}

}  // namespace zq_sdk_core
