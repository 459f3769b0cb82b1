// Whole-file reads and folder listings under a root, with the copy into the capture folder.
#include "olvix_stat/source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kMaxFile = 1 << 20;

void note(Source& src, const std::string& rel, const std::string& what) {
  if (src.errors) src.errors->push_back(ReadError{rel, what});
}

// ESRCH: a process without memory (a kernel thread) or one that has just exited.
bool missing_errno(int e) { return e == ENOENT || e == ENOTDIR || e == ESRCH; }

// Creates every folder of path's parent. Failures show when the file is written.
void make_parents(const std::string& path) {
  for (size_t i = 1; i < path.size(); i++)
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

void capture_copy(Source& src, const std::string& rel, const std::string& bytes) {
  if (src.capture_dir.empty() || !src.capture) return;
  std::string dest = join_root(src.capture_dir, rel);
  make_parents(dest);
  int fd = open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += (size_t)n;
  }
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok) note(src, rel, std::string("capture: cannot write ") + dest);
}

}  // namespace

std::string join_root(const std::string& root, const std::string& rel) {
  std::string r = root.empty() ? "/" : root;
  if (r.back() != '/') r += '/';
  size_t i = 0;
  while (i < rel.size() && rel[i] == '/') i++;
  return r + rel.substr(i);
}

bool path_exists(const Source& src, const std::string& rel) {
  struct stat st;
  return stat(join_root(src.root, rel).c_str(), &st) == 0;
}

Value::State read_file_text(Source& src, const std::string& rel, std::string* out) {
  out->clear();
  // Processes come and go: their files are never kept open.
  bool process_file = rel.compare(0, 5, "proc/") == 0 && rel.size() > 5 && isdigit((unsigned char)rel[5]);
  if (src.cache && !process_file && read_cached(*src.cache, join_root(src.root, rel), kMaxFile, out)) {
    capture_copy(src, rel, *out);
    return Value::State::known;
  }
  int fd = open(join_root(src.root, rel).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (missing_errno(errno)) return Value::State::absent;
    note(src, rel, strerror(errno));
    return Value::State::unreadable;
  }
  char buf[16384];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A folder where the file should be fails here with EISDIR; a FIFO opened without
    // blocking gives EAGAIN or an empty file, never a hang.
    if (n < 0) {
      int e = errno;
      close(fd);
      if (missing_errno(e)) return Value::State::absent;
      note(src, rel, strerror(e));
      return Value::State::unreadable;
    }
    if (n == 0) break;
    if (out->size() + (size_t)n > kMaxFile) {
      close(fd);
      out->clear();
      note(src, rel, "larger than 1 MiB");
      return Value::State::unreadable;
    }
    out->append(buf, (size_t)n);
  }
  close(fd);
  capture_copy(src, rel, *out);
  return Value::State::known;
}

Value::State list_folder(Source& src, const std::string& rel, std::vector<std::string>* names) {
  names->clear();
  DIR* d = opendir(join_root(src.root, rel).c_str());
  if (!d) {
    if (missing_errno(errno)) return Value::State::absent;
    note(src, rel, strerror(errno));
    return Value::State::unreadable;
  }
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names->push_back(e->d_name);
  }
  closedir(d);
  std::sort(names->begin(), names->end());
  return Value::State::known;
}
