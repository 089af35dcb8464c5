#pragma once

namespace zq_async {

// The names the library gives its own threads, as crash reports, debuggers
// and /proc/<pid>/task/<tid>/comm show them (at most 15 bytes).
inline constexpr char kIoThreadName[] = "zq-io";
inline constexpr char kDeliveryThreadName[] = "zq-delivery";

// Names the calling thread. A thread the library starts would otherwise
// carry the name of the host thread that started it.
void name_this_thread(const char* name) noexcept;

}  // namespace zq_async
