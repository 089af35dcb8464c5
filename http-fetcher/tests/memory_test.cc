// The fetcher when memory runs out. This executable replaces the global
// allocation functions: while a test sets a limit, every allocation of at
// least that many bytes throws std::bad_alloc, as in a process whose address
// space is used up. (The sanitizers' allocator never throws, so the limit is
// set here rather than with an address-space limit.)

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "http-fetcher/client_fetcher.h"
#include "http-fetcher/tests/fetch_helpers.h"
#include "http-fetcher/tests/loopback_server.h"

namespace {

std::atomic<std::size_t> failing_size{0};  // 0: no allocation fails

void* allocate(std::size_t size, std::size_t alignment) {
  const std::size_t limit = failing_size.load(std::memory_order_relaxed);
  if (limit != 0 && size >= limit) throw std::bad_alloc();
  void* block = nullptr;
  if (posix_memalign(&block, std::max(alignment, sizeof(void*)), size == 0 ? 1 : size) != 0) {
    throw std::bad_alloc();
  }
  return block;
}

void* allocate_or_null(std::size_t size, std::size_t alignment) noexcept {
  try {
    return allocate(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

constexpr std::size_t kPlain = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

}  // namespace

// Every form, so that no block is taken by one allocator and given back to
// another. Visible to the shared libraries too (the build hides symbols).
#define ZQ_REPLACED __attribute__((visibility("default")))
ZQ_REPLACED void* operator new(std::size_t size) { return allocate(size, kPlain); }
ZQ_REPLACED void* operator new[](std::size_t size) { return allocate(size, kPlain); }
ZQ_REPLACED void* operator new(std::size_t size, std::align_val_t align) {
  return allocate(size, static_cast<std::size_t>(align));
}
ZQ_REPLACED void* operator new[](std::size_t size, std::align_val_t align) {
  return allocate(size, static_cast<std::size_t>(align));
}
ZQ_REPLACED void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, kPlain);
}
ZQ_REPLACED void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, kPlain);
}
ZQ_REPLACED void* operator new(std::size_t size, std::align_val_t align,
                               const std::nothrow_t&) noexcept {
  return allocate_or_null(size, static_cast<std::size_t>(align));
}
ZQ_REPLACED void* operator new[](std::size_t size, std::align_val_t align,
                                 const std::nothrow_t&) noexcept {
  return allocate_or_null(size, static_cast<std::size_t>(align));
}
ZQ_REPLACED void operator delete(void* block) noexcept { std::free(block); }
ZQ_REPLACED void operator delete[](void* block) noexcept { std::free(block); }
ZQ_REPLACED void operator delete(void* block, std::size_t) noexcept { std::free(block); }
ZQ_REPLACED void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
ZQ_REPLACED void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
ZQ_REPLACED void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
ZQ_REPLACED void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
ZQ_REPLACED void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
ZQ_REPLACED void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
ZQ_REPLACED void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
ZQ_REPLACED void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
ZQ_REPLACED void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
// Large wiping buffers are mapped on their own: an anonymous mapping of at
// least the limit fails as well. Not instrumented for ThreadSanitizer, whose
// runtime maps memory through it while it starts, before it can track calls.
extern "C" ZQ_REPLACED __attribute__((no_sanitize("thread"))) void* mmap(void* address,
                                                                         std::size_t length,
                                                                         int protection, int flags,
                                                                         int fd, off_t offset) {
  const std::size_t limit = failing_size.load(std::memory_order_relaxed);
  if (limit != 0 && length >= limit && (flags & MAP_ANONYMOUS) != 0) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return reinterpret_cast<void*>(
      ::syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}

#undef ZQ_REPLACED

namespace zq_client_fetcher {
namespace {

using testing::ContinuationLog;
using testing::FetchFuture;
using zq_http_fetcher::Method;
using zq_http_fetcher::testing::LoopbackServer;

constexpr std::size_t kFailingSize = std::size_t{16} << 20;

// Fetches `url` while allocations of kFailingSize bytes or more fail.
std::string fetch_short_of_memory(ClientFetcher& fetcher, const std::string& url) {
  ContinuationLog log;
  FetchFuture future(fetcher.request(url, Method::kGet, {}, {}, {}), &testing::trap);
  failing_size = kFailingSize;
  zq_http_fetcher::FetchResult result = testing::run(future, log);
  failing_size = 0;
  return testing::outcome(result);
}

// An answer that announces 200 MiB and sends one byte costs what arrives,
// even where the announced length cannot be reserved.
TEST(FetcherMemoryTest, AnnouncedLengthIsNotReservedUpFront) {
  const LoopbackServer& server = LoopbackServer::get();
  ClientFetcher fetcher;
  EXPECT_EQ(fetch_short_of_memory(fetcher, server.http("/large?bytes=209715200&send=1")),
            "error: error issuing the request with libcurl: answer from url (<redacted URL>) was "
            "cut short: 1 of its announced 209715200 bytes arrived (transfer closed with "
            "209715199 bytes remaining to read)");
}

// A body that grows past what the process can hold fails its request with
// a clear error; the I/O thread and the process go on.
TEST(FetcherMemoryTest, AnswerTheProcessCannotHoldFailsOnlyItsRequest) {
  const LoopbackServer& server = LoopbackServer::get();
  ClientFetcher fetcher;
  for (const char* announce : {"1", "0"}) {
    SCOPED_TRACE(announce);
    EXPECT_EQ(fetch_short_of_memory(
                  fetcher, server.http(std::string("/large?bytes=41943040&announce=") + announce)),
              std::string(testing::kTransportPrefix) +
                  "answer from url (<redacted URL>) could not be held: out of memory");
    EXPECT_EQ(fetch_short_of_memory(fetcher, server.http("/status/200")), "body of 200");
  }
}

}  // namespace
}  // namespace zq_client_fetcher
