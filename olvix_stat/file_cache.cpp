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
  if (fstatfs(fd, &fs) != 0 || (fs.f_type != kSysfsMagic && fs.f_type != kProcMagic) || fstat(fd, &st) != 0 ||
      !S_ISREG(st.st_mode)) {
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

bool read_cached(KernelFileCache& cache, const std::string& path, size_t max_bytes, std::string* out) {
  auto it = cache.files.find(path);
  if (it == cache.files.end()) {
    KernelFileCache::Kept kept;
    if (cache.files.size() >= kMaxKept || !open_kernel_file(path, &kept)) return false;
    it = cache.files.emplace(path, kept).first;
  }
  KernelFileCache::Kept& k = it->second;
  if (k.fd < 0) return false;
  out->clear();
  char buf[16384];
  for (;;) {
    ssize_t n = pread(k.fd, buf, sizeof buf, (off_t)out->size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || out->size() + (size_t)n > max_bytes) {
      close(k.fd);
      k.fd = -1;
      out->clear();
      return false;
    }
    out->append(buf, (size_t)n);
    // A sysfs attribute comes whole in one read (at most a page).
    if (n == 0 || (k.sysfs && (size_t)n < sizeof buf)) return true;
  }
}
