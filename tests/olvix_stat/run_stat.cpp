// Child processes with their output in temporary files (no pipe can fill up and stall
// them), and tree copies with std::filesystem.
#include "tests/olvix_stat/run_stat.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string stat_binary() { return OLVIX_STAT_BINARY; }
std::string holder_binary() { return OLVIX_STAT_HOLDER; }

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

RunResult run_program(const std::vector<std::string>& argv) {
  qtest::TempDir tmp;
  std::string out = tmp.file("out"), err = tmp.file("err");
  RunResult r;
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_text(out);
  r.err = read_text(err);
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
