#pragma once

// Shared pieces of the fuzz targets: the input as text, and a property
// check that ends the run as a crash, so that the fuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace zq_fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Aborts with `property` unless it holds.
inline void check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property does not hold: %s\n", property);
  std::abort();
}

// Splits the first byte off as a selector among `choices` ways to use the
// rest; an empty input selects nothing.
struct Selected {
  bool valid = false;
  unsigned choice = 0;
  std::string_view rest;
};
inline Selected select(const std::uint8_t* data, std::size_t size, unsigned choices) {
  if (size == 0) return {};
  return {true, data[0] % choices, text_of(data + 1, size - 1)};
}

}  // namespace zq_fuzz
