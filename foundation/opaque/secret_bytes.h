#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zq_opaque_types {

// Allocator that overwrites every byte of a block with zeros before handing
// it back, so whatever a container held (also bytes beyond its size, up to
// its capacity) does not outlive it in freed memory. `Backing` is the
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

  T* allocate(std::size_t n) { return Backing{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    OPENSSL_cleanse(p, n * sizeof(T));
    Backing{}.deallocate(p, n);
  }

  template <typename U, typename B>
  bool operator==(const WipingAllocator<U, B>&) const noexcept {
    return true;
  }
};

// Bytes of key material or other secrets; wiped when released or regrown.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// A vector whose buffer is wiped when released or regrown, for elements
// that hold a secret inside themselves (rather than in a wiping buffer of
// their own).
template <typename T>
using WipingVector = std::vector<T, WipingAllocator<T>>;

}  // namespace zq_opaque_types
