// Setting and removing environment variables from tests, the same way on Linux and Windows.
#pragma once

namespace qtest {

// Sets name to value; a null value removes the variable (on Windows an empty value does too).
void set_env(const char* name, const char* value);

}  // namespace qtest
