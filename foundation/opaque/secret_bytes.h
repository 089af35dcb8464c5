#pragma once

#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace zq_opaque_types {

namespace mapped_block {

// Blocks of at least this many bytes are mapped from the system on their
// own: reserving one takes address space only, each page becomes resident
// when it is first written, and releasing one wipes the pages that were
// written and gives them all back at once. So a large reservation that is
// never filled costs what was written (rounded up to a large page, below),
// and a released block never stays resident in an allocator's arena.
inline constexpr std::size_t kMinimumSize = std::size_t{256} << 10;

// Blocks of at least this many bytes start on a boundary of this size and
// ask for the system's large pages where it offers them on request: one
// fault then makes this many bytes resident instead of a single page.
inline constexpr std::size_t kLargePageSize = std::size_t{2} << 20;

inline void* map(std::size_t bytes) {
  const bool large = bytes >= kLargePageSize;
  // A large block is mapped with room to spare and trimmed to its
  // boundary, so that what stays mapped is its own pages only.
  const std::size_t mapped = large ? bytes + kLargePageSize : bytes;
  void* block = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  if (!large) return block;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t end = (start + mapped + page - 1) / page * page;
  const std::uintptr_t aligned = (start + kLargePageSize - 1) & ~(kLargePageSize - 1);
  const std::uintptr_t used_end = (aligned + bytes + page - 1) / page * page;
  if (aligned > start) ::munmap(block, aligned - start);
  if (end > used_end) ::munmap(reinterpret_cast<void*>(used_end), end - used_end);
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

// Wipes the pages of a block that are resident (a page never written is
// not, and holds nothing).
inline void wipe_resident_pages(void* block, std::size_t bytes) noexcept {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto* base = static_cast<unsigned char*>(block);
  unsigned char resident[512];
  for (std::size_t offset = 0; offset < bytes; offset += page * sizeof resident) {
    const std::size_t length = std::min(bytes - offset, page * sizeof resident);
    if (::mincore(base + offset, length, resident) != 0) {
      OPENSSL_cleanse(base + offset, length);
      continue;
    }
    for (std::size_t at = 0; at < length; at += page) {
      if (resident[at / page] & 1) OPENSSL_cleanse(base + offset + at, std::min(page, length - at));
    }
  }
}

// Wipes the bytes of a block past its first `used` and gives back the
// pages wholly past them (they read as zero if written again).
inline void give_back_after(void* block, std::size_t used, std::size_t bytes) noexcept {
  if (used >= bytes) return;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto* base = static_cast<unsigned char*>(block);
  const std::size_t first_spare_page = std::min((used + page - 1) / page * page, bytes);
  OPENSSL_cleanse(base + used, first_spare_page - used);
  if (first_spare_page == bytes) return;
  wipe_resident_pages(base + first_spare_page, bytes - first_spare_page);
  ::madvise(base + first_spare_page, bytes - first_spare_page, MADV_DONTNEED);
}

inline void release(void* block, std::size_t bytes) noexcept {
  wipe_resident_pages(block, bytes);
  ::munmap(block, bytes);
}

}  // namespace mapped_block

// Allocator that overwrites every byte of a block with zeros before handing
// it back, so whatever a container held (also bytes beyond its size, up to
// its capacity) does not outlive it in freed memory. Blocks of
// mapped_block::kMinimumSize bytes or more are mapped on their own, and
// only their pages that were written are wiped. `Backing` is the
// stateless allocator that provides the memory; only tests replace it.
template <typename T, typename Backing = std::allocator<T>>
struct WipingAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other =
        WipingAllocator<U, typename std::allocator_traits<Backing>::template rebind_alloc<U>>;
  };

  WipingAllocator() noexcept = default;
  template <typename U, typename B>
  WipingAllocator(const WipingAllocator<U, B>&) noexcept {}

  T* allocate(std::size_t n) {
    if (maps(n)) return static_cast<T*>(mapped_block::map(n * sizeof(T)));
    return Backing{}.allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (maps(n)) return mapped_block::release(p, n * sizeof(T));
    OPENSSL_cleanse(p, n * sizeof(T));
    Backing{}.deallocate(p, n);
  }

  template <typename U, typename B>
  bool operator==(const WipingAllocator<U, B>&) const noexcept {
    return true;
  }

  // Whether a block of `n` elements is mapped (see mapped_block): large
  // blocks of the standard backing.
  static bool maps(std::size_t n) noexcept {
    return std::is_same_v<Backing, std::allocator<T>> &&
           n >= mapped_block::kMinimumSize / sizeof(T);
  }
};

// Bytes of key material or other secrets; wiped when released or regrown.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Where the buffer of `bytes` is mapped, wipes its spare capacity and gives
// back the pages that only that holds (a large answer opened within its
// own buffer shrinks); otherwise does nothing. The capacity stays.
inline void give_back_spare_capacity(SecretBytes& bytes) noexcept {
  if (!WipingAllocator<std::uint8_t>::maps(bytes.capacity())) return;
  mapped_block::give_back_after(bytes.data(), bytes.size(), bytes.capacity());
}

// A vector whose buffer is wiped when released or regrown, for elements
// that hold a secret inside themselves (rather than in a wiping buffer of
// their own).
template <typename T>
using WipingVector = std::vector<T, WipingAllocator<T>>;

}  // namespace zq_opaque_types
