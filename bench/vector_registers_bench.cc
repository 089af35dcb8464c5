// What clearing the vector registers on the way out of an exported call
// costs: a buffer made from 64 host bytes and freed (two exported calls'
// work, each the shortest the library has) with the clearing of each call,
// against the same without it; and the clearing alone.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "ffi/zq-uniffi-core/byte_buffer.h"
#include "foundation/async/vector_registers.h"

namespace {

using zq_async::VectorRegistersClearedOnExit;

constexpr std::array<std::uint8_t, 64> kBytes{1, 2, 3};

zq_uniffi_core::ByteBuffer from_bytes() {
  const zq_uniffi_core::HostBytes bytes{static_cast<std::int32_t>(kBytes.size()), kBytes.data()};
  return *zq_uniffi_core::buffer_from_host_bytes(bytes);
}

void BM_BufferRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    const auto buffer = from_bytes();
    benchmark::DoNotOptimize(buffer.data);
    (void)zq_uniffi_core::free_buffer(buffer);
  }
}
BENCHMARK(BM_BufferRoundTrip);

void BM_BufferRoundTripCleared(benchmark::State& state) {
  for (auto _ : state) {
    zq_uniffi_core::ByteBuffer buffer{};
    {
      const VectorRegistersClearedOnExit cleared;
      buffer = from_bytes();
    }
    benchmark::DoNotOptimize(buffer.data);
    {
      const VectorRegistersClearedOnExit cleared;
      (void)zq_uniffi_core::free_buffer(buffer);
    }
  }
}
BENCHMARK(BM_BufferRoundTripCleared);

void BM_ClearOnly(benchmark::State& state) {
  for (auto _ : state) zq_async::clear_vector_registers();
}
BENCHMARK(BM_ClearOnly);

}  // namespace
