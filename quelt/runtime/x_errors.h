// The toolkit's X error handler. Xlib's default handler prints the error and ends the
// process; this one records the error, prints one line for it and lets the program go on
// (a failing call returns its null result). The expected failure, an XGetImage of a window
// that is not viewable, stays silent: its caller reports it. The application installs it
// right after XOpenDisplay.
#pragma once
#include <X11/Xlib.h>

// One recorded X error.
struct QueltXError {
  int error_code = 0;    // BadMatch, BadWindow, ...
  int request_code = 0;  // the major opcode of the failed request
  int minor_code = 0;
  unsigned long serial = 0;
  unsigned long resource_id = 0;
};

// Installs the handler (process-wide; safe to call more than once). Each unexpected error
// prints "error: X error NAME, request MAJOR.MINOR, resource 0xID" on standard error, at
// most ten lines a second.
void quelt_install_x_error_handler();

// How many X errors were recorded since the start, and the latest one.
unsigned long quelt_x_error_count();
QueltXError quelt_x_last_error();
