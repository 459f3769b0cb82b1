// Small helpers of the runtime tests: whole-file reads and file checks that work on Linux
// and under Wine, and the line end of text-mode files.
#pragma once
#include <string>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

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

#ifndef _WIN32
// While in scope, this process writes no file past `bytes` (RLIMIT_FSIZE), and SIGXFSZ is
// ignored, so that such a write fails with EFBIG as it does in the program.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {bytes, old_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_;
  void (*old_handler_)(int);
};
#endif

}  // namespace rtest
