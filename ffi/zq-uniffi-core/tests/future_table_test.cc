/*
 * Checks that a FutureTable finds a future by its handle until the handle is removed, and finds
 * nothing for any other handle tried here. A handle is a number in pointer form: the low 32 bits
 * pick a slot and the high 32 bits hold a generation, which tells apart the futures that used the
 * same slot.
 */
#include "ffi/zq-uniffi-core/future_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "ffi/zq-uniffi-core/byte_buffer.h"

namespace zq_uniffi_core {
namespace {

// The futures here are never polled, so this operation only has to have the right type.
zq_async::Task<std::expected<zq_sdk_core::ResultText, Error>> nothing(
    zq_opaque_types::OpaqueString) {
  co_return zq_opaque_types::OpaqueString("");
}

std::shared_ptr<OperationFuture> new_future() { return start_operation(kEmptyBuffer, &nothing); }

FutureHandle with_generation(FutureHandle handle, std::uint64_t generation) {
  // Keeps the slot and swaps the generation: low half 3 with generation 7 gives 0x700000003.
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  return reinterpret_cast<FutureHandle>((value & 0xffffffffu) | (generation << 32));
}

TEST(FutureTableTest, HandlesFindTheirFutureUntilRemoved) {
  FutureTable table;
  auto first = new_future();
  auto second = new_future();
  const FutureHandle first_handle = table.insert(first);
  const FutureHandle second_handle = table.insert(second);
  ASSERT_NE(first_handle, nullptr);
  EXPECT_NE(first_handle, second_handle);
  EXPECT_EQ(table.find(first_handle), first);
  EXPECT_EQ(table.find(second_handle), second);

  EXPECT_EQ(table.remove(first_handle), first);
  EXPECT_EQ(table.find(first_handle), nullptr) << "a freed handle";
  EXPECT_EQ(table.remove(first_handle), nullptr) << "freed twice";

  const FutureHandle reused = table.insert(new_future());
  EXPECT_NE(reused, first_handle) << "the slot comes back with a new generation";
  // Without the new generation the stale handle would now reach somebody else's future.
  EXPECT_EQ(table.find(first_handle), nullptr);
  EXPECT_NE(table.find(reused), nullptr);
}

TEST(FutureTableTest, MadeUpHandlesFindNothing) {
  FutureTable table;
  const FutureHandle live = table.insert(new_future());
  const FutureHandle made_up[] = {
      nullptr,
      with_generation(live, 0),
      with_generation(live, 7),
      reinterpret_cast<FutureHandle>(std::uintptr_t{1} << 32 | 5),  // slot never used
      reinterpret_cast<FutureHandle>(&table),                       // a real pointer
  };
  // Removal must refuse these handles too; the live future is looked up afterwards to show it was
  // not removed by mistake.
  for (FutureHandle handle : made_up) {
    EXPECT_EQ(table.find(handle), nullptr) << handle;
    EXPECT_EQ(table.remove(handle), nullptr) << handle;
  }
  EXPECT_NE(table.find(live), nullptr);
}

}  // namespace
}  // namespace zq_uniffi_core
