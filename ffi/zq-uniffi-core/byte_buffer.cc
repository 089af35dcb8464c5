#include "ffi/zq-uniffi-core/byte_buffer.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace zq_uniffi_core {
namespace {

constexpr std::int64_t kMaxBufferSize = std::numeric_limits<std::int32_t>::max();

std::unexpected<BufferRuleBroken> broken(std::string_view rule) { return std::unexpected(rule); }

// Wipes a valid buffer's whole capacity and frees it.
void release(ByteBuffer buffer) {
  if (buffer.data == nullptr) return;
  OPENSSL_cleanse(buffer.data, static_cast<std::size_t>(buffer.capacity));
  std::free(buffer.data);
}

}  // namespace

std::expected<void, BufferRuleBroken> check_buffer(const ByteBuffer& buffer) {
  if (buffer.data == nullptr) {
    if (buffer.capacity != 0 || buffer.len != 0) {
      return broken("buffer with null data must have capacity and len 0");
    }
    return {};
  }
  if (buffer.capacity < 0) return broken("buffer capacity must not be negative");
  if (buffer.len < 0) return broken("buffer len must not be negative");
  if (buffer.len > buffer.capacity) return broken("buffer len must not exceed its capacity");
  return {};
}

std::expected<ByteBuffer, BufferRuleBroken> allocate_buffer(std::int32_t size) {
  if (size >= kMaxBufferSize) return broken("buffer size must be below 2147483647");
  if (size <= 0) return kEmptyBuffer;
  auto* data = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(size), 1));
  if (data == nullptr) return broken("buffer allocation failed");
  return ByteBuffer{size, size, data};
}

std::expected<ByteBuffer, BufferRuleBroken> buffer_from_host_bytes(HostBytes bytes) {
  if (bytes.len < 0) return broken("host bytes len must not be negative");
  if (bytes.data == nullptr && bytes.len != 0) {
    return broken("host bytes with null data must have len 0");
  }
  return buffer_holding(std::string_view(reinterpret_cast<const char*>(bytes.data),
                                         static_cast<std::size_t>(bytes.len)));
}

std::expected<ByteBuffer, BufferRuleBroken> buffer_holding(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(kMaxBufferSize)) {
    return broken("buffer size must fit in a signed 32-bit integer");
  }
  if (bytes.empty()) return kEmptyBuffer;
  auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
  if (data == nullptr) return broken("buffer allocation failed");
  std::memcpy(data, bytes.data(), bytes.size());
  const auto size = static_cast<std::int32_t>(bytes.size());
  return ByteBuffer{size, size, data};
}

std::expected<void, BufferRuleBroken> free_buffer(ByteBuffer buffer) {
  if (auto valid = check_buffer(buffer); !valid) return valid;
  release(buffer);
  return {};
}

std::expected<ByteBuffer, BufferRuleBroken> reserve_buffer(ByteBuffer buffer,
                                                           std::int32_t additional) {
  if (auto valid = check_buffer(buffer); !valid) return std::unexpected(valid.error());
  if (additional < 0) return broken("additional size must not be negative");
  const std::int64_t needed = std::int64_t{buffer.len} + additional;
  if (needed > kMaxBufferSize) {
    return broken("reserved capacity must fit in a signed 32-bit integer");
  }
  if (needed <= buffer.capacity) return buffer;
  auto* data = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(needed)));
  if (data == nullptr) return broken("buffer allocation failed");
  // Every byte of the old capacity moves, as a realloc would move it.
  if (buffer.capacity > 0) {
    std::memcpy(data, buffer.data, static_cast<std::size_t>(buffer.capacity));
  }
  release(buffer);
  return ByteBuffer{static_cast<std::int32_t>(needed), buffer.len, data};
}

std::expected<zq_opaque_types::OpaqueString, BufferRuleBroken> take_buffer_bytes(
    ByteBuffer buffer) {
  if (auto valid = check_buffer(buffer); !valid) return std::unexpected(valid.error());
  if (buffer.data == nullptr) return zq_opaque_types::OpaqueString();
  zq_opaque_types::OpaqueString bytes(std::string_view(reinterpret_cast<const char*>(buffer.data),
                                                       static_cast<std::size_t>(buffer.len)));
  release(buffer);
  return bytes;
}

}  // namespace zq_uniffi_core
