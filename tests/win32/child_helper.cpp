// A child process for the registry tests: "exit N" ends at once with exit code N,
// "sleep" waits (up to a minute) until it is killed.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "exit") == 0) ExitProcess((UINT)strtoul(argv[2], nullptr, 10));
  if (argc >= 2 && strcmp(argv[1], "sleep") == 0) Sleep(60000);
  return 0;
}
