// Pins the calling process (a forked child) to the core it runs on, as
// `taskset -c` would; false when the mask cannot be set.
#pragma once
#include <sched.h>

inline bool PinToOneCore() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  return sched_setaffinity(0, sizeof one, &one) == 0;
}
