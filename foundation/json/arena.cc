#include "foundation/json/arena.h"

#include <openssl/crypto.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace zq_json {
namespace {

// Chunks double up to this size; a larger request gets a chunk of its own size.
constexpr std::size_t kLargestChunk = std::size_t{1} << 20;
// Chunks of at least this size are mapped on their own and unmapped when
// their arena goes, so that a large document hands its pages straight back
// to the system: from the heap, kept memory near its top would stop it from
// shrinking. Smaller chunks come from the heap.
constexpr std::size_t kMappedChunk = std::size_t{64} << 10;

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

  static Chunk* make(std::size_t capacity) {
    const std::size_t size = sizeof(Chunk) + capacity;
    void* memory = nullptr;
    if (capacity >= kMappedChunk) {
      // Populated at once: the reader fills it straight away, and one call
      // brings its pages in faster than a fault for each.
      memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (memory == MAP_FAILED) throw std::bad_alloc();
    } else {
      memory = std::malloc(size);
      if (memory == nullptr) throw std::bad_alloc();
    }
    auto* chunk = static_cast<Chunk*>(memory);
    chunk->capacity = capacity;
    return chunk;
  }

  // Wipes what was carved and gives the memory back.
  void release() {
    OPENSSL_cleanse(bytes(), used);
    if (capacity >= kMappedChunk) {
      munmap(this, sizeof(Chunk) + capacity);
    } else {
      std::free(this);
    }
  }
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
  Chunk* chunk = Chunk::make(capacity);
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
    chunk->release();
    chunk = next;
  }
  delete this;
}

}  // namespace zq_json
