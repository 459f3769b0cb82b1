// The descriptor cache: opened once, checked once (regular file on sysfs or procfs), then
// one pread from offset 0 per reading; a descriptor that fails is dropped for good.
#include "olvix_stat/read/file_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

constexpr long kSysfsMagic = 0x62656572;
constexpr long kProcMagic = 0x9fa0;
constexpr size_t kMaxKept = 512;

// A regular file (or a folder, with O_DIRECTORY in flags) on sysfs or procfs (on any
// filesystem with any_filesystem) kept open; fd -1 for anything else; false when it cannot be
// opened at all (missing or denied: not remembered, that may change).
bool open_kernel_file(const std::string& path, int flags, bool any_filesystem,
                      KernelFileCache::Kept* kept) {
  int fd = open(path.c_str(), flags);
  if (fd < 0) return false;
  struct statfs fs;
  struct stat st;
  bool folder = (flags & O_DIRECTORY) != 0;
  bool kernel = fstatfs(fd, &fs) == 0 && (fs.f_type == kSysfsMagic || fs.f_type == kProcMagic);
  if (!(kernel || any_filesystem) || fstat(fd, &st) != 0 ||
      (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) {
    close(fd);
    *kept = {};
    return true;
  }
  *kept = {fd, kernel && fs.f_type == kSysfsMagic, kernel && fs.f_type == kProcMagic};
  return true;
}

// The entry of path in table, opened on first use; null when it cannot be opened (nothing
// remembered) or the cache is full.
template <class Entry>
Entry* kept_entry(KernelFileCache& cache, std::unordered_map<std::string, Entry>& table,
                  const std::string& path, int flags) {
  auto it = table.find(path);
  if (it != table.end()) return &it->second;
  Entry kept;
  if (cache.files.size() + cache.folders.size() >= kMaxKept ||
      !open_kernel_file(path, flags, cache.any_filesystem, &kept))
    return nullptr;
  return &table.emplace(path, kept).first->second;
}

void drop(KernelFileCache::Kept& k) {
  close(k.fd);
  k.fd = -1;
}

// The names of one getdents64 buffer, "." and ".." left out, with their d_type (when types is
// set); false when it is malformed.
bool take_names(const char* buf, long n, std::vector<std::string>* names,
                std::vector<unsigned char>* types = nullptr) {
  long at = 0;
  while (at < n) {
    struct dirent64 d;
    if (n - at < (long)offsetof(struct dirent64, d_name)) return false;
    std::memcpy(&d, buf + at, offsetof(struct dirent64, d_name));
    if (d.d_reclen == 0 || d.d_reclen > n - at) return false;
    const char* name = buf + at + offsetof(struct dirent64, d_name);
    size_t len = strnlen(name, d.d_reclen - offsetof(struct dirent64, d_name));
    if (!(len == 1 && name[0] == '.') && !(len == 2 && name[0] == '.' && name[1] == '.')) {
      names->emplace_back(name, len);
      if (types) types->push_back(d.d_type);
    }
    at += d.d_reclen;
  }
  return true;
}

// getdents64 leaves the padding after each name as the buffer had it: zeroed, so that the same
// entries make the same bytes.
void clear_padding(char* buf, long n) {
  long at = 0;
  while (n - at >= (long)offsetof(struct dirent64, d_name)) {
    unsigned short reclen;
    std::memcpy(&reclen, buf + at + offsetof(struct dirent64, d_reclen), sizeof reclen);
    if (reclen == 0 || reclen > n - at) return;
    char* name = buf + at + offsetof(struct dirent64, d_name);
    size_t room = reclen - offsetof(struct dirent64, d_name);
    size_t len = strnlen(name, room);
    if (len < room) std::memset(name + len, 0, room - len);
    at += reclen;
  }
}

}  // namespace

KernelFileCache::~KernelFileCache() {
  for (const auto& kv : files)
    if (kv.second.fd >= 0) close(kv.second.fd);
  for (const auto& kv : folders)
    if (kv.second.fd >= 0) close(kv.second.fd);
}

namespace {
bool fs_is(const std::string& path, long magic) {
  struct statfs fs;
  return statfs(path.c_str(), &fs) == 0 && fs.f_type == magic;
}
}  // namespace

bool is_sysfs(const std::string& path) { return fs_is(path, kSysfsMagic); }
bool is_procfs(const std::string& path) { return fs_is(path, kProcMagic); }

int read_descriptor(int fd, bool positional, bool whole, size_t max_bytes, std::string* out) {
  out->clear();
  char buf[16384];
  for (;;) {
    ssize_t n =
        positional ? pread(fd, buf, sizeof buf, (off_t)out->size()) : read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      out->clear();
      return e;
    }
    if (out->size() + (size_t)n > max_bytes) {
      out->clear();
      return -1;
    }
    out->append(buf, (size_t)n);
    if (n == 0 || (whole && (size_t)n < sizeof buf)) return 0;
  }
}

bool read_kept(KernelFileCache::Kept& k, size_t max_bytes, std::string* out, bool one_record) {
  if (k.fd < 0) return false;
  // A kernel file removed fails its reads; a removed file elsewhere would still read.
  struct stat st;
  bool gone = !k.sysfs && !k.procfs && (fstat(k.fd, &st) != 0 || st.st_nlink == 0);
  if (!gone &&
      read_descriptor(k.fd, true, k.sysfs || (k.procfs && one_record), max_bytes, out) == 0)
    return true;
  drop(k);
  return false;
}

bool read_cached(KernelFileCache& cache, const std::string& path, size_t max_bytes,
                 std::string* out, int* open_error, KernelFileCache::Kept** kept, bool one_record) {
  errno = 0;
  KernelFileCache::Kept* k =
      kept_entry(cache, cache.files, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (open_error) *open_error = k ? 0 : errno;
  if (kept) *kept = k && k->fd >= 0 ? k : nullptr;
  return k && read_kept(*k, max_bytes, out, one_record);
}

int list_descriptor(int fd, std::string* listing) {
  listing->clear();
  char buf[32768];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      listing->clear();
      return e;
    }
    if (n == 0) return 0;
    clear_padding(buf, n);
    listing->append(buf, (size_t)n);
  }
}

bool entries_of_listing(const std::string& listing, std::vector<std::string>* names,
                        std::vector<unsigned char>* types) {
  names->clear();
  types->clear();
  return take_names(listing.data(), (long)listing.size(), names, types);
}

bool names_of_listing(const std::string& listing, std::vector<std::string>* names) {
  names->clear();
  bool ok = take_names(listing.data(), (long)listing.size(), names);
  std::sort(names->begin(), names->end());
  return ok;
}

bool relist_kept(KernelFileCache::KeptFolder& k) {
  if (k.fd < 0) return false;
  std::string listing;
  bool ok = lseek(k.fd, 0, SEEK_SET) == 0 && list_descriptor(k.fd, &listing) == 0;
  // The same bytes as last time are the same names: no need to take them apart and sort.
  if (ok && (listing != k.listing || k.names.empty())) {
    ok = names_of_listing(listing, &k.names);
    k.listing = ok ? listing : std::string();
  }
  // A removed folder's descriptor lists nothing, where opening it by path would say missing.
  if (ok && !k.names.empty()) return true;
  k.names.clear();
  k.listing.clear();
  drop(k);
  return false;
}

bool list_cached(KernelFileCache& cache, const std::string& path, std::vector<std::string>* names,
                 KernelFileCache::KeptFolder** kept) {
  names->clear();
  if (kept) *kept = nullptr;
  KernelFileCache::KeptFolder* k =
      kept_entry(cache, cache.folders, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!k || !relist_kept(*k)) return false;
  *names = k->names;
  if (kept) *kept = k;
  return true;
}
