#pragma once

#include <cstdint>
#include <functional>
#include <span>

// Test-only seam: replaces the operating system's random source for the
// current thread while an instance lives. Production code never uses it.
namespace zq_random::testing {

// Fills the buffer and answers true, or answers false for a failed draw.
using ByteSource = std::function<bool(std::span<std::uint8_t>)>;

class ScopedByteSource {
 public:
  explicit ScopedByteSource(ByteSource source);
  ~ScopedByteSource();
  ScopedByteSource(const ScopedByteSource&) = delete;
  ScopedByteSource& operator=(const ScopedByteSource&) = delete;

 private:
  ByteSource source_;
  ByteSource* previous_;
};

}  // namespace zq_random::testing
