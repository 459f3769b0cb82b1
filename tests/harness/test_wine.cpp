// The Windows build's tests run under Wine, where the host's kernel files are reachable
// (drive Z: is the root) and a display is there for windows.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <cstring>

TEST(Harness, HostMeminfoIsReadable) {
  FILE* f = fopen("/proc/meminfo", "r");
  ASSERT_NE(f, nullptr);
  char line[256] = {0};
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  fclose(f);
  EXPECT_EQ(strncmp(line, "MemTotal:", 9), 0) << line;
}

TEST(Harness, WindowCanBeCreated) {
  HWND w = CreateWindowExW(0, L"STATIC", L"harness", WS_POPUP, 0, 0, 100, 80, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(w, nullptr);
  RECT r;
  ASSERT_TRUE(GetWindowRect(w, &r));
  EXPECT_EQ(r.right - r.left, 100);
  DestroyWindow(w);
}
