#include "ffi/zq-uniffi-core/operations.h"

namespace zq_uniffi_core {

// Signing in and the item operations are not built yet: every operation
// reports so as an ordinary error.

zq_async::Task<std::expected<std::string, Error>> init_client(std::string) {
  co_return std::unexpected(Error{"init_client is not available yet"});
}

zq_async::Task<std::expected<std::string, Error>> invoke(std::string) {
  co_return std::unexpected(Error{"invoke is not available yet"});
}

std::expected<void, Error> release_client(std::string) {
  return std::unexpected(Error{"release_client is not available yet"});
}

}  // namespace zq_uniffi_core
