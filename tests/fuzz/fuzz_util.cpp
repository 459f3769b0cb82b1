// Scratch folder, file helpers and the invariant check of the fuzz targets.
#include "tests/fuzz/fuzz_util.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace qfuzz {

namespace {
struct Scratch {
  std::string path;
  Scratch() {
    std::error_code ec;
    const char* base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
    path = std::string(base) + "/quelt-fuzz-" + std::to_string(getpid());
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path, ec);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
}  // namespace

const std::string& scratch_dir() {
  static Scratch s;
  return s.path;
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void remove_tree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

void check(bool ok, const std::string& what) { check(ok, what.c_str()); }

bool scan_decimal(const std::string& s, size_t* at, long* value, bool* fits) {
  size_t i = *at;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t first = i;
  // Wide enough for any long; larger magnitudes stop growing once they are out of range.
  const __int128 cap = static_cast<__int128>(1) << 64;
  __int128 v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) v = v > cap ? v : v * 10 + (s[i] - '0');
  if (i == first) return false;
  if (negative) v = -v;
  *fits = v >= LONG_MIN && v <= LONG_MAX;
  *value = *fits ? static_cast<long>(v) : 0;
  *at = i;
  return true;
}

std::string quoted(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "\"";
}

}  // namespace qfuzz
