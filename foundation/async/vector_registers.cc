/*
 * Zeroes the vector registers with instructions chosen for the CPU and operating system it runs
 * on. On x86-64, registers_here() combines what cpuid reports with the state the OS has enabled,
 * and clear_vector_registers() keeps the answer in a function-local static, so later calls go
 * straight to the matching asm block. On other architectures the function does nothing.
 */
#include "foundation/async/vector_registers.h"

#if defined(__x86_64__)
#include <cpuid.h>

#include <cstdint>
#endif

namespace zq_async {

#if defined(__x86_64__)
namespace {

// Ordered by reach: code for a wider set also has to clear the registers of the narrower ones.
enum class VectorRegisters { kSse, kAvx, kAvx512 };

// XCR0: the register state the OS saves and restores, hence lets code use.
std::uint64_t enabled_state() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  // ecx = 0 selects XCR0, returned in edx:eax. The instruction faults unless the OS has enabled
  // XSAVE, so the caller checks bit_OSXSAVE first.
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

// A failed check returns the widest set established so far. With the CPU bits present, a state of
// 0xe7 contains both masks and gives kAvx512, while 0x07 lacks 0xe0 and gives kAvx.
VectorRegisters registers_here() {
  constexpr std::uint64_t kAvxState = 0x6;      // XMM, upper halves of YMM
  constexpr std::uint64_t kAvx512State = 0xe0;  // opmask, upper halves of ZMM0-15, ZMM16-31
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return VectorRegisters::kSse;
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return VectorRegisters::kSse;
  const std::uint64_t state = enabled_state();
  // Both bits of the mask are needed, hence the comparison with the whole mask instead of a test
  // for nonzero.
  if ((state & kAvxState) != kAvxState) return VectorRegisters::kSse;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return VectorRegisters::kAvx;
  if ((ebx & bit_AVX512F) == 0 || (state & kAvx512State) != kAvx512State) {
    return VectorRegisters::kAvx;
  }
  return VectorRegisters::kAvx512;
}

}  // namespace

// The compiler is told that xmm0-15 change; it never uses zmm16-31 in code
// built without AVX-512, so they need no mention.
#define ZQ_XMM0_TO_15                                                                      \
  "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", \
      "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"

void clear_vector_registers() noexcept {
  // Looked up at the first call, not when the library is loaded.
  static const VectorRegisters here = registers_here();
  switch (here) {
    case VectorRegisters::kAvx512:
      // XORing a register with itself gives zero. vzeroall then clears registers 0-15 at full
      // width, which is why only 16-31 are listed one by one.
      __asm__ volatile(
          "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
          "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
          "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
          "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
          "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
          "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
          "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
          "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31\n\t"
          "vzeroall" ::
              : ZQ_XMM0_TO_15, "memory");
      return;
    case VectorRegisters::kAvx:
      __asm__ volatile("vzeroall" ::: ZQ_XMM0_TO_15, "memory");
      return;
    case VectorRegisters::kSse:
      // This encoding of pxor leaves bits above the low 128 unchanged, so it is enough only where
      // no usable AVX state was found.
      __asm__ volatile(
          "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
          "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
          "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
          "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
          "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
          "pxor %%xmm15, %%xmm15" ::
              : ZQ_XMM0_TO_15, "memory");
      return;
  }
}
#undef ZQ_XMM0_TO_15

#else

void clear_vector_registers() noexcept {}

#endif

}  // namespace zq_async
