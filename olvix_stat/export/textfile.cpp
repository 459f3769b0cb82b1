// The atomic textfile writer: mkstemp beside the target, write, fsync, rename, then fsync of
// the folder so the rename itself survives a crash; and the removal of the temporary files a
// killed writer left behind.
#include "olvix_stat/export/textfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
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

// The temporary name's prefix ("dir/.olvix.prom.") and mkstemp's six letters or digits.
std::string temporary_prefix(const std::string& path) { return "." + base_of(path) + "."; }
const char kTemporaryTail[] = "XXXXXX";

bool is_temporary_name(const std::string& name, const std::string& prefix) {
  const size_t tail = sizeof kTemporaryTail - 1;
  if (name.size() != prefix.size() + tail || name.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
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
  std::string tmpl = (folder == "/" ? "" : folder) + "/" + temporary_prefix(path) + kTemporaryTail;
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

int remove_stale_temporaries(const std::string& path, int older_than_s) {
  if (path.empty() || path.back() == '/') return 0;
  int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  DIR* d = fdopendir(dir);
  if (!d) {
    close(dir);
    return 0;
  }
  const std::string prefix = temporary_prefix(path);
  const time_t now = time(nullptr);
  int removed = 0;
  while (dirent* e = readdir(d)) {
    if (!is_temporary_name(e->d_name, prefix)) continue;
    struct stat st;
    if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime <= older_than_s) continue;  // perhaps another writer's, still going
    if (unlinkat(dir, e->d_name, 0) == 0) ++removed;
  }
  closedir(d);
  return removed;
}
