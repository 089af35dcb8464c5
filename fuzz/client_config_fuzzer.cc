// The client configuration text through the exported functions, as a host
// hands it over: read and checked, its token parsed, and the sign-in
// started, which fails at once since requests reach no service. A client id
// that comes back is released again.

#include "fuzz/boundary_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zq_fuzz::route_requests_nowhere();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto outcome = zq_fuzz::run_operation(&uniffi_zq_uniffi_core_fn_func_init_client,
                                        zq_fuzz::text_of(data, size));
  if (outcome.code == 0) {
    zq_uniffi_core::CallStatus status{};
    const zq_uniffi_core::HostBytes id{static_cast<std::int32_t>(outcome.text.size()),
                                       reinterpret_cast<const std::uint8_t*>(outcome.text.data())};
    uniffi_zq_uniffi_core_fn_func_release_client(
        ffi_zq_uniffi_core_rustbuffer_from_bytes(id, &status), &status);
  }
  return 0;
}
