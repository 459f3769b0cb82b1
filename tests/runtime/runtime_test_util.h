// Small helpers of the runtime tests: whole-file reads and file checks that work on Linux
// and under Wine, and the line end of text-mode files.
#pragma once
#include <string>

namespace rtest {

std::string read_file(const std::string& path);  // binary; "" when it cannot be read
bool file_exists(const std::string& path);
bool is_directory(const std::string& path);

// The line end of files written in text mode.
#ifdef _WIN32
constexpr const char* kTextEol = "\r\n";
#else
constexpr const char* kTextEol = "\n";
#endif

}  // namespace rtest
