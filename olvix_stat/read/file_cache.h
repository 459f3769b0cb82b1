// Kernel files kept open between readings. sysfs and procfs make a file's text afresh at
// every read from offset 0, so a reader that takes the same files again and again (the
// exporter's scrapes) can pread each one instead of opening, checking, reading and closing it.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

struct KernelFileCache {
  struct Kept {
    int fd = -1;         // -1: not a kernel file, read the usual way
    bool sysfs = false;  // one read returns the whole attribute
  };
  struct KeptFolder : Kept {
    std::string listing;             // the kernel's last listing, as it came
    std::vector<std::string> names;  // its names, sorted
  };
  std::unordered_map<std::string, Kept> files;          // by full path
  std::unordered_map<std::string, KeptFolder> folders;  // by full path; listed afresh each time
  KernelFileCache() = default;
  ~KernelFileCache();
  KernelFileCache(const KernelFileCache&) = delete;
  KernelFileCache& operator=(const KernelFileCache&) = delete;
};

// Whether fd (any descriptor, O_PATH included) is on sysfs.
bool on_sysfs(int fd);

// Reads fd to its end into *out: by pread from offset 0 when positional, else by read from
// where it stands; a sysfs attribute comes whole in one read of a page or more. 0, an errno
// value, or -1 when the file is larger than max_bytes (*out is then empty).
int read_descriptor(int fd, bool positional, bool sysfs, size_t max_bytes, std::string* out);

// Reads path through the cache into *out. False when the file is not one to keep open (not
// on sysfs or procfs, not a regular file, cannot be opened, the cache is full) or when a kept
// descriptor fails (the kernel removed the file): the caller then reads it the usual way.
// *open_error (when given) is open's errno when the file could not be opened, else 0; *kept
// (when given) the file's entry, to read it again with read_kept, or null when it has none.
bool read_cached(KernelFileCache& cache, const std::string& path, size_t max_bytes,
                 std::string* out, int* open_error = nullptr,
                 KernelFileCache::Kept** kept = nullptr);

// Reads a kept file again, as read_cached does; false when its descriptor has failed.
bool read_kept(KernelFileCache::Kept& k, size_t max_bytes, std::string* out);

// Lists folder path through the cache into *names (without "." and "..", sorted). False, as for
// read_cached, when the folder is not one to keep open or its kept descriptor fails or lists
// nothing (the kernel removed the folder): list it the usual way. *kept as for read_cached.
bool list_cached(KernelFileCache& cache, const std::string& path, std::vector<std::string>* names,
                 KernelFileCache::KeptFolder** kept = nullptr);

// Lists a kept folder again into its listing and names. False as for list_cached.
bool relist_kept(KernelFileCache::KeptFolder& k);
