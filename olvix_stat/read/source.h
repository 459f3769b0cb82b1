// Reading the kernel's files under a root: whole small files into memory, folder listings,
// and the copy of every file read into a capture folder under the same relative path.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "olvix_stat/read/file_cache.h"
#include "olvix_stat/model.h"

// What one reading read, in order: each file with its kept entry (null when it has none) and
// each folder with what it listed, so that a later reading can tell whether the folders list
// the same as before and read the same files again. Processes are never noted.
struct ReadLog {
  struct File {
    std::string rel;
    KernelFileCache::Kept* kept = nullptr;
  };
  struct Folder {
    std::string rel;
    Value::State state = Value::State::absent;
    std::vector<std::string> names;  // when not kept
    KernelFileCache::KeptFolder* kept = nullptr;
    std::string listing;  // when kept: the kernel's listing, as it came
  };
  std::vector<File> files;
  std::vector<Folder> folders;
};

// The folders of one reading's files, opened once (O_PATH) so that each file is opened by
// its own name instead of walking the whole path again.
struct FolderFds {
  struct Folder {
    int fd = -1;
    bool sysfs = false;  // one read gives the whole file
  };
  std::unordered_map<std::string, Folder> by_path;  // full path
  FolderFds() = default;
  ~FolderFds();
  FolderFds(const FolderFds&) = delete;
  FolderFds& operator=(const FolderFds&) = delete;
};

// The largest file read_file_text takes.
constexpr size_t kMaxFileBytes = 1 << 20;

struct Source {
  std::string root = "/";
  std::string capture_dir;  // empty: no capture
  bool capture = true;      // false while reading files that are not to be captured
  std::vector<ReadError>* errors = nullptr;  // where unreadable files are noted
  KernelFileCache* cache = nullptr;          // kernel files kept open between readings
  FolderFds* folders = nullptr;              // null: every file opened by its whole path
  ReadLog* log = nullptr;                    // where the files and folders read are noted
  std::string path;                          // the whole path of the file at hand, reused
};

// The file's bytes (at most 1 MiB) in *out. absent for a missing path (or a missing folder on
// the way); unreadable, with an entry in src.errors, for anything else that fails (no
// permission, a folder where a file should be, an I/O error, a larger file).
Value::State read_file_text(Source& src, const std::string& rel, std::string* out);

// The names in folder rel (without "." and ".."), sorted. absent when the folder is missing,
// unreadable (noted) when it cannot be listed.
Value::State list_folder(Source& src, const std::string& rel, std::vector<std::string>* names);

// Whether rel exists (as anything).
bool path_exists(const Source& src, const std::string& rel);

// root + "/" + rel without doubled slashes.
std::string join_root(const std::string& root, const std::string& rel);
