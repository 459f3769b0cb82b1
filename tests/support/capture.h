// Captures what a piece of code writes to standard output, byte for byte, by pointing file
// descriptor 1 at a temporary file while it runs (works on Linux and under mingw/Wine).
#pragma once

#include <functional>
#include <string>

namespace qtest {

// Runs fn and returns everything it wrote to stdout (stdio and fd 1 alike).
std::string capture_stdout(const std::function<void()>& fn);

// The same for standard error (stdio and fd 2).
std::string capture_stderr(const std::function<void()>& fn);

}  // namespace qtest
