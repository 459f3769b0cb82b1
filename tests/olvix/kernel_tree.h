// Test fixture that points the readers at a temporary meminfo file and pools directory and
// restores the kernel paths afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "olvix/huge.h"
#include "tests/support/tempdir.h"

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
