// The descriptor cache: opened once, checked once (regular file on sysfs or procfs), then
// one pread from offset 0 per reading; a descriptor that fails is dropped for good.
#include "olvix_stat/file_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr long kSysfsMagic = 0x62656572;
constexpr long kProcMagic = 0x9fa0;
constexpr size_t kMaxKept = 512;

// A regular file on sysfs or procfs kept open; fd -1 for any other file; false when it cannot
// be opened at all (missing or denied: not remembered, that may change).
bool open_kernel_file(const std::string& path, KernelFileCache::Kept* kept) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct statfs fs;
  struct stat st;
  if (fstatfs(fd, &fs) != 0 || (fs.f_type != kSysfsMagic && fs.f_type != kProcMagic) ||
      fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *kept = {};
    return true;
  }
  *kept = {fd, fs.f_type == kSysfsMagic};
  return true;
}

}  // namespace

KernelFileCache::~KernelFileCache() {
  for (const auto& kv : files)
    if (kv.second.fd >= 0) close(kv.second.fd);
}

bool on_sysfs(int fd) {
  struct statfs fs;
  return fstatfs(fd, &fs) == 0 && fs.f_type == kSysfsMagic;
}

int read_descriptor(int fd, bool positional, bool sysfs, size_t max_bytes, std::string* out) {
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
    if (n == 0 || (sysfs && (size_t)n < sizeof buf)) return 0;
  }
}

bool read_cached(KernelFileCache& cache, const std::string& path, size_t max_bytes,
                 std::string* out) {
  auto it = cache.files.find(path);
  if (it == cache.files.end()) {
    KernelFileCache::Kept kept;
    if (cache.files.size() >= kMaxKept || !open_kernel_file(path, &kept)) return false;
    it = cache.files.emplace(path, kept).first;
  }
  KernelFileCache::Kept& k = it->second;
  if (k.fd < 0) return false;
  if (read_descriptor(k.fd, true, k.sysfs, max_bytes, out) == 0) return true;
  close(k.fd);
  k.fd = -1;
  return false;
}
