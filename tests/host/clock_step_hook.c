/* Preloaded into a test or measurement process: shifts the process's wall
 * clock (CLOCK_REALTIME) by the seconds given to zq_clock_step_seconds, as a
 * laptop that resumed or a clock that was set does. Monotonic clocks are
 * left alone. The caller reaches the function through ctypes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <time.h>

static _Atomic long long step_ns;

#define ZQ_EXPORTED __attribute__((visibility("default")))

ZQ_EXPORTED void zq_clock_step_seconds(double seconds) {
  atomic_fetch_add(&step_ns, (long long)(seconds * 1e9));
}

ZQ_EXPORTED int clock_gettime(clockid_t clock, struct timespec* time) {
  static int (*real)(clockid_t, struct timespec*);
  if (real == 0) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  int result = real(clock, time);
  long long step = atomic_load(&step_ns);
  if (result == 0 && step != 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
    long long ns = (long long)time->tv_sec * 1000000000LL + time->tv_nsec + step;
    time->tv_sec = (time_t)(ns / 1000000000LL);
    time->tv_nsec = (long)(ns % 1000000000LL);
  }
  return result;
}
