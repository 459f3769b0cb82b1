// Temporary directories and the files tests put in them, on std::filesystem so that the
// same code runs on Linux and under mingw/Wine.
#include "tests/support/tempdir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qtest {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  fs::path base = fs::temp_directory_path();
  auto stamp = (unsigned long long)std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; attempt++) {
    fs::path p = base / ("qtest-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      path_ = p.generic_string();
      return;
    }
  }
  throw std::runtime_error("TempDir: cannot create a directory under " + base.string());
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), (std::streamsize)bytes.size());
  return (bool)out;
}

bool make_hugepages_tree(const std::string& dir, const std::vector<FakePool>& pools) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) return false;
  for (const FakePool& p : pools) {
    std::string sub = dir + "/" + p.name;
    fs::create_directories(sub, ec);
    if (!fs::is_directory(sub)) return false;
    if (p.nr_hugepages && !write_file(sub + "/nr_hugepages", *p.nr_hugepages)) return false;
    if (p.free_hugepages && !write_file(sub + "/free_hugepages", *p.free_hugepages)) return false;
  }
  return true;
}

}  // namespace qtest
