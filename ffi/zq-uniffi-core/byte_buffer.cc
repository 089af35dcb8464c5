#include "ffi/zq-uniffi-core/byte_buffer.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "foundation/zq-log/log.h"

namespace zq_uniffi_core {
namespace {

constexpr std::int64_t kMaxBufferSize = std::numeric_limits<std::int32_t>::max();

std::unexpected<BufferRuleBroken> broken(std::string_view rule) { return std::unexpected(rule); }

// How a live block was made, and so how it is released.
enum class Origin {
  kMalloc,      // by new_block: wiped, then freed
  kWipingText,  // a wiping text's own buffer, taken over: its allocator wipes and frees it
};

// The blocks this library handed out in buffers and has not released, with
// their capacities and origins: a buffer the host made up, or freed before,
// is refused before its memory is touched.
class LiveBlocks {
 public:
  // Throws std::bad_alloc.
  void add(const std::uint8_t* data, std::int32_t capacity, Origin origin) {
    std::lock_guard lock(mutex_);
    blocks_.emplace(data, Block{capacity, origin});
  }

  // The broken rule, if `buffer` is not a live block of its capacity.
  std::expected<void, BufferRuleBroken> check(const ByteBuffer& buffer) {
    std::lock_guard lock(mutex_);
    auto found = find_locked(buffer);
    if (!found) return std::unexpected(found.error());
    return {};
  }

  // Like check, and the block is no longer live when it was: its origin.
  std::expected<Origin, BufferRuleBroken> take(const ByteBuffer& buffer) {
    std::lock_guard lock(mutex_);
    auto found = find_locked(buffer);
    if (!found) return std::unexpected(found.error());
    const Origin origin = (*found)->second.origin;
    blocks_.erase(*found);
    return origin;
  }

  static LiveBlocks& shared() {
    static LiveBlocks* const blocks = new LiveBlocks();
    return *blocks;
  }

 private:
  struct Block {
    std::int32_t capacity;
    Origin origin;
  };
  using Blocks = std::unordered_map<const std::uint8_t*, Block>;

  std::expected<Blocks::iterator, BufferRuleBroken> find_locked(const ByteBuffer& buffer) {
    auto found = blocks_.find(buffer.data);
    if (found == blocks_.end()) {
      ZQ_LOG(zq_log::Level::Error, "{}", kUnknownBuffer);
      return broken(kUnknownBuffer);
    }
    if (found->second.capacity != buffer.capacity) {
      return broken("buffer capacity differs from the one the library made");
    }
    return found;
  }

  std::mutex mutex_;
  Blocks blocks_;
};

// A new block of `size` bytes (> 0) for a buffer, live until released; null
// when memory runs out.
std::uint8_t* new_block(std::size_t size, bool zeroed) {
  auto* data = static_cast<std::uint8_t*>(zeroed ? std::calloc(size, 1) : std::malloc(size));
  if (data == nullptr) return nullptr;
  try {
    LiveBlocks::shared().add(data, static_cast<std::int32_t>(size), Origin::kMalloc);
  } catch (...) {
    std::free(data);
    return nullptr;
  }
  return data;
}

// Wipes a valid buffer's whole capacity and frees it. Its block must have
// been taken out of the live ones.
void release(ByteBuffer buffer, Origin origin) {
  if (buffer.data == nullptr) return;
  const auto capacity = static_cast<std::size_t>(buffer.capacity);
  switch (origin) {
    case Origin::kMalloc:
      OPENSSL_cleanse(buffer.data, capacity);
      std::free(buffer.data);
      return;
    case Origin::kWipingText:
      zq_opaque_types::WipingAllocator<char>().deallocate(reinterpret_cast<char*>(buffer.data),
                                                          capacity);
      return;
  }
}

// The rules, then that a buffer with data is a live block of the library's.
std::expected<void, BufferRuleBroken> check_live(const ByteBuffer& buffer) {
  if (auto valid = check_buffer(buffer); !valid) return valid;
  if (buffer.data == nullptr) return {};
  return LiveBlocks::shared().check(buffer);
}

// Like check_live; the block is the caller's to release (as its origin
// says) when it was live.
std::expected<Origin, BufferRuleBroken> take_live(const ByteBuffer& buffer) {
  if (auto valid = check_buffer(buffer); !valid) return std::unexpected(valid.error());
  if (buffer.data == nullptr) return Origin::kMalloc;
  return LiveBlocks::shared().take(buffer);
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
  std::uint8_t* data = new_block(static_cast<std::size_t>(size), true);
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
  std::uint8_t* data = new_block(bytes.size(), false);
  if (data == nullptr) return broken("buffer allocation failed");
  std::memcpy(data, bytes.data(), bytes.size());
  const auto size = static_cast<std::int32_t>(bytes.size());
  return ByteBuffer{size, size, data};
}

std::expected<ByteBuffer, BufferRuleBroken> buffer_taking(zq_opaque_types::OpaqueString text) {
  if (text.size() > static_cast<std::size_t>(kMaxBufferSize)) {
    return broken("buffer size must fit in a signed 32-bit integer");
  }
  if (text.empty()) return kEmptyBuffer;
  // A capacity the boundary cannot state is handed out as a copy.
  if (text.capacity() > static_cast<std::size_t>(kMaxBufferSize))
    return buffer_holding(text.view());
  const auto block = std::move(text).release_buffer();
  auto* data = reinterpret_cast<std::uint8_t*>(block.data);
  const ByteBuffer buffer{static_cast<std::int32_t>(block.capacity),
                          static_cast<std::int32_t>(block.size), data};
  try {
    LiveBlocks::shared().add(data, buffer.capacity, Origin::kWipingText);
  } catch (...) {
    release(buffer, Origin::kWipingText);
    return broken("buffer allocation failed");
  }
  return buffer;
}

std::expected<void, BufferRuleBroken> free_buffer(ByteBuffer buffer) {
  auto live = take_live(buffer);
  if (!live) return std::unexpected(live.error());
  release(buffer, *live);
  return {};
}

std::expected<ByteBuffer, BufferRuleBroken> reserve_buffer(ByteBuffer buffer,
                                                           std::int32_t additional) {
  if (auto live = check_live(buffer); !live) return std::unexpected(live.error());
  if (additional < 0) return broken("additional size must not be negative");
  const std::int64_t needed = std::int64_t{buffer.len} + additional;
  if (needed > kMaxBufferSize) {
    return broken("reserved capacity must fit in a signed 32-bit integer");
  }
  if (needed <= buffer.capacity) return buffer;
  std::uint8_t* data = new_block(static_cast<std::size_t>(needed), false);
  if (data == nullptr) return broken("buffer allocation failed");
  const ByteBuffer grown{static_cast<std::int32_t>(needed), buffer.len, data};
  auto taken = take_live(buffer);
  if (!taken) {                           // freed by another thread meanwhile
    static_cast<void>(take_live(grown));  // never handed out
    release(grown, Origin::kMalloc);
    return std::unexpected(taken.error());
  }
  // Every byte of the old capacity moves, as a realloc would move it.
  if (buffer.capacity > 0) {
    std::memcpy(data, buffer.data, static_cast<std::size_t>(buffer.capacity));
  }
  release(buffer, *taken);
  return grown;
}

std::expected<zq_opaque_types::OpaqueString, BufferRuleBroken> take_buffer_bytes(
    ByteBuffer buffer) {
  auto live = take_live(buffer);
  if (!live) return std::unexpected(live.error());
  if (buffer.data == nullptr) return zq_opaque_types::OpaqueString();
  zq_opaque_types::OpaqueString bytes(std::string_view(reinterpret_cast<const char*>(buffer.data),
                                                       static_cast<std::size_t>(buffer.len)));
  release(buffer, *live);
  return bytes;
}

}  // namespace zq_uniffi_core
