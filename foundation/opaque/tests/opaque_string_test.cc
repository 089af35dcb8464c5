#include "foundation/opaque/opaque_string.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/opaque/secret_bytes.h"
#include "tests/support/resident_memory.h"

namespace zq_opaque_types {
namespace {

// What a backing allocator saw of a block when it was handed back: its size
// and whether every byte was zero by then (read before the block is freed).
struct ReleasedBlock {
  std::size_t bytes;
  bool all_zero;
};

thread_local std::vector<ReleasedBlock> released;

template <typename T>
struct InspectingBacking {
  using value_type = T;
  InspectingBacking() noexcept = default;
  template <typename U>
  InspectingBacking(const InspectingBacking<U>&) noexcept {}

  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    const auto* first = reinterpret_cast<const unsigned char*>(p);
    const std::size_t bytes = n * sizeof(T);
    released.push_back({bytes, std::all_of(first, first + bytes, [](auto b) { return b == 0; })});
    std::allocator<T>{}.deallocate(p, n);
  }
};

using InspectedString =
    opaque_string::BasicOpaqueString<WipingAllocator<char, InspectingBacking<char>>>;
using InspectedBytes =
    std::vector<std::uint8_t, WipingAllocator<std::uint8_t, InspectingBacking<std::uint8_t>>>;

class WipingTest : public testing::Test {
 protected:
  void SetUp() override { released.clear(); }
};

TEST_F(WipingTest, ReleasedStringBufferIsZeroOverItsWholeCapacity) {
  {
    InspectedString secret("correct horse battery staple");
    secret.reserve(100);
    EXPECT_EQ(secret.view(), "correct horse battery staple");
    released.clear();  // the buffer given up by reserve
  }
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].bytes, 100u);
  EXPECT_TRUE(released[0].all_zero);
}

TEST_F(WipingTest, RegrowthAssignmentAndClearLeaveNoText) {
  InspectedString secret("s3cret");
  for (int i = 0; i < 100; ++i) secret.push_back('x');
  secret = InspectedString("other");
  ASSERT_FALSE(released.empty());
  for (const ReleasedBlock& block : released) EXPECT_TRUE(block.all_zero);

  const char* buffer = secret.view().data();
  const std::size_t size = secret.size();
  secret.clear();
  EXPECT_TRUE(secret.empty());
  // clear keeps the buffer; the former text in it is zero.
  EXPECT_TRUE(std::all_of(buffer, buffer + size, [](char c) { return c == 0; }));
}

TEST_F(WipingTest, AppendsAViewOfItselfWhileGrowing) {
  InspectedString text("abc");
  for (int i = 0; i < 6; ++i) text.append(text.view());
  EXPECT_EQ(text.size(), 3u * 64);
  EXPECT_EQ(text.view().substr(189), "abc");
  for (const ReleasedBlock& block : released) EXPECT_TRUE(block.all_zero);
}

// The pages of [data, data + bytes) that are resident.
std::size_t resident_pages(const void* data, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data) / page * page;
  const std::size_t length = reinterpret_cast<std::uintptr_t>(data) + bytes - start;
  std::vector<unsigned char> resident((length + page - 1) / page);
  if (::mincore(reinterpret_cast<void*>(start), length, resident.data()) != 0) return SIZE_MAX;
  return static_cast<std::size_t>(
      std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
}

// A large reservation (an announced answer length, say) takes address
// space only: what is never written costs at most the large page it lies
// in, and the rest is neither touched nor wiped when the block goes.
TEST(MappedBlockTest, LargeReservationIsResidentOnlyWhereWritten) {
  constexpr std::size_t kReserved = std::size_t{64} << 20;
  const std::size_t large_page_in_pages =
      mapped_block::kLargePageSize / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  SecretBytes bytes;
  bytes.reserve(kReserved);
  bytes.resize(10, 0x5a);
  EXPECT_LE(resident_pages(bytes.data(), kReserved), large_page_in_pages);
  OpaqueString text;
  text.reserve(kReserved);
  text.append("a secret");
  EXPECT_LE(resident_pages(text.view().data(), kReserved), large_page_in_pages);
}

// A block of a large page or more starts on a large-page boundary and
// takes exactly its own size of address space, none of it left behind
// when it goes.
TEST(MappedBlockTest, LargeBlockIsAlignedAndMapsExactlyItsSize) {
  for (const std::size_t bytes :
       {mapped_block::kLargePageSize, std::size_t{5} << 20, (std::size_t{7} << 20) + 4096 + 17}) {
    SCOPED_TRACE(bytes);
    const long before = zq_test_support::status_kib("VmSize");
    void* block = mapped_block::map(bytes);
    const long mapped = zq_test_support::status_kib("VmSize");
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % mapped_block::kLargePageSize, 0u);
    std::memset(block, 0x5a, bytes);
    mapped_block::release(block, bytes);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(mapped - before, static_cast<long>((bytes + page - 1) / page * page / 1024));
    EXPECT_EQ(zq_test_support::status_kib("VmSize"), before);
  }
}

// A large buffer that shrank (an answer opened within its own buffer)
// gives back the pages past its size, wiped; its bytes stay.
TEST(MappedBlockTest, SpareCapacityIsWipedAndGivenBack) {
  constexpr std::size_t kWritten = std::size_t{4} << 20;
  SecretBytes bytes(kWritten, 0x5a);
  ASSERT_GE(resident_pages(bytes.data(), kWritten), kWritten / 4096 / 2);
  bytes.resize(100);
  give_back_spare_capacity(bytes);
  EXPECT_LE(resident_pages(bytes.data(), bytes.capacity()), 2u);
  EXPECT_EQ(bytes.capacity(), kWritten);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0x5a; }));
  // The rest of the last page in use is wiped (read within the capacity).
  const std::uint8_t* spare = bytes.data() + bytes.size();
  EXPECT_TRUE(std::all_of(spare, spare + 3996, [](auto b) { return b == 0; }));
  // The capacity is still there to be written again.
  bytes.resize(kWritten, 0x33);
  EXPECT_EQ(bytes[kWritten - 1], 0x33);
  EXPECT_EQ(bytes[99], 0x5a);
}

// Several texts appended at once: they fit exactly, fall one short of
// fitting, or come to an empty string; the string only grows when they do
// not fit, and keeps its text when it does.
TEST_F(WipingTest, AppendsSeveralTextsWithOneCheckForRoom) {
  struct Case {
    std::size_t reserved;
    std::string_view first, second, third;
    std::size_t buffers_released;
  };
  const Case cases[] = {
      {0, "", "", "", 0},       {0, "ab", "", "c", 0},
      {9, "ab", "cd", "e", 0},  // the 4 existing and 5 fit exactly
      {8, "ab", "cd", "e", 1},  // one short: grows once
      {4, "", "\"k\":", "", 1},
  };
  for (const Case& c : cases) {
    released.clear();
    {
      InspectedString text;
      if (c.reserved != 0) text.reserve(c.reserved);
      if (c.reserved != 0) text.append("0123");
      const std::string before(text.view());
      text.append_all(c.first, c.second, c.third);
      EXPECT_EQ(text.view(),
                before + std::string(c.first) + std::string(c.second) + std::string(c.third));
      EXPECT_EQ(released.size(), c.buffers_released) << c.reserved;
    }
    for (const ReleasedBlock& block : released) EXPECT_TRUE(block.all_zero);
  }
}

TEST_F(WipingTest, MovedStringIsReleasedOnce) {
  {
    InspectedString first("abc");
    InspectedString second(std::move(first));
    EXPECT_EQ(second.view(), "abc");
  }
  ASSERT_EQ(released.size(), 1u);
  EXPECT_TRUE(released[0].all_zero);
}

TEST_F(WipingTest, SecretBytesAreZeroWhenReleased) {
  {
    InspectedBytes key(32, 0xAB);
    key.push_back(1);  // regrows
  }
  ASSERT_EQ(released.size(), 2u);
  EXPECT_TRUE(released[0].all_zero && released[1].all_zero);
}

TEST(OpaqueStringTest, HoldsAndComparesText) {
  OpaqueString text;
  EXPECT_TRUE(text.empty());
  text.append("A3-");
  text.push_back('x');
  EXPECT_EQ(text.view(), "A3-x");
  EXPECT_EQ(text, OpaqueString("A3-x"));
  EXPECT_FALSE(text == OpaqueString("A3-y"));
  OpaqueString copy = text;
  EXPECT_EQ(copy.view(), "A3-x");
  copy += '-';
  copy += std::string_view("\0z", 2);
  EXPECT_EQ(copy.view(), std::string_view("A3-x-\0z", 7));
}

TEST(OpaqueStringTest, OrdersByBytesLikeItsView) {
  const std::string_view texts[] = {"", "a", "ab", "b", "B", std::string_view("a\0", 2), "\xff"};
  for (std::string_view left : texts) {
    for (std::string_view right : texts) {
      const OpaqueString held(left);
      EXPECT_EQ(held <=> OpaqueString(right), left <=> right) << left << " vs " << right;
      EXPECT_EQ(held <=> right, left <=> right);
      EXPECT_EQ(right <=> held, right <=> left);
    }
  }
}

TEST(OpaqueStringTest, KeysASortedMapSearchedByView) {
  std::map<OpaqueString, int, std::less<>> map{{"b", 2}, {"a", 1}, {"ab", 3}};
  EXPECT_EQ(map.begin()->first, "a");
  const auto found = map.find(std::string_view("ab"));
  ASSERT_NE(found, map.end());
  EXPECT_EQ(found->second, 3);
  EXPECT_EQ(map.find(std::string_view("A")), map.end());
  EXPECT_EQ(map.count("b"), 1u);
}

}  // namespace
}  // namespace zq_opaque_types
