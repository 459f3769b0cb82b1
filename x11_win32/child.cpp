// The child-process registry of the Win32 Xlib layer: process ids mapped to the process
// handles that Windows needs, polled and killed with waitpid-like and kill-like results.
// The registry owns its handles and closes each one when its process is reaped.
#include "internal.h"

std::map<int, HANDLE> g_children;

int quelt_win32_register_child(int pid, void* process) {
  Lock lock(g_mu);
  g_children[pid] = (HANDLE)process;
  return 0;
}

int quelt_win32_child_exited(int pid, int* status) {
  Lock lock(g_mu);
  auto it = g_children.find(pid);
  if (it == g_children.end()) return -1;
  DWORD code = 0;
  if (!GetExitCodeProcess(it->second, &code)) return -1;
  // A process that really exits with 259 cannot be told from a running one.
  if (code == STILL_ACTIVE) return 0;
  if (status) *status = (int)(code & 0xFF);
  CloseHandle(it->second);
  g_children.erase(it);
  return pid;
}

int quelt_win32_kill_child(int pid) {
  Lock lock(g_mu);
  auto it = g_children.find(pid);
  // A registered child keeps its entry: the next poll reaps it.
  if (it != g_children.end()) return TerminateProcess(it->second, 1) ? 0 : -1;
  HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, (DWORD)pid);
  if (!h) return -1;
  bool done = TerminateProcess(h, 1) != 0;
  CloseHandle(h);
  return done ? 0 : -1;
}
