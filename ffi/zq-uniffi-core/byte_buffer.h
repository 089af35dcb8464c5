#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "ffi/zq-uniffi-core/boundary_types.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_uniffi_core {

// Every function here checks the buffer rules of the boundary first. A broken
// rule is returned as a short message naming it, and then nothing has been
// touched: no buffer was read, freed or allocated.
using BufferRuleBroken = std::string_view;

// The broken rule of a buffer with data that the library did not make, or
// has released already.
inline constexpr BufferRuleBroken kUnknownBuffer = "unknown or freed buffer";

// An empty buffer: capacity 0, len 0, null data.
inline constexpr ByteBuffer kEmptyBuffer{0, 0, nullptr};

// The rule a buffer handed to the library breaks, if any: null data needs
// capacity and len 0; capacity and len are not negative; len <= capacity.
std::expected<void, BufferRuleBroken> check_buffer(const ByteBuffer& buffer);

// `size` zero bytes (empty for size <= 0); size must be below INT32_MAX.
std::expected<ByteBuffer, BufferRuleBroken> allocate_buffer(std::int32_t size);

// A copy of the host's bytes; len not negative, null data only with len 0.
std::expected<ByteBuffer, BufferRuleBroken> buffer_from_host_bytes(HostBytes bytes);

// A new buffer holding `bytes`, for handing out; its size must fit in int32.
std::expected<ByteBuffer, BufferRuleBroken> buffer_holding(std::string_view bytes);

// A buffer holding `text` in the text's own wiping block, taken over
// without a copy (one whose capacity does not fit in int32 is copied); its
// size must fit in int32. Its capacity may exceed its len.
std::expected<ByteBuffer, BufferRuleBroken> buffer_taking(zq_opaque_types::OpaqueString text);

// The functions below that take a buffer also refuse one whose data the
// library did not hand out (with that capacity) or has released: the host's
// memory, or a block freed before, is never touched.

// Releases a buffer the library made. Buffers carry argument and result
// texts, which may hold secrets: the whole capacity is wiped first.
std::expected<void, BufferRuleBroken> free_buffer(ByteBuffer buffer);

// The same bytes with capacity >= len + additional (the same buffer when it
// is already large enough). `additional` not negative; the grown size must
// fit in int32. On a broken rule the buffer is left as it was. A buffer that
// must grow moves to a new block; the old one is wiped and released.
std::expected<ByteBuffer, BufferRuleBroken> reserve_buffer(ByteBuffer buffer,
                                                           std::int32_t additional);

// Takes over an argument buffer: its bytes as a wiping text (arguments may
// carry secrets); the buffer is wiped and released.
std::expected<zq_opaque_types::OpaqueString, BufferRuleBroken> take_buffer_bytes(ByteBuffer buffer);

}  // namespace zq_uniffi_core
