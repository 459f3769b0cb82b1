// Standard output and error capture through dup/dup2 onto a temporary file. The file is opened in
// binary mode, so on Windows the captured bytes are the ones the program wrote, untranslated.
#include "tests/support/capture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/tempdir.h"

#ifdef _WIN32
#include <io.h>
#define QTEST_O_BINARY O_BINARY
#else
#include <unistd.h>
#define QTEST_O_BINARY 0
#endif

namespace qtest {

// Points descriptor fd_no (the one behind stream) at a temporary file while fn runs.
static std::string capture_stream(FILE* stream, int fd_no, const std::function<void()>& fn) {
  TempDir dir;
  std::string path = dir.file("stream.bin");
  fflush(stream);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | QTEST_O_BINARY, 0600);
  if (fd < 0) throw std::runtime_error("capture: cannot create " + path);
  int saved = dup(fd_no);
  dup2(fd, fd_no);
  close(fd);
  try {
    fn();
  } catch (...) {
    fflush(stream);
    dup2(saved, fd_no);
    close(saved);
    throw;
  }
  fflush(stream);
  dup2(saved, fd_no);
  close(saved);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string capture_stdout(const std::function<void()>& fn) {
  return capture_stream(stdout, 1, fn);
}

std::string capture_stderr(const std::function<void()>& fn) {
  return capture_stream(stderr, 2, fn);
}

}  // namespace qtest
