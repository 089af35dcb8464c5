#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace zq_json {

// Memory that the strings and containers of one document read into a value
// tree are carved from, so that reading allocates a few large chunks rather
// than a block per string, and the tree touches few more pages than its
// text.
//
// Lifetime: counted. The reader holds a reference while it reads and every
// text and container carved from the arena holds one, so a value moved out
// of its tree keeps its bytes alive. When the last reference goes, every
// byte carved is overwritten with zeros before the chunks are freed.
//
// Large chunks are mapped on their own, so the memory of a large document
// goes back to the system with it.
//
// Threads: only the reader that made the arena carves from it, and only
// while it reads. The tree's holders then only let go of their references,
// which may happen on any thread.
class Arena {
 public:
  // A new arena whose first chunk holds `first_chunk` bytes (later chunks
  // grow). The caller holds its one reference.
  static Arena* create(std::size_t first_chunk);

  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // `size` bytes aligned to `align` (a power of two no larger than the
  // alignment of std::max_align_t).
  void* allocate(std::size_t size, std::size_t align);

  void add_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
  }

 private:
  struct Chunk;

  explicit Arena(std::size_t first_chunk) : next_chunk_size_(first_chunk) {}
  ~Arena() = default;
  void* allocate_in_new_chunk(std::size_t size, std::size_t align);
  void destroy();

  std::atomic<std::size_t> refs_{1};
  Chunk* chunks_ = nullptr;  // newest first
  char* next_ = nullptr;     // free space of the newest chunk
  char* end_ = nullptr;
  std::size_t next_chunk_size_;
};

// A counted reference to an arena, or none. Move-only: what holds one
// either keeps it or hands it on.
class ArenaRef {
 public:
  ArenaRef() = default;
  // Adopts a reference the caller holds.
  static ArenaRef adopt(Arena* arena) { return ArenaRef(arena); }
  // Takes a reference of its own.
  static ArenaRef share(Arena& arena) {
    arena.add_ref();
    return ArenaRef(&arena);
  }
  ArenaRef(ArenaRef&& other) noexcept : arena_(std::exchange(other.arena_, nullptr)) {}
  ArenaRef& operator=(ArenaRef&& other) noexcept {
    ArenaRef(std::move(other)).swap(*this);
    return *this;
  }
  ~ArenaRef() {
    if (arena_ != nullptr) arena_->release();
  }

  Arena* get() const { return arena_; }
  explicit operator bool() const { return arena_ != nullptr; }
  void swap(ArenaRef& other) noexcept { std::swap(arena_, other.arena_); }

 private:
  explicit ArenaRef(Arena* arena) : arena_(arena) {}
  Arena* arena_ = nullptr;
};

}  // namespace zq_json
