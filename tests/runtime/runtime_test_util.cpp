// File helpers of the runtime tests.
#include "tests/runtime/runtime_test_util.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace rtest {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace rtest
