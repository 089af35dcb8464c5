/*
 * Hands out handles for shared futures and reuses their slots. insert takes an index from the free
 * list, adding a slot when the list is empty; find and remove check a handle through
 * live_slot_locked. remove changes the slot's generation before its index becomes free again, so
 * the old handle stops matching. One mutex guards both vectors.
 */
#include "ffi/zq-uniffi-core/future_table.h"

#include <limits>
#include <new>
#include <utility>

namespace zq_uniffi_core {
namespace {

// Handle value: the generation (never 0) in the upper 32 bits, the slot
// index in the lower ones; never null.
FutureHandle handle_of(std::uint32_t index, std::uint32_t generation) {
  // Index 2 with generation 1 gives 0x100000002.
  const auto value = (std::uint64_t{generation} << 32) | index;
  return reinterpret_cast<FutureHandle>(static_cast<std::uintptr_t>(value));
}

std::uint32_t index_of(FutureHandle handle) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

std::uint32_t generation_of(FutureHandle handle) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle) >> 32);
}

}  // namespace

FutureHandle FutureTable::insert(std::shared_ptr<OperationFuture> future) {
  std::lock_guard lock(mutex_);
  if (free_slots_.empty()) {
    if (slots_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    // Room for the index when its slot is freed, so that remove never
    // allocates.
    free_slots_.reserve(slots_.size() + 1);
    slots_.emplace_back();
    free_slots_.push_back(static_cast<std::uint32_t>(slots_.size() - 1));
  }
  const std::uint32_t index = free_slots_.back();
  free_slots_.pop_back();
  Slot& slot = slots_[index];
  slot.future = std::move(future);
  return handle_of(index, slot.generation);
}

std::shared_ptr<OperationFuture> FutureTable::find(FutureHandle handle) {
  std::lock_guard lock(mutex_);
  Slot* slot = live_slot_locked(handle);
  return slot != nullptr ? slot->future : nullptr;
}

std::shared_ptr<OperationFuture> FutureTable::remove(FutureHandle handle) {
  std::lock_guard lock(mutex_);
  Slot* slot = live_slot_locked(handle);
  if (slot == nullptr) return nullptr;
  // Generation 4294967295 wraps to 1, skipping 0, which in slot 0 would make a null handle.
  if (++slot->generation == 0) slot->generation = 1;
  free_slots_.push_back(index_of(handle));
  // The reference moves to the caller, so the future is not destroyed under the mutex.
  return std::exchange(slot->future, nullptr);
}

FutureTable::Slot* FutureTable::live_slot_locked(FutureHandle handle) {
  const std::uint32_t index = index_of(handle);
  if (index >= slots_.size()) return nullptr;
  Slot& slot = slots_[index];
  // The null test rejects a free slot even when a made-up handle carries its current generation.
  if (slot.future == nullptr || slot.generation != generation_of(handle)) return nullptr;
  return &slot;
}

FutureTable& FutureTable::shared() {
  static FutureTable* const table = new FutureTable();
  return *table;
}

}  // namespace zq_uniffi_core
