/*
 * Checks the buffers that carry bytes between the host and the library, from making and growing
 * them to taking their bytes and freeing them. A ByteBuffer is a plain record passed by value, so
 * a copy can outlive the block it points to; the tests use such stale copies to show that a
 * released block is refused. Reserve, take and free use up the record they are given when they
 * succeed, so later steps must work on the returned one. A refusal comes back as the text of the
 * broken rule, compared word for word.
 */
#include "ffi/zq-uniffi-core/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace zq_uniffi_core {
namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// All three fields count: a null pointer with a capacity or length left over breaks a buffer rule
// and is not the empty buffer.
bool is_empty(const ByteBuffer& buffer) {
  return buffer.capacity == 0 && buffer.len == 0 && buffer.data == nullptr;
}

// Copies len bytes, not capacity, so spare room behind the text is never compared.
std::vector<std::uint8_t> bytes_of(const ByteBuffer& buffer) {
  return std::vector<std::uint8_t>(buffer.data, buffer.data + buffer.len);
}

TEST(ByteBufferTest, AllocateGivesZeroBytesOrAnEmptyBuffer) {
  // Sizes of 0 and below are no error: they give the empty buffer, which owns no block, so the
  // loop has nothing to free.
  for (std::int32_t size : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
    auto buffer = allocate_buffer(size);
    ASSERT_TRUE(buffer.has_value()) << size;
    EXPECT_TRUE(is_empty(*buffer)) << size;
  }
  auto five = allocate_buffer(5);
  ASSERT_TRUE(five.has_value());
  EXPECT_EQ(five->capacity, 5);
  EXPECT_EQ(bytes_of(*five), std::vector<std::uint8_t>(5, 0));
  EXPECT_TRUE(free_buffer(*five).has_value());
}

TEST(ByteBufferTest, AllocateRefusesTheLargestSize) {
  auto buffer = allocate_buffer(kInt32Max);
  ASSERT_FALSE(buffer.has_value());
  EXPECT_EQ(buffer.error(), "buffer size must be below 2147483647");
}

TEST(ByteBufferTest, FromHostBytesCopiesOrRefuses) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  auto copy = buffer_from_host_bytes(HostBytes{3, abc});
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->capacity, 3);
  // A different address shows that the bytes were copied, so freeing the buffer below cannot touch
  // the host's array.
  EXPECT_NE(copy->data, abc);
  EXPECT_EQ(bytes_of(*copy), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  EXPECT_TRUE(free_buffer(*copy).has_value());

  auto empty = buffer_from_host_bytes(HostBytes{0, nullptr});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(is_empty(*empty));

  // Null data is accepted above only because its length is 0; with length 3 there would be nothing
  // to read from.
  auto null_with_length = buffer_from_host_bytes(HostBytes{3, nullptr});
  ASSERT_FALSE(null_with_length.has_value());
  EXPECT_EQ(null_with_length.error(), "host bytes with null data must have len 0");
  auto negative = buffer_from_host_bytes(HostBytes{-1, abc});
  ASSERT_FALSE(negative.has_value());
  EXPECT_EQ(negative.error(), "host bytes len must not be negative");
}

TEST(ByteBufferTest, BufferRulesAreCheckedBeforeAnythingIsTouched) {
  // Pointers that must never be dereferenced or freed.
  auto* bogus = reinterpret_cast<std::uint8_t*>(std::uintptr_t{0x10});
  struct Case {
    ByteBuffer buffer;
    const char* rule;  // null: valid
  };
  // Some rows depend on the order of the checks. With capacity -1 and len 0 the len also exceeds
  // the capacity, so the sign of the capacity must be tested first to give this message. With len
  // -1 and capacity 4 the upper bound holds, so a negative len needs a check of its own.
  const Case cases[] = {
      {ByteBuffer{0, 0, nullptr}, nullptr},
      {ByteBuffer{4, 0, nullptr}, "buffer with null data must have capacity and len 0"},
      {ByteBuffer{0, 2, nullptr}, "buffer with null data must have capacity and len 0"},
      {ByteBuffer{-1, 0, bogus}, "buffer capacity must not be negative"},
      {ByteBuffer{4, -1, bogus}, "buffer len must not be negative"},
      {ByteBuffer{4, 5, bogus}, "buffer len must not exceed its capacity"},
  };
  for (const Case& c : cases) {
    auto checked = check_buffer(c.buffer);
    if (c.rule == nullptr) {
      EXPECT_TRUE(checked.has_value());
      continue;
    }
    ASSERT_FALSE(checked.has_value()) << c.rule;
    EXPECT_EQ(checked.error(), c.rule);
    // The functions that use up a buffer must apply the same rules before looking at the block:
    // reading or freeing address 0x10 would crash the test.
    EXPECT_EQ(free_buffer(c.buffer).error(), c.rule);
    EXPECT_EQ(reserve_buffer(c.buffer, 1).error(), c.rule);
    EXPECT_EQ(take_buffer_bytes(c.buffer).error(), c.rule);
  }
}

TEST(ByteBufferTest, ReserveGrowsKeepingTheBytes) {
  auto buffer = buffer_holding("abc");
  ASSERT_TRUE(buffer.has_value());
  auto grown = reserve_buffer(*buffer, 10);
  ASSERT_TRUE(grown.has_value());
  // The 3 bytes in use plus 10 additional ones give 13; len does not change, as reserving adds
  // room and no content.
  EXPECT_EQ(grown->capacity, 13);
  EXPECT_EQ(grown->len, 3);
  EXPECT_EQ(bytes_of(*grown), (std::vector<std::uint8_t>{'a', 'b', 'c'}));

  // 3 + 5 = 8 already fits in 13, so the same block comes back. `grown` and `unchanged` then name
  // one block, which is freed once, at the end.
  auto unchanged = reserve_buffer(*grown, 5);
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_EQ(unchanged->capacity, 13);
  EXPECT_EQ(unchanged->data, grown->data);

  auto from_empty = reserve_buffer(kEmptyBuffer, 4);
  ASSERT_TRUE(from_empty.has_value());
  EXPECT_EQ(from_empty->capacity, 4);
  EXPECT_EQ(from_empty->len, 0);
  EXPECT_TRUE(free_buffer(*from_empty).has_value());

  auto negative = reserve_buffer(*unchanged, -1);
  ASSERT_FALSE(negative.has_value());
  EXPECT_EQ(negative.error(), "additional size must not be negative");
  // 3 + (2147483647 - 2) is 2147483648, one more than a signed 32-bit integer can hold, so the sum
  // has to be checked before it is used as a capacity.
  auto too_large = reserve_buffer(*unchanged, kInt32Max - 2);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error(), "reserved capacity must fit in a signed 32-bit integer");
  EXPECT_EQ(bytes_of(*unchanged), (std::vector<std::uint8_t>{'a', 'b', 'c'}))
      << "a refused reserve leaves the buffer alone";
  EXPECT_TRUE(free_buffer(*unchanged).has_value());
}

TEST(ByteBufferTest, TakeBufferBytesReturnsTheTextAndReleasesTheBuffer) {
  auto buffer = buffer_holding("{\"x\":1}");
  ASSERT_TRUE(buffer.has_value());
  // The taken text is a temporary that lives until the end of the statement, so its view is
  // compared on the spot and not kept.
  EXPECT_EQ(take_buffer_bytes(*buffer)->view(), "{\"x\":1}");
  EXPECT_EQ(take_buffer_bytes(kEmptyBuffer)->view(), "");
  // Reserving makes room for at least 2 + 6 = 8 bytes but leaves len at 2, so only two bytes may
  // come back.
  auto partly_used = reserve_buffer(*buffer_holding("ab"), 6);
  EXPECT_EQ(take_buffer_bytes(*partly_used)->view(), "ab") << "only len bytes count";
}

// Buffers the library did not make, or released already: refused, and
// their memory is neither read, written nor freed.
TEST(ByteBufferTest, BuffersTheLibraryDidNotHandOutAreRefused) {
  std::uint8_t host_bytes[8] = {1, 2, 3};
  // The shape is valid (0 <= 3 <= 8, data not null), so the buffer can be refused only because the
  // library does not know its address.
  const ByteBuffer foreign{8, 3, host_bytes};
  // The live buffer is made before the other one is freed: a block freed
  // first could be handed out again to it, and then be live once more.
  ByteBuffer live = *buffer_holding("abc");
  // The record keeps its old pointer after the free, and the test relies on that: an emptied
  // record would be accepted as the empty buffer.
  ByteBuffer freed = *buffer_holding("secret");
  ASSERT_TRUE(free_buffer(freed).has_value());
  // The address is that of a live block, so only the capacity, 100 too large, gives the record
  // away.
  const ByteBuffer wrong_capacity{live.capacity + 100, live.len, live.data};
  struct Case {
    const char* name;
    ByteBuffer buffer;
    std::string_view rule;
  };
  const Case cases[] = {
      {"foreign", foreign, kUnknownBuffer},
      {"freed", freed, kUnknownBuffer},
      {"capacity changed", wrong_capacity, "buffer capacity differs from the one the library made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(free_buffer(c.buffer).error(), c.rule);
    EXPECT_EQ(reserve_buffer(c.buffer, 100).error(), c.rule);
    EXPECT_EQ(take_buffer_bytes(c.buffer).error(), c.rule);
  }
  EXPECT_EQ(host_bytes[0], 1) << "the host's bytes are not wiped";
  // The refused calls with the wrong capacity must have left the live block intact and still
  // registered, so its true record works once more.
  EXPECT_EQ(bytes_of(live), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  EXPECT_TRUE(free_buffer(live).has_value());
  EXPECT_EQ(free_buffer(live).error(), kUnknownBuffer) << "a second free";
}

TEST(ByteBufferTest, AGrownBufferLeavesItsOldBlockFreed) {
  ByteBuffer old = *buffer_holding("abc");
  ByteBuffer grown = *reserve_buffer(old, 100);
  EXPECT_EQ(free_buffer(old).error(), kUnknownBuffer);
  EXPECT_TRUE(free_buffer(grown).has_value());
}

// A result text becomes the host's buffer without a copy, small or large
// (a large one lives in a block mapped on its own), and that buffer then
// behaves like any other the library made.
TEST(ByteBufferTest, BufferTakingHandsOverTheTextsOwnBlock) {
  for (const std::size_t length : {std::size_t{5}, std::size_t{3} << 20}) {
    SCOPED_TRACE(length);
    zq_opaque_types::OpaqueString text;
    // Reserving 100 bytes more than the text needs keeps capacity and length apart, so the checks
    // below would notice if the two were swapped.
    text.reserve(length + 100);
    text.append(std::string(length, 'r'));
    // Address and capacity are read before the move, which leaves the text empty.
    const char* block = text.view().data();
    const std::size_t capacity = text.capacity();

    auto buffer = buffer_taking(std::move(text));
    ASSERT_TRUE(buffer.has_value());
    EXPECT_EQ(reinterpret_cast<const char*>(buffer->data), block);
    EXPECT_EQ(buffer->len, static_cast<std::int32_t>(length));
    EXPECT_EQ(buffer->capacity, static_cast<std::int32_t>(capacity));
    EXPECT_TRUE(text.view().empty()) << "the text gave its block away";

    // Asking for a further `capacity` bytes on top of a non-zero length can never fit in the
    // present block, so this reserve has to move the text.
    ByteBuffer grown = *reserve_buffer(*buffer, static_cast<std::int32_t>(capacity));
    EXPECT_EQ(free_buffer(*buffer).error(), kUnknownBuffer) << "moved on growing";
    EXPECT_EQ(take_buffer_bytes(grown)->view(), std::string(length, 'r'));
  }
  auto taken_again = buffer_taking(zq_opaque_types::OpaqueString("abc"));
  ASSERT_TRUE(taken_again.has_value());
  EXPECT_TRUE(free_buffer(*taken_again).has_value());
  EXPECT_EQ(free_buffer(*taken_again).error(), kUnknownBuffer) << "a second free";

  // This text owns reserved room but holds no bytes. The host gets the empty buffer all the same,
  // so it has no block to give back.
  zq_opaque_types::OpaqueString empty;
  empty.reserve(64);
  auto none = buffer_taking(std::move(empty));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(is_empty(*none));
}

TEST(ByteBufferTest, BufferHoldingEmptyTextIsEmpty) {
  auto buffer = buffer_holding("");
  ASSERT_TRUE(buffer.has_value());
  EXPECT_TRUE(is_empty(*buffer));
}

}  // namespace
}  // namespace zq_uniffi_core
