#include "foundation/json/arena.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace zq_json {
namespace {

// Chunks double up to this size; a larger request gets a chunk of its own size.
constexpr std::size_t kLargestChunk = std::size_t{1} << 20;
// Chunks of the largest size that the process keeps, wiped, for the next
// large document rather than handing them back to the system: a freed tree
// would otherwise give its pages back and the next one fault them in again.
constexpr std::size_t kChunksKept = 16;

char* align_up(char* p, std::size_t align) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  return reinterpret_cast<char*>((address + align - 1) & ~(std::uintptr_t{align} - 1));
}

}  // namespace

// A chunk's header; its bytes follow it.
struct alignas(std::max_align_t) Arena::Chunk {
  Chunk* next;
  std::size_t capacity;
  std::size_t used;  // bytes carved (up to the end of the last block carved)
  char* bytes() { return reinterpret_cast<char*>(this) + sizeof(Chunk); }
};

// Wiped chunks of kLargestChunk bytes kept for reuse.
class Arena::ChunkCache {
 public:
  static ChunkCache& instance() {
    static ChunkCache* cache = new ChunkCache;  // never destroyed: arenas may outlive statics
    return *cache;
  }
  Chunk* take() {
    const std::lock_guard lock(mutex_);
    if (count_ == 0) return nullptr;
    return chunks_[--count_];
  }
  // False when the cache is full.
  bool keep(Chunk* chunk) {
    const std::lock_guard lock(mutex_);
    if (count_ == kChunksKept) return false;
    chunks_[count_++] = chunk;
    return true;
  }

 private:
  std::mutex mutex_;
  Chunk* chunks_[kChunksKept] = {};
  std::size_t count_ = 0;
};

Arena* Arena::create(std::size_t first_chunk) {
  return new Arena(std::min(first_chunk, kLargestChunk));
}

void* Arena::allocate(std::size_t size, std::size_t align) {
  char* start = align_up(next_, align);
  if (next_ == nullptr || start > end_ || size > static_cast<std::size_t>(end_ - start)) {
    return allocate_in_new_chunk(size, align);
  }
  next_ = start + size;
  chunks_->used = static_cast<std::size_t>(next_ - chunks_->bytes());
  return start;
}

void* Arena::allocate_in_new_chunk(std::size_t size, std::size_t align) {
  const std::size_t capacity = std::max(next_chunk_size_, size + align);
  next_chunk_size_ = std::min(next_chunk_size_ * 2, kLargestChunk);
  Chunk* chunk = capacity == kLargestChunk ? ChunkCache::instance().take() : nullptr;
  if (chunk == nullptr) {
    void* memory = std::malloc(sizeof(Chunk) + capacity);
    if (memory == nullptr) throw std::bad_alloc();
    chunk = static_cast<Chunk*>(memory);
    chunk->capacity = capacity;
  }
  chunk->next = chunks_;
  chunk->used = 0;
  chunks_ = chunk;
  next_ = chunk->bytes();
  end_ = next_ + capacity;
  return allocate(size, align);
}

void Arena::destroy() {
  for (Chunk* chunk = chunks_; chunk != nullptr;) {
    Chunk* next = chunk->next;
    OPENSSL_cleanse(chunk->bytes(), chunk->used);
    if (chunk->capacity != kLargestChunk || !ChunkCache::instance().keep(chunk)) std::free(chunk);
    chunk = next;
  }
  delete this;
}

}  // namespace zq_json
