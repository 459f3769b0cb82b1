// Whole-file reads and folder listings under a root, with the copy into the capture folder.
#include "olvix_stat/read/source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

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

namespace {

void join_into(const std::string& root, const std::string& rel, std::string* out) {
  size_t i = 0;
  while (i < rel.size() && rel[i] == '/') i++;
  out->assign(root.empty() ? "/" : root);
  if (out->back() != '/') *out += '/';
  out->append(rel, i, std::string::npos);
}

// The whole path of rel in src's own buffer, valid until the next call.
const std::string& full_path(Source& src, const std::string& rel) {
  join_into(src.root, rel, &src.path);
  return src.path;
}

}  // namespace

std::string join_root(const std::string& root, const std::string& rel) {
  std::string r;
  join_into(root, rel, &r);
  return r;
}

bool path_exists(const Source& src, const std::string& rel) {
  struct stat st;
  return stat(join_root(src.root, rel).c_str(), &st) == 0;
}

FolderFds::~FolderFds() {
  for (const auto& kv : by_path)
    if (kv.second.fd >= 0) close(kv.second.fd);
}

namespace {

constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Opens path by its name in its folder's kept descriptor; a folder that cannot be opened
// leaves the whole path to open(), whose errno then tells what is missing or denied.
int open_in_folder(FolderFds& folders, const std::string& path, bool* sysfs) {
  size_t slash = path.rfind('/');
  std::string folder = path.substr(0, slash + 1);
  auto it = folders.by_path.find(folder);
  if (it == folders.by_path.end()) {
    FolderFds::Folder f;
    f.fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (f.fd < 0) return open(path.c_str(), kOpenFlags);
    f.sysfs = on_sysfs(f.fd);
    it = folders.by_path.emplace(folder, f).first;
  }
  *sysfs = it->second.sysfs;
  return openat(it->second.fd, path.c_str() + slash + 1, kOpenFlags);
}

}  // namespace

Value::State read_file_text(Source& src, const std::string& rel, std::string* out) {
  out->clear();
  // Processes come and go: their files are never kept open.
  bool process_file =
      rel.compare(0, 5, "proc/") == 0 && rel.size() > 5 && isdigit((unsigned char)rel[5]);
  const std::string& path = full_path(src, rel);
  KernelFileCache::Kept** kept = nullptr;
  if (src.log && !process_file) {
    src.log->files.push_back(ReadLog::File{rel});
    kept = &src.log->files.back().kept;
  }
  if (src.cache && !process_file) {
    int open_error = 0;
    if (read_cached(*src.cache, path, kMaxFileBytes, out, &open_error, kept)) {
      capture_copy(src, rel, *out);
      return Value::State::known;
    }
    if (missing_errno(open_error)) return Value::State::absent;  // no second look needed
  }
  bool sysfs = false;
  int fd = src.folders && !process_file ? open_in_folder(*src.folders, path, &sysfs)
                                        : open(path.c_str(), kOpenFlags);
  if (fd < 0) {
    if (missing_errno(errno)) return Value::State::absent;
    note(src, rel, strerror(errno));
    return Value::State::unreadable;
  }
  // A folder where the file should be fails with EISDIR; a FIFO opened without blocking
  // gives EAGAIN or an empty file, never a hang.
  int e = read_descriptor(fd, false, sysfs, kMaxFileBytes, out);
  close(fd);
  if (e == -1) {
    note(src, rel, "larger than 1 MiB");
    return Value::State::unreadable;
  }
  if (e != 0) {
    if (missing_errno(e)) return Value::State::absent;
    note(src, rel, strerror(e));
    return Value::State::unreadable;
  }
  capture_copy(src, rel, *out);
  return Value::State::known;
}

namespace {

Value::State list_uncached(Source& src, const std::string& rel, std::vector<std::string>* names) {
  const std::string& path = full_path(src, rel);
  DIR* d = opendir(path.c_str());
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

}  // namespace

Value::State list_folder(Source& src, const std::string& rel, std::vector<std::string>* names) {
  names->clear();
  KernelFileCache::KeptFolder* kept = nullptr;
  Value::State s = Value::State::known;
  if (!src.cache || !list_cached(*src.cache, full_path(src, rel), names, &kept))
    s = list_uncached(src, rel, names);
  if (src.log) {
    if (kept)
      src.log->folders.push_back(ReadLog::Folder{rel, s, {}, kept, kept->listing});
    else
      src.log->folders.push_back(ReadLog::Folder{rel, s, *names, nullptr, {}});
  }
  return s;
}
