// Whole-file reads and folder listings under a root, with the copy into the capture folder:
// one open and, for the kernel's files, one read each, or one pread of a kept descriptor.
#include "olvix_stat/read/source.h"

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

Source source_at(const std::string& root, const ReadPlan* plan) {
  Source src;
  src.root = root;
  src.sys_is_sysfs = plan ? plan->sys_is_sysfs : is_sysfs(join_root(root, "sys"));
  src.proc_is_procfs = plan ? plan->proc_is_procfs : is_procfs(join_root(root, "proc"));
  return src;
}

bool path_exists(const Source& src, const std::string& rel) {
  struct stat st;
  return stat(join_root(src.root, rel).c_str(), &st) == 0;
}

namespace {

constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool under(const std::string& rel, const char* top, size_t n) {
  return rel.compare(0, n, top) == 0;
}

}  // namespace

Value::State read_file_text(Source& src, const std::string& rel, std::string* out,
                            bool one_record) {
  out->clear();
  src.noted = false;
  // A sysctl's handler writes its whole value in the first read.
  if (under(rel, "proc/sys/", 9)) one_record = true;
  // Processes come and go: their files are never kept open.
  bool process_file =
      rel.compare(0, 5, "proc/") == 0 && rel.size() > 5 && isdigit((unsigned char)rel[5]);
  const std::string& path = full_path(src, rel);
  KernelFileCache::Kept** kept = nullptr;
  if (src.plan && !process_file) {
    ReadPlan::Step st;
    st.rel = rel;
    st.one_record = one_record;
    src.plan->steps.push_back(std::move(st));
    kept = &src.plan->steps.back().kept;
    src.noted = true;
  }
  if (src.kept && !process_file) {
    int open_error = 0;
    if (read_cached(*src.kept, path, kMaxFileBytes, out, &open_error, kept, one_record)) {
      capture_copy(src, rel, *out);
      return Value::State::known;
    }
    if (missing_errno(open_error)) return Value::State::absent;  // no second look needed
  }
  // A sysfs attribute, and a procfs file of one record, come whole in the first read.
  bool whole = (src.sys_is_sysfs && under(rel, "sys/", 4)) ||
               (one_record && src.proc_is_procfs && under(rel, "proc/", 5));
  int fd = open(path.c_str(), kOpenFlags);
  if (fd < 0) {
    if (missing_errno(errno)) return Value::State::absent;
    note(src, rel, strerror(errno));
    return Value::State::unreadable;
  }
  // A folder where the file should be fails with EISDIR; a FIFO opened without blocking
  // gives EAGAIN or an empty file, never a hang.
  int e = read_descriptor(fd, false, whole, kMaxFileBytes, out);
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

// The step just noted for the file read last, or null.
ReadPlan::Step* step_to_bind(Source& src) {
  if (!src.plan || !src.noted) return nullptr;
  src.noted = false;
  return &src.plan->steps.back();
}

}  // namespace

void bind_number(Source& src, Value* v) {
  if (ReadPlan::Step* st = step_to_bind(src)) st->number = v;
}

void bind_word(Source& src, Word* w) {
  if (ReadPlan::Step* st = step_to_bind(src)) st->word = w;
}

void bind_file(Source& src, ReadPlan::TakeFile take) {
  if (ReadPlan::Step* st = step_to_bind(src)) st->take = take;
}

namespace {

Value::State list_uncached(Source& src, const std::string& rel, std::vector<std::string>* names) {
  const std::string& path = full_path(src, rel);
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (missing_errno(errno)) return Value::State::absent;
    note(src, rel, strerror(errno));
    return Value::State::unreadable;
  }
  std::string listing;
  int e = list_descriptor(fd, &listing);
  close(fd);
  if (e == 0 && !names_of_listing(listing, names)) e = EIO;
  if (e != 0) {
    names->clear();
    note(src, rel, strerror(e));
    return Value::State::unreadable;
  }
  return Value::State::known;
}

}  // namespace

Value::State list_folder(Source& src, const std::string& rel, std::vector<std::string>* names) {
  names->clear();
  KernelFileCache::KeptFolder* kept = nullptr;
  Value::State s = Value::State::known;
  if (!src.kept || !list_cached(*src.kept, full_path(src, rel), names, &kept))
    s = list_uncached(src, rel, names);
  if (src.plan) {
    if (kept)
      src.plan->folders.push_back(ReadPlan::Folder{rel, s, {}, kept, kept->listing});
    else
      src.plan->folders.push_back(ReadPlan::Folder{rel, s, *names, nullptr, {}});
  }
  return s;
}
