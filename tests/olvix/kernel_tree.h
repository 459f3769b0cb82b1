// Test fixture that points the readers at a temporary meminfo file and pools directory and
// restores the kernel paths afterwards; comparing and printing pool records.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "olvix/huge.h"
#include "tests/support/tempdir.h"

// Found by argument lookup from std::vector's comparison and gtest's printer.
inline bool operator==(const PoolInfo& a, const PoolInfo& b) {
  return a.name == b.name && a.total == b.total && a.free == b.free;
}
inline std::ostream& operator<<(std::ostream& os, const PoolInfo& p) {
  return os << "{" << p.name << ", " << p.total << ", " << p.free << "}";
}

class KernelTree : public testing::Test {
 protected:
  KernelTree() : saved_(kernel_paths()) {
    kernel_paths().meminfo = dir_.file("meminfo");
    kernel_paths().hugepages = dir_.file("hugepages");
  }
  ~KernelTree() override { kernel_paths() = saved_; }

  // Writes the meminfo file and reads it.
  int read_meminfo(const std::string& bytes, Huge* out) {
    EXPECT_TRUE(qtest::write_file(kernel_paths().meminfo, bytes));
    return read_huge(out);
  }

  qtest::TempDir dir_;

 private:
  KernelPaths saved_;
};
