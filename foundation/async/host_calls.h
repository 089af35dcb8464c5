#pragma once

#include <cstdint>

#include "foundation/async/vector_registers.h"

namespace zq_async {

// Poll codes passed to a continuation.
inline constexpr std::int8_t kPollReady = 0;       // the result may be collected now
inline constexpr std::int8_t kPollMaybeReady = 1;  // poll again

// The host's continuation: called with the datum it passed to poll and a
// poll code. It is host code: it may block, call back into the library (the
// same future included) or end its thread by forced unwinding. Where it is
// called is decided by the future's Scheduler alone (scheduler.h), as the
// host contract states (zq_uniffi_core.h, ZqContinuationCallback).
using Continuation = void (*)(std::uint64_t datum, std::int8_t poll_code);

// One call of a continuation.
struct ContinuationCall {
  Continuation continuation;
  std::uint64_t datum;
  std::int8_t poll_code;

  // Calls the host, with the vector registers cleared first: they may still
  // hold what the library last copied, which the host's first call through
  // a lazily bound slot would save on its stack. Not noexcept: host code
  // may end the thread by forced unwinding.
  void make() const {
    clear_vector_registers();
    continuation(datum, poll_code);
  }
};

}  // namespace zq_async
