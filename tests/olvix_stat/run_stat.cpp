// One-shot child processes through the test support's launcher (both pipes read while the
// program runs, so none fills up and stalls it), and tree copies with std::filesystem.
#include "tests/olvix_stat/run_stat.h"

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string stat_binary() { return OLVIX_STAT_BINARY; }
std::string holder_binary() { return OLVIX_STAT_HOLDER; }

long read_number_file(const std::string& path) {
  std::string t = read_text(path);
  return t.empty() ? -1 : atol(t.c_str());
}

bool write_number_file(const std::string& path, long v) {
  std::ofstream out(path);
  out << v << "\n";
  out.flush();
  return (bool)out;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

RunResult run_program(const std::vector<std::string>& argv) {
  qtest::ChildOptions options;
  options.argv = argv;
  qtest::ChildProcess child(options);
  RunResult r;
  // Bounded: a program that hangs is killed and reported with status -1.
  if (child.wait_exit(120000)) {
    const int status = child.status();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  r.out = child.out();
  r.err = child.err();
  return r;
}

RunResult run_stat(const std::vector<std::string>& args) {
  std::vector<std::string> argv{stat_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

std::string copy_tree(const qtest::TempDir& dir, const std::string& name) {
  std::string dest = dir.file("root");
  fs::copy(std::string(QUELT_TEST_DATA_DIR) + "/olvix-stat/" + name, dest,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return dest;
}
