// Preloaded into a host test process built with AddressSanitizer: looks
// into every block the process frees for marker byte strings (secrets the
// test planted: token, keys, item values) and reports each block that still
// holds one.
//
// It hooks the sanitizer's allocator rather than interposing free() and
// realloc() itself, since the sanitizer runtime already owns those symbols.
// The free hook runs for free(), every operator delete, and the old block of
// a realloc() (the sanitizer's realloc always moves the block), while the
// block is still allocated and unchanged.
//
// A report goes to stderr: the line
//   ZQ-SECRET-SCAN hit marker=<name> size=<block size>
// then the stack of the free as the sanitizer prints it, then
//   ZQ-SECRET-SCAN end
// The test registers its markers, and reads the counters, through the
// exported functions at the end (ctypes).

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                  std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* block);
void __sanitizer_print_stack_trace();
}

namespace {

constexpr std::size_t kMaxMarkers = 128;
constexpr std::size_t kMaxMarkerLength = 4096;
constexpr std::size_t kMaxNameLength = 96;

struct Marker {
  char name[kMaxNameLength];
  unsigned char bytes[kMaxMarkerLength];
  std::size_t length;
};

// Slots are filled under `add_lock` and published by `marker_count`
// (release); the hook reads only published slots, so it never locks.
Marker markers[kMaxMarkers];
std::atomic<std::size_t> marker_count{0};
std::atomic_flag add_lock = ATOMIC_FLAG_INIT;

std::atomic<unsigned long> scanned_blocks{0};
std::atomic<unsigned long> hit_count{0};
// One report at a time, so that reports of different threads do not mix.
std::atomic_flag report_lock = ATOMIC_FLAG_INIT;

// Set while this thread is inside the hook: whatever the reporting itself
// frees is not scanned.
thread_local bool in_hook __attribute__((tls_model("initial-exec"))) = false;

void lock(std::atomic_flag& flag) {
  while (flag.test_and_set(std::memory_order_acquire)) {
  }
}
void unlock(std::atomic_flag& flag) { flag.clear(std::memory_order_release); }

void write_text(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

void report(const Marker& marker, std::size_t size) {
  lock(report_lock);
  char header[kMaxNameLength + 64];
  const int length = std::snprintf(header, sizeof header, "ZQ-SECRET-SCAN hit marker=%s size=%zu\n",
                                   marker.name, size);
  if (length > 0) write_text(header, static_cast<std::size_t>(length));
  __sanitizer_print_stack_trace();
  static constexpr char kEnd[] = "ZQ-SECRET-SCAN end\n";
  write_text(kEnd, sizeof kEnd - 1);
  unlock(report_lock);
}

void on_malloc(const volatile void*, std::size_t) {}

void on_free(const volatile void* block) {
  if (in_hook || block == nullptr) return;
  const std::size_t count = marker_count.load(std::memory_order_acquire);
  if (count == 0) return;
  in_hook = true;
  const std::size_t size = __sanitizer_get_allocated_size(block);
  const auto* bytes =
      const_cast<const unsigned char*>(static_cast<const volatile unsigned char*>(block));
  scanned_blocks.fetch_add(1, std::memory_order_relaxed);
  for (std::size_t i = 0; i < count; ++i) {
    const Marker& marker = markers[i];
    if (size >= marker.length && memmem(bytes, size, marker.bytes, marker.length) != nullptr) {
      hit_count.fetch_add(1, std::memory_order_relaxed);
      report(marker, size);
    }
  }
  in_hook = false;
}

__attribute__((constructor)) void install_hooks() {
  if (__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) == 0) {
    static constexpr char kFailed[] = "ZQ-SECRET-SCAN could not install its allocator hooks\n";
    write_text(kFailed, sizeof kFailed - 1);
  }
}

}  // namespace

extern "C" {

// Adds a marker: `length` bytes (1 to 4096) and a name for the reports (up to
// 95 bytes). Returns 0 when the table is full or an argument does not fit.
__attribute__((visibility("default"))) int zq_secret_scan_add_marker(const char* name,
                                                                     const unsigned char* bytes,
                                                                     std::size_t length) {
  const std::size_t name_length = std::strlen(name);
  if (length == 0 || length > kMaxMarkerLength || name_length >= kMaxNameLength) return 0;
  lock(add_lock);
  const std::size_t slot = marker_count.load(std::memory_order_relaxed);
  if (slot == kMaxMarkers) {
    unlock(add_lock);
    return 0;
  }
  std::memcpy(markers[slot].name, name, name_length + 1);
  std::memcpy(markers[slot].bytes, bytes, length);
  markers[slot].length = length;
  marker_count.store(slot + 1, std::memory_order_release);
  unlock(add_lock);
  return 1;
}

// How many freed blocks were looked into, and how many marker hits there
// were, since the process started.
__attribute__((visibility("default"))) unsigned long zq_secret_scan_scanned_blocks() {
  return scanned_blocks.load(std::memory_order_relaxed);
}
__attribute__((visibility("default"))) unsigned long zq_secret_scan_hit_count() {
  return hit_count.load(std::memory_order_relaxed);
}

}  // extern "C"
