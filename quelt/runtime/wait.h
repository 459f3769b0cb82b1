// The two blocking waits of a Quelt program, the wake pipe they watch and the signals a
// failed write must not raise, one source per platform (wait_posix.cpp: select and poll;
// wait_win32.cpp: the thread's message queue and polling the pipe), chosen by CMake.
#pragma once

#include <X11/Xlib.h>

// The event loop's idle wait: returns when the display has input or `timeout_ms` has passed.
// Result: 0 when the timeout passed, > 0 when input is there, < 0 when the wait ended for
// any other reason (an interrupting signal, a failure). Call it only with no event queued.
int quelt_wait_display(Display* display, int timeout_ms);

// The service thread's wait on the wake pipe: returns when descriptor `fd` has data to read
// (it is not read) or `timeout_ms` has passed. A negative `fd` just sleeps for the timeout.
// Result: 1 readable, 0 timeout, -1 failure.
int quelt_wait_readable(int fd, int timeout_ms);

// Creates the wake pipe: fds[0] the read end, fds[1] the write end (on Windows a 4096-byte
// binary pipe). Returns 0, or -1 with fds left as they were.
int quelt_make_pipe(int fds[2]);

// Lets writes fail with an error instead of ending the process: a closed pipe or socket
// (SIGPIPE, then EPIPE) and the file size limit (SIGXFSZ, then EFBIG). Called first thing
// by the program; Windows has neither signal.
void quelt_ignore_write_signals();
