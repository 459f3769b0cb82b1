// Running the built olvix-stat (or another program) as a child process in the tests: its
// exit status and everything it wrote to stdout and stderr; and copies of the captured
// kernel trees of tests/data/olvix-stat to change for one case.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/tempdir.h"

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

// Runs argv[0] with its arguments and waits for it (two minutes at most).
RunResult run_program(const std::vector<std::string>& argv);

// olvix-stat with these arguments.
RunResult run_stat(const std::vector<std::string>& args);

// The path of the built olvix-stat and of the hugepage-holder helper.
std::string stat_binary();
std::string holder_binary();

// A kernel file of one number (-1 when it cannot be read), and writing one.
long read_number_file(const std::string& path);
bool write_number_file(const std::string& path, long v);

// Copies tests/data/olvix-stat/<name> to dir/root and returns that path.
std::string copy_tree(const qtest::TempDir& dir, const std::string& name);

// The file's bytes, or "" when it cannot be read.
std::string read_text(const std::string& path);
