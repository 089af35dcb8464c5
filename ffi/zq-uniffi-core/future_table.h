#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "ffi/zq-uniffi-core/boundary_types.h"
#include "ffi/zq-uniffi-core/operation_future.h"

namespace zq_uniffi_core {

// What a future function reports for a handle that names no live future.
inline constexpr std::string_view kUnknownFutureHandle = "unknown or freed future handle";

// The live operation futures, by the handles hosts hold. A handle encodes a
// slot and the slot's generation, which changes when the future is freed,
// so a freed or made-up handle finds nothing instead of freed memory.
//
// Threading: every method may be called from any thread. A future found is
// shared: it stays alive while a call that found it runs, even if another
// thread frees its handle meanwhile.
class FutureTable {
 public:
  FutureTable() = default;
  FutureTable(const FutureTable&) = delete;
  FutureTable& operator=(const FutureTable&) = delete;

  // The handle of a new entry; never null. Throws std::bad_alloc.
  FutureHandle insert(std::shared_ptr<OperationFuture> future);

  // The live future behind `handle`, or null.
  std::shared_ptr<OperationFuture> find(FutureHandle handle);

  // Takes the live future behind `handle` out (null if none): the handle is
  // unknown from now on.
  std::shared_ptr<OperationFuture> remove(FutureHandle handle);

  // The process's table (never torn down).
  static FutureTable& shared();

 private:
  struct Slot {
    std::uint32_t generation = 1;
    std::shared_ptr<OperationFuture> future;
  };

  // With mutex_ held: the slot `handle` names while its future is live.
  Slot* live_slot_locked(FutureHandle handle);

  std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_slots_;
};

}  // namespace zq_uniffi_core
