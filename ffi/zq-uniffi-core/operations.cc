#include "ffi/zq-uniffi-core/operations.h"

#include <utility>

#include "ffi/zq-sdk-core/error.h"
#include "ffi/zq-sdk-core/invoke_parameters.h"
#include "ffi/zq-sdk-core/lazy_sdk_core.h"
#include "ffi/zq-sdk-core/openssl_binding.h"
#include "ffi/zq-sdk-core/sdk_core.h"
#include "foundation/json/read.h"
#include "zq-device/client_config.h"

namespace zq_uniffi_core {
namespace {

// The process's SDK core, built by the first operation whose argument reads
// and never destroyed. A process whose OpenSSL the library must not use
// builds none: that operation and every later one fail with the refusal
// (status 1). A failed build ends that operation and every later one with a
// broken invariant (status 2).
std::expected<std::reference_wrapper<zq_sdk_core::SdkCore>, Error> sdk_core() {
  static auto* const core = new zq_sdk_core::LazySdkCore(&zq_sdk_core::build_sdk_core,
                                                         &zq_sdk_core::openssl_refusal_here);
  auto built = core->get();
  if (!built) return std::unexpected(Error{zq_opaque_types::OpaqueString(built.error())});
  return *built;
}

// A request that does not read: the reader's message and position, no prefix.
Error reader_error(const zq_json::Error& error) { return Error{error.to_string()}; }

Error sdk_error(const zq_sdk_core::Error& error) { return Error{error.text()}; }

}  // namespace

zq_async::Task<std::expected<zq_sdk_core::ResultText, Error>> init_client(
    zq_opaque_types::OpaqueString client_config) {
  auto config = zq_device::client_config::read_client_config(client_config.view());
  if (!config) co_return std::unexpected(reader_error(config.error()));
  auto core = sdk_core();
  if (!core) co_return std::unexpected(std::move(core.error()));
  auto id = co_await core->get().init_client(std::move(*config));
  if (!id) co_return std::unexpected(sdk_error(id.error()));
  co_return std::move(*id);
}

zq_async::Task<std::expected<zq_sdk_core::ResultText, Error>> invoke(
    zq_opaque_types::OpaqueString invocation) {
  auto parameters = zq_sdk_core::read_invoke_parameters(invocation.view());
  if (!parameters) co_return std::unexpected(reader_error(parameters.error()));
  auto core = sdk_core();
  if (!core) co_return std::unexpected(std::move(core.error()));
  auto result = co_await core->get().invoke(std::move(*parameters));
  if (!result) co_return std::unexpected(sdk_error(result.error()));
  co_return std::move(*result);
}

std::expected<void, Error> release_client(zq_opaque_types::OpaqueString client_id) {
  auto id = zq_json::from_text(client_id.view(), zq_json::read_u64);
  if (!id) return std::unexpected(reader_error(id.error()));
  auto core = sdk_core();
  if (!core) return std::unexpected(std::move(core.error()));
  if (auto released = core->get().release_client(*id); !released) {
    return std::unexpected(sdk_error(released.error()));
  }
  return {};
}

}  // namespace zq_uniffi_core
