// The atomic textfile writer: mkstemp beside the target, write, fsync, rename, then fsync of
// the folder so the rename itself survives a crash.
#include "olvix_stat/export/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool fail(std::string* error, const std::string& what, const std::string& path, int err) {
  *error = "cannot " + what + " " + path + ": " + std::strerror(err);
  return false;
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

}  // namespace

bool write_textfile(const std::string& path, const std::string& bytes, std::string* error) {
  if (path.empty() || path.back() == '/') {
    *error = "'" + path + "' is not a file name";
    return false;
  }
  std::string folder = folder_of(path);
  std::string tmpl = (folder == "/" ? "" : folder) + "/." + base_of(path) + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return fail(error, "write", path, errno);
  std::string tmp(name.data());
  int err = 0;
  errno = 0;
  if (fchmod(fd, 0644) != 0 || !write_all(fd, bytes) || fsync(fd) != 0) err = errno ? errno : EIO;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(tmp.c_str());
    return fail(error, "write", path, err);
  }
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}
