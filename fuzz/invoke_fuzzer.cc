// The invocation text through the exported functions, as a host hands it
// over: read, checked and answered (no client exists, so every readable
// invocation ends at the client lookup).

#include "fuzz/boundary_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zq_fuzz::route_requests_nowhere();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)zq_fuzz::run_operation(&uniffi_zq_uniffi_core_fn_func_invoke, zq_fuzz::text_of(data, size));
  return 0;
}
