#include "ffi/zq-sdk-core/handle_invocation.h"

#include <string>

#include "foundation/unreachable/unreachable.h"

namespace zq_sdk_core::invocations {

// The item operations are not part of the build yet. No client can be signed
// in either, so only a test that stores a client itself comes here.
zq_async::Task<std::expected<std::string, Error>> handle_authenticated_invocation(
    std::shared_ptr<client::Client>, AuthenticatedInvocation) {
  zq_unreachable::unreachable("operations on a signed-in client are not available yet");
  co_return std::string();
}

zq_async::Task<std::expected<std::string, Error>> handle_unauthenticated_invocation(
    UnauthenticatedInvocation) {
  throw zq_unreachable::InternalError(std::string(kSecretReferenceValidationNotImplemented));
  co_return std::string();
}

}  // namespace zq_sdk_core::invocations
