// now_seconds on the POSIX monotonic clock.
#include "olvix/clock.h"

#include <time.h>

double now_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
