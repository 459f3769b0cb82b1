// Environment variables for tests: setenv/unsetenv, or _putenv_s on Windows.
#include "tests/support/env.h"

#include <cstdlib>

namespace qtest {

void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

}  // namespace qtest
