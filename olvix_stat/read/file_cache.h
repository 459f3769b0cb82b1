// The kernel-file mechanism under every reading: reading a descriptor whole, listing a folder's
// descriptor, and the table of files and folders kept open between readings. sysfs and procfs
// make a file's text afresh at every read from offset 0, so whoever reads the same files again
// and again (the exporter's scrapes) keeps a table and preads each one instead of opening,
// checking, reading and closing it; a one-shot reading keeps none.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

struct KernelFileCache {
  struct Kept {
    int fd = -1;         // -1: not a kernel file, read the usual way
    bool sysfs = false;  // one read returns the whole attribute
    bool procfs = false;
    // neither: kept by any_filesystem, failing once the file has no name left
  };
  struct KeptFolder : Kept {
    std::string listing;             // the kernel's last listing, as it came
    std::vector<std::string> names;  // its names, sorted
  };
  std::unordered_map<std::string, Kept> files;          // by full path
  std::unordered_map<std::string, KeptFolder> folders;  // by full path; listed afresh each time
  // Tests: keep regular files and folders of any filesystem too, a file removed or replaced
  // failing as a removed kernel file does, so that a tree's files go through the kept paths.
  bool any_filesystem = false;
  KernelFileCache() = default;
  ~KernelFileCache();
  KernelFileCache(const KernelFileCache&) = delete;
  KernelFileCache& operator=(const KernelFileCache&) = delete;
};

// Whether the filesystem at path is sysfs, procfs (one statfs).
bool is_sysfs(const std::string& path);
bool is_procfs(const std::string& path);

// Reads fd to its end into *out: by pread from offset 0 when positional, else by read from
// where it stands. whole: a read shorter than the buffer is the file's end (a sysfs attribute,
// a procfs file of one record such as meminfo; not a procfs file of many records such as
// vmstat, whose reads stop at a page). 0, an errno value, or -1 when the file is larger than
// max_bytes (*out is then empty).
int read_descriptor(int fd, bool positional, bool whole, size_t max_bytes, std::string* out);

// The kernel's listing of the folder open as fd, from where it stands, as getdents64 gives it
// (the bytes after each name zeroed, so that the same entries make the same bytes). 0 or an
// errno value.
int list_descriptor(int fd, std::string* listing);

// The names of a listing without "." and "..", sorted; false when it is malformed.
bool names_of_listing(const std::string& listing, std::vector<std::string>* names);

// The names of a listing without "." and ".." in the kernel's order, each with its d_type
// (DT_DIR, DT_REG, DT_UNKNOWN, ...); false when it is malformed.
bool entries_of_listing(const std::string& listing, std::vector<std::string>* names,
                        std::vector<unsigned char>* types);

// Reads path through the cache into *out. False when the file is not one to keep open (not
// on sysfs or procfs, not a regular file, cannot be opened, the cache is full) or when a kept
// descriptor fails (the kernel removed the file): the caller then reads it the usual way.
// *open_error (when given) is open's errno when the file could not be opened, else 0; *kept
// (when given) the file's entry, to read it again with read_kept, or null when it has none.
// one_record: the file is whole in one read even on procfs (read_descriptor's whole).
bool read_cached(KernelFileCache& cache, const std::string& path, size_t max_bytes,
                 std::string* out, int* open_error = nullptr,
                 KernelFileCache::Kept** kept = nullptr, bool one_record = false);

// Reads a kept file again, as read_cached does; false when its descriptor has failed.
bool read_kept(KernelFileCache::Kept& k, size_t max_bytes, std::string* out,
               bool one_record = false);

// Lists folder path through the cache into *names (without "." and "..", sorted). False, as for
// read_cached, when the folder is not one to keep open or its kept descriptor fails or lists
// nothing (the kernel removed the folder): list it the usual way. *kept as for read_cached.
bool list_cached(KernelFileCache& cache, const std::string& path, std::vector<std::string>* names,
                 KernelFileCache::KeptFolder** kept = nullptr);

// Lists a kept folder again into its listing and names. False as for list_cached.
bool relist_kept(KernelFileCache::KeptFolder& k);
