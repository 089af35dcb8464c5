#pragma once

namespace zq_async {

// glibc's memcpy copies through vector registers, so what it last copied for
// the library (a field value, a tag) stays in them after an exported call
// returns; the dynamic linker saves them on the host's stack at the host's
// next first call through a lazily bound slot, and the kernel does for a
// signal. The exported calls clear them on their way out, and every call of
// a host's continuation (host_calls.h) clears them first.
//
// Zeroes every vector register this CPU has and the OS saves: xmm0-15 (SSE
// only), ymm0-15 and zmm0-15 (vzeroall, with AVX), and zmm16-31 (with
// AVX-512 F: glibc's AVX-512 and EVEX copies use them and vzeroall leaves
// them alone). Which ones is found out at the first call (cpuid and xgetbv).
// Left as they are: the opmask registers k0-7 (masks of lengths, not copied
// bytes), x87 and MMX (no copy uses them) and the general-purpose registers
// (at most 8 bytes each). All of them are caller-saved: a host expects
// nothing of them after a call.
void clear_vector_registers() noexcept;

// Clears the vector registers when it goes out of scope: declared first in
// an exported function, it runs after everything else the function does.
class VectorRegistersClearedOnExit {
 public:
  VectorRegistersClearedOnExit() = default;
  VectorRegistersClearedOnExit(const VectorRegistersClearedOnExit&) = delete;
  VectorRegistersClearedOnExit& operator=(const VectorRegistersClearedOnExit&) = delete;
  ~VectorRegistersClearedOnExit() { clear_vector_registers(); }
};

}  // namespace zq_async
