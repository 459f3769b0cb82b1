// Temporary directories for tests, removed with everything in them at the end of their
// scope, and helpers that fill them: a file with given bytes, a fake hugepages tree.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qtest {

class TempDir {
 public:
  TempDir();  // a fresh, empty directory under the system's temporary folder
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Writes bytes to path exactly (binary), creating missing parent folders. False on failure.
bool write_file(const std::string& path, const std::string& bytes);

// One entry of a fake pools directory: a folder `name` holding nr_hugepages and
// free_hugepages with the given contents, each left out when absent.
struct FakePool {
  std::string name;
  std::optional<std::string> nr_hugepages;
  std::optional<std::string> free_hugepages;
};

// Creates dir (and parents) and one folder per pool in it. False on failure.
bool make_hugepages_tree(const std::string& dir, const std::vector<FakePool>& pools);

}  // namespace qtest
