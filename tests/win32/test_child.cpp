// The child-process registry with real child processes (child_helper.exe beside this test):
// exit codes reduced to 8 bits, reaping once, killing registered and unregistered children.
#include <gtest/gtest.h>

#include "x11_win32/internal.h"

#include <string>

namespace {

struct Child {
  int pid = 0;
  HANDLE process = nullptr;
};

// Starts child_helper.exe from this test's folder with the given arguments.
Child start_child(const std::string& args) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"win32_child_helper.exe";
  std::wstring cmd = L"\"" + path + L"\" " + std::wstring(args.begin(), args.end());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  Child c;
  if (!CreateProcessW(path.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi))
    return c;
  CloseHandle(pi.hThread);
  c.pid = (int)pi.dwProcessId;
  c.process = pi.hProcess;
  return c;
}

// Polls until the registry reports an end (or ten seconds pass).
int poll_until_reaped(int pid, int* status) {
  for (int i = 0; i < 1000; ++i) {
    int r = quelt_win32_child_exited(pid, status);
    if (r != 0) return r;
    Sleep(10);
  }
  return 0;
}

}  // namespace

TEST(ChildRegistry, ExitCodeIsReducedAndReapedOnce) {
  Child c = start_child("exit 300");
  ASSERT_NE(c.pid, 0);
  ASSERT_EQ(WaitForSingleObject(c.process, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(quelt_win32_register_child(c.pid, c.process), 0);
  int status = -7;
  EXPECT_EQ(quelt_win32_child_exited(c.pid, &status), c.pid);
  EXPECT_EQ(status, 44);
  status = -7;
  EXPECT_EQ(quelt_win32_child_exited(c.pid, &status), -1);
  EXPECT_EQ(status, -7);
}

TEST(ChildRegistry, RunningChildIsKilledThenReapedWithStatusOne) {
  Child c = start_child("sleep");
  ASSERT_NE(c.pid, 0);
  quelt_win32_register_child(c.pid, c.process);
  EXPECT_EQ(quelt_win32_child_exited(c.pid, nullptr), 0);
  EXPECT_EQ(quelt_win32_kill_child(c.pid), 0);
  int status = -7;
  EXPECT_EQ(poll_until_reaped(c.pid, &status), c.pid);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(quelt_win32_child_exited(c.pid, &status), -1);
}

TEST(ChildRegistry, GenuineExitCode259LooksRunning) {
  Child c = start_child("exit 259");
  ASSERT_NE(c.pid, 0);
  ASSERT_EQ(WaitForSingleObject(c.process, 10000), WAIT_OBJECT_0);
  quelt_win32_register_child(c.pid, c.process);
  EXPECT_EQ(quelt_win32_child_exited(c.pid, nullptr), 0);
  EXPECT_EQ(quelt_win32_child_exited(c.pid, nullptr), 0);
}

TEST(ChildRegistry, UnregisteredProcessesAndIds) {
  int status = -7;
  EXPECT_EQ(quelt_win32_child_exited(999999, &status), -1);
  EXPECT_EQ(status, -7);

  Child c = start_child("sleep");
  ASSERT_NE(c.pid, 0);
  EXPECT_EQ(quelt_win32_kill_child(c.pid), 0);
  ASSERT_EQ(WaitForSingleObject(c.process, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(c.process, &code));
  EXPECT_EQ(code, 1u);
  CloseHandle(c.process);
}

TEST(ChildRegistry, RegisteringAgainReplacesTheHandle) {
  Child first = start_child("exit 3");
  Child second = start_child("exit 4");
  ASSERT_NE(first.pid, 0);
  ASSERT_NE(second.pid, 0);
  ASSERT_EQ(WaitForSingleObject(first.process, 10000), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(second.process, 10000), WAIT_OBJECT_0);
  quelt_win32_register_child(first.pid, first.process);
  quelt_win32_register_child(first.pid, second.process);
  int status = -1;
  EXPECT_EQ(quelt_win32_child_exited(first.pid, &status), first.pid);
  EXPECT_EQ(status, 4);
  // The replaced handle was left open for its owner.
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(first.process, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(first.process);
}
