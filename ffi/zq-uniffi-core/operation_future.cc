#include "ffi/zq-uniffi-core/operation_future.h"

#include "ffi/zq-uniffi-core/argument_text.h"
#include "ffi/zq-uniffi-core/byte_buffer.h"

namespace zq_uniffi_core {
namespace {

// g++ 12 at -O2 and above takes the release of the result text, moved out
// of the awaited task, for a delete through an offset into this coroutine's
// frame (-Wfree-nonheap-object). The text's buffer is a heap block of its
// own allocator: the report is false.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
zq_async::Task<Outcome> run_operation(zq_opaque_types::OpaqueString argument,
                                      AsyncOperation operation) {
  auto text = argument_text(std::move(argument));
  if (!text) co_return std::unexpected(CallFailure::from_error(text.error()));
  auto result = co_await operation(std::move(*text));
  if (!result) co_return std::unexpected(CallFailure::from_error(result.error()));
  co_return std::move(*result);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

zq_async::Task<Outcome> fail_with(CallFailure failure) { co_return std::unexpected(failure); }

Outcome trap_outcome(std::exception_ptr failure) noexcept {
  return std::unexpected(trap_failure(failure));
}

}  // namespace

std::unique_ptr<OperationFuture> start_operation(ByteBuffer argument,
                                                 AsyncOperation operation) noexcept {
  try {
    auto bytes = take_buffer_bytes(argument);
    zq_async::Task<Outcome> body = bytes ? run_operation(std::move(*bytes), operation)
                                         : fail_with(CallFailure::unexpected(bytes.error()));
    return std::make_unique<OperationFuture>(std::move(body), &trap_outcome);
  } catch (...) {  // out of memory
    return nullptr;
  }
}

}  // namespace zq_uniffi_core
