// now_seconds on the Windows performance counter: whole seconds from counter / frequency,
// plus the remainder scaled to whole nanoseconds, so the value never loses its fine part.
#include "olvix/clock.h"

#include <windows.h>

double now_seconds() {
  LARGE_INTEGER freq, count;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&count);
  long long f = freq.QuadPart > 0 ? freq.QuadPart : 1;
  long long whole = count.QuadPart / f;
  long long rest = count.QuadPart % f;
  // rest < f, and counters tick at most a few GHz, so rest * 1e9 fits in 64 bits.
  long long nanos = rest * 1000000000LL / f;
  return static_cast<double>(whole) + static_cast<double>(nanos) / 1e9;
}
