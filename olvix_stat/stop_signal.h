// SIGINT and SIGTERM as a descriptor: the handlers write one byte into a pipe whose read end
// a loop can poll beside its other descriptors, or wait on between two readings.
#pragma once

// Installs the handlers once and returns the pipe's read end (-1 when no pipe could be made).
int stop_signal_fd();

// SIGHUP (the terminal of a closed session) stops as SIGINT does; after stop_signal_fd.
void stop_on_hangup();

// Waits up to seconds; true as soon as SIGINT or SIGTERM has arrived.
bool wait_for_stop(double seconds);
