// The waits of wait.h on Windows. The display has no descriptor here: its input is the
// thread's message queue. The wake pipe cannot be waited on by the socket poll, so it is
// looked at every 5 ms without being read. A failed write raises no signal here.
// The Win32 headers come first: some of their names are macros in the X11 headers.
#include <winsock2.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "quelt/runtime/wait.h"

#include <mutex>

int quelt_wait_display(Display*, int timeout_ms) {
  DWORD r = MsgWaitForMultipleObjectsEx(0, nullptr, timeout_ms < 0 ? 0 : (DWORD)timeout_ms,
                                        QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  if (r == WAIT_OBJECT_0) return 1;
  if (r == WAIT_TIMEOUT) return 0;
  return -1;
}

// 1 when `fd` has data, 0 when not (or when it cannot be asked).
static int has_data(int fd) {
  intptr_t h = _get_osfhandle(fd);
  if (h == (intptr_t)INVALID_HANDLE_VALUE || h == -2) {
    // No file behind the descriptor: it can only be a socket.
    static std::once_flag once;
    std::call_once(once, [] {
      WSADATA wsa;
      WSAStartup(MAKEWORD(2, 2), &wsa);
    });
    WSAPOLLFD p{};
    p.fd = (SOCKET)fd;
    p.events = POLLRDNORM;
    return WSAPoll(&p, 1, 0) > 0 ? 1 : 0;
  }
  DWORD avail = 0;
  if (PeekNamedPipe((HANDLE)h, nullptr, 0, nullptr, &avail, nullptr)) return avail > 0 ? 1 : 0;
  // Not a pipe at all (a file or a device) reads at once, like poll says of regular files.
  return GetFileType((HANDLE)h) == FILE_TYPE_PIPE ? 0 : 1;
}

int quelt_wait_readable(int fd, int timeout_ms) {
  unsigned long long start = GetTickCount64();
  unsigned long long limit = timeout_ms < 0 ? 0 : (unsigned long long)timeout_ms;
  for (;;) {
    if (fd >= 0 && has_data(fd)) return 1;
    if (GetTickCount64() - start >= limit) return 0;
    Sleep(5);
  }
}

int quelt_make_pipe(int fds[2]) {
  int made[2];
  if (_pipe(made, 4096, _O_BINARY) != 0) return -1;
  fds[0] = made[0];
  fds[1] = made[1];
  return 0;
}

void quelt_ignore_write_signals() {}
