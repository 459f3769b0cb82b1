// Reading the kernel's files under a root: whole small files into memory, folder listings,
// and the copy of every file read into a capture folder under the same relative path; through
// the reader's table of kept files when it keeps one, and noting in a plan what it read.
#pragma once

#include <string>
#include <vector>

#include "olvix_stat/model.h"
#include "olvix_stat/read/file_cache.h"

struct Source;

// What one reading listed and read, so that a later reading can tell whether the folders list
// the same as before and read the same files again into the same fields. Each reader binds the
// file it has just read to what it fills (bind_*), as it fills it. Processes are never noted.
struct ReadPlan {
  struct Folder {
    std::string rel;
    Value::State state = Value::State::absent;
    std::vector<std::string> names;  // when not kept
    KernelFileCache::KeptFolder* kept = nullptr;
    std::string listing;  // when kept: the kernel's listing, as it came
  };
  // A file's text parsed into the picture as a whole file's reader does it.
  using TakeFile = void (*)(Source& src, Value::State s, const std::string& text, Picture* pic);
  struct Step {
    std::string rel;
    KernelFileCache::Kept* kept = nullptr;  // null: read by its path
    bool one_record = false;                // read_file_text's
    Value* number = nullptr;                // the field it fills, or
    Word* word = nullptr;
    TakeFile take = nullptr;  // the reader of the whole file
    bool bound() const { return number || word || take; }
  };
  std::vector<Folder> folders;
  std::vector<Step> steps;
  bool sys_is_sysfs = false, proc_is_procfs = false;  // as the reading found the root's
};

// The largest file read_file_text takes.
constexpr size_t kMaxFileBytes = 1 << 20;

struct Source {
  std::string root = "/";
  std::string capture_dir;  // empty: no capture
  bool capture = true;      // false while reading files that are not to be captured
  std::vector<ReadError>* errors = nullptr;  // where unreadable files are noted
  KernelFileCache* kept = nullptr;           // the reader's table of kept files, when it keeps one
  ReadPlan* plan = nullptr;                  // where the files and folders read are noted
  // root's sys is sysfs, its proc procfs (one statfs each per reading, not one per file)
  bool sys_is_sysfs = false, proc_is_procfs = false;
  std::string path;    // the whole path of the file at hand, reused
  bool noted = false;  // the last file read is the plan's last step, not bound yet
};

// A source for root, learning whether its sys and proc are the kernel's (unless plan, the
// plan of an earlier reading of root, knows).
Source source_at(const std::string& root, const ReadPlan* plan = nullptr);

// The file's bytes (at most 1 MiB) in *out. absent for a missing path (or a missing folder on
// the way); unreadable, with an entry in src.errors, for anything else that fails (no
// permission, a folder where a file should be, an I/O error, a larger file). one_record: a
// procfs file the kernel writes as one record (meminfo, a process's status), whole in one read.
Value::State read_file_text(Source& src, const std::string& rel, std::string* out,
                            bool one_record = false);

// Binds the file read_file_text has just read and noted in src.plan to what it fills.
void bind_number(Source& src, Value* v);
void bind_word(Source& src, Word* w);
void bind_file(Source& src, ReadPlan::TakeFile take);

// The names in folder rel (without "." and ".."), sorted. absent when the folder is missing,
// unreadable (noted) when it cannot be listed.
Value::State list_folder(Source& src, const std::string& rel, std::vector<std::string>* names);

// Whether rel exists (as anything).
bool path_exists(const Source& src, const std::string& rel);

// root + "/" + rel without doubled slashes.
std::string join_root(const std::string& root, const std::string& rel);
