// The toolkit's X error handler. Xlib's default handler prints the error and ends the
// process; this one records the error and lets the failing call return its null result,
// so that a failed request (an XGetImage of a window that is not viewable) is reported by
// its caller instead. The application installs it right after XOpenDisplay.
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

// Installs the recording handler (process-wide; safe to call more than once).
void quelt_install_x_error_handler();

// How many X errors were recorded since the start, and the latest one.
unsigned long quelt_x_error_count();
QueltXError quelt_x_last_error();
