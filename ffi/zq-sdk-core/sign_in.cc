#include "ffi/zq-sdk-core/sign_in.h"

namespace zq_sdk_core::sign_in {
namespace {

// The token parser, the service client and the decrypted item client are not
// part of the build yet, so no client can be signed in.
constexpr InternalMessage kSignInNotAvailable{"sign-in is not available yet"};

}  // namespace

zq_async::Task<std::expected<client::Client, Error>> sign_in_client(
    const zq_device::client_config::ClientConfig&, std::shared_ptr<zq_http_fetcher::HttpFetcher>) {
  co_return std::unexpected(Error::Internal{kSignInNotAvailable});
}

}  // namespace zq_sdk_core::sign_in
