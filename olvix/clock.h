// The monotonic clock that time-stamps samples (clock_posix.cpp, clock_win32.cpp).
#pragma once

// Seconds on a monotonic clock with an arbitrary origin.
double now_seconds();
