#pragma once

#include <thread>

namespace zq_async {

// The names the library gives its own threads, as crash reports, debuggers
// and /proc/<pid>/task/<tid>/comm show them (at most 15 bytes).
inline constexpr char kIoThreadName[] = "zq-io";
inline constexpr char kDeliveryThreadName[] = "zq-delivery";

// Names a thread the library has just started, from the thread that started
// it, so that the name is there once the start returns. The new thread
// would otherwise carry the name of the host thread that started it.
void name_thread(std::thread& thread, const char* name) noexcept;

}  // namespace zq_async
