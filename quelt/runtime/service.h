// The common runtime's background work: the wake pipe, the SIGINT/SIGTERM handlers and the
// service thread that writes the CSV samples, takes the screenshot and ends the process, or
// is stopped by the main thread before it closes the display. None of it exists unless
// --logging or --screenshot was given.
#pragma once
#include <X11/Xlib.h>

#include <csignal>

// The wake pipe: [0] read end, [1] write end; both -1 until (and unless) it is created.
extern int g_quelt_wait[2];
// Set to 1 by the signal handlers; read by the service thread.
extern volatile std::sig_atomic_t g_quelt_stop;

// Called once by the application right after its main window is created (before mapping).
// With --logging or --screenshot: creates the wake pipe, opens the CSV log (on failure
// prints "error: ..." and exits with status 2), installs the handlers and starts the
// service thread. Without either option it does nothing. The application's name and log
// columns are those it gave to quelt_options_parse.
void quelt_start_common(Display* display, Window window);

// Called by the application before it closes the display: tells the service thread to end
// and waits for it, so that no thread uses the display after XCloseDisplay. A screenshot
// already under way is finished first (and then ends the process as usual). Does nothing
// when no thread runs.
void quelt_stop_common();

// The body of the service thread; every way out of it ends the process, except the return
// that quelt_stop_common asks for.
void quelt_common_thread(Display* display, Window window);

// The handlers installed for SIGTERM and SIGINT: set g_quelt_stop, wake the service thread.
extern "C" void quelt_on_sigterm(int sig);
extern "C" void quelt_on_sigint(int sig);
