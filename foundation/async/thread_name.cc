#include "foundation/async/thread_name.h"

#include <pthread.h>

namespace zq_async {

static_assert(sizeof(kIoThreadName) <= 16 && sizeof(kDeliveryThreadName) <= 16,
              "the kernel keeps 15 bytes of a thread's name");

void name_thread(std::thread& thread, const char* name) noexcept {
  // Fails only for a name that is too long; the thread then keeps its name.
  pthread_setname_np(thread.native_handle(), name);
}

}  // namespace zq_async
