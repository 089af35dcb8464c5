#include "foundation/async/vector_registers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "foundation/async/host_calls.h"

namespace zq_async {
namespace {

// Each test fills registers with ones, clears them (or not) and stores what
// they hold: the clearing must leave only zeros, and the registers kept as
// they were show that the store reads them. Filling, the call and the store
// are one asm statement, so that no code the compiler adds between them
// (a vzeroupper, a zeroing of the array) touches the registers.

#define ZQ_REGISTERS_0_15(X) \
  X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15)
#define ZQ_REGISTERS_16_31(X) \
  X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31)
#define ZQ_FILL_YMM(n) "vpcmpeqd %%ymm" #n ", %%ymm" #n ", %%ymm" #n "\n\t"
#define ZQ_STORE_YMM(n) "vmovdqu %%ymm" #n ", " #n "*32(%[seen])\n\t"
#define ZQ_FILL_ZMM(n) "vpternlogd $0xff, %%zmm" #n ", %%zmm" #n ", %%zmm" #n "\n\t"
#define ZQ_STORE_ZMM(n) "vmovdqu64 %%zmm" #n ", " #n "*64(%[seen])\n\t"
// Calls `function` (when not null) from inside the asm: below the red zone,
// on a 16-byte aligned stack, the stack pointer kept in r12.
#define ZQ_CALL                       \
  "test %[function], %[function]\n\t" \
  "jz 1f\n\t"                         \
  "mov %%rsp, %%r12\n\t"              \
  "sub $128, %%rsp\n\t"               \
  "and $-16, %%rsp\n\t"               \
  "call *%[function]\n\t"             \
  "mov %%r12, %%rsp\n\t"              \
  "1:\n\t"
// What the call may change, besides the vector registers.
#define ZQ_CALL_CLOBBERS                                                                        \
  "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "memory", "cc", "xmm0",   \
      "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", \
      "xmm12", "xmm13", "xmm14", "xmm15"

using YmmBytes = std::array<std::uint8_t, 16 * 32>;
using ZmmBytes = std::array<std::uint8_t, 32 * 64>;
using Clearing = void (*)() noexcept;

Clearing clearing(bool clear) { return clear ? &clear_vector_registers : nullptr; }

// ymm0-15 after they were filled and, if `clear`, cleared.
__attribute__((target("avx"))) YmmBytes ymm_after(bool clear) {
  YmmBytes seen{};
  __asm__ volatile(ZQ_REGISTERS_0_15(ZQ_FILL_YMM) ZQ_CALL ZQ_REGISTERS_0_15(ZQ_STORE_YMM)
                   :
                   : [seen] "r"(seen.data()), [function] "r"(clearing(clear))
                   : ZQ_CALL_CLOBBERS);
  return seen;
}

// zmm0-31 after they were filled and, if `clear`, cleared.
__attribute__((target("avx512f"))) ZmmBytes zmm_after(bool clear) {
  ZmmBytes seen{};
  __asm__ volatile(ZQ_REGISTERS_0_15(ZQ_FILL_ZMM) ZQ_REGISTERS_16_31(ZQ_FILL_ZMM)
                       ZQ_CALL ZQ_REGISTERS_0_15(ZQ_STORE_ZMM) ZQ_REGISTERS_16_31(ZQ_STORE_ZMM)
                   :
                   : [seen] "r"(seen.data()), [function] "r"(clearing(clear))
                   : ZQ_CALL_CLOBBERS, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21",
                     "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29",
                     "xmm30", "xmm31");
  return seen;
}

template <std::size_t N>
bool all_are(const std::array<std::uint8_t, N>& bytes, std::uint8_t value) {
  return std::ranges::all_of(bytes, [value](std::uint8_t byte) { return byte == value; });
}

TEST(VectorRegistersTest, ClearsYmm0To15) {
  if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no AVX here";
  EXPECT_TRUE(all_are(ymm_after(/*clear=*/false), 0xff));
  EXPECT_TRUE(all_are(ymm_after(/*clear=*/true), 0x00));
}

// zmm16-31 are the ones glibc's AVX-512 and EVEX copies use, and vzeroall
// does not clear.
TEST(VectorRegistersTest, ClearsZmm0To31) {
  if (!__builtin_cpu_supports("avx512f")) GTEST_SKIP() << "no AVX-512 here";
  EXPECT_TRUE(all_are(zmm_after(/*clear=*/false), 0xff));
  EXPECT_TRUE(all_are(zmm_after(/*clear=*/true), 0x00));
}

// zmm16 as a continuation sees it: the first thing it does is store it.
std::array<std::uint8_t, 64> zmm16_seen;

__attribute__((target("avx512f"))) void store_zmm16(std::uint64_t, std::int8_t) {
  __asm__ volatile("vmovdqu64 %%zmm16, (%0)" ::"r"(zmm16_seen.data()) : "memory");
}

__attribute__((target("avx512f"))) void fill_zmm16() {
  __asm__ volatile("vpternlogd $0xff, %%zmm16, %%zmm16, %%zmm16" ::: "xmm16");
}

// The host's code runs with what the library last copied cleared away: a
// continuation is called with the vector registers cleared.
TEST(VectorRegistersTest, ContinuationsAreCalledWithThemCleared) {
  if (!__builtin_cpu_supports("avx512f")) GTEST_SKIP() << "no AVX-512 here";
  fill_zmm16();
  store_zmm16(0, kPollReady);
  EXPECT_TRUE(all_are(zmm16_seen, 0xff));
  fill_zmm16();
  ContinuationCall{&store_zmm16, 0, kPollReady}.make();
  EXPECT_TRUE(all_are(zmm16_seen, 0x00));
}

}  // namespace
}  // namespace zq_async
