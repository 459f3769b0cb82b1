// The huge-page picture of a Linux machine at one moment: everything one reading of the
// kernel's files under a root gets, as plain structures. Every value tells apart a file or
// key the kernel does not have (absent), one that could not be read or parsed (unreadable),
// and a number.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One counter or setting read from the kernel.
struct Value {
  enum class State { absent, unreadable, known };
  State state = State::absent;
  int64_t n = 0;  // meaningful only when known

  static Value known_as(int64_t v) { return Value{State::known, v}; }
  static Value unreadable_value() { return Value{State::unreadable, 0}; }
  bool known() const { return state == State::known; }
  bool absent() const { return state == State::absent; }
};

// A word setting such as THP's enabled ("always [madvise] never" gives "madvise").
struct Word {
  Value::State state = Value::State::absent;
  std::string text;  // the one bracketed word
  bool known() const { return state == Value::State::known; }
};

// A file or folder that exists but could not be read or parsed.
struct ReadError {
  std::string path;  // relative to the root, e.g. "proc/vmstat"
  std::string what;  // strerror text, "malformed", or "inconsistent: ..." for values that
                     // contradict each other
};

struct NodePool {
  int node = 0;
  Value total, free, surplus;  // pages; the kernel keeps no per-node reserved or overcommit
};

// One hugetlb page size: sys/kernel/mm/hugepages/hugepages-<N>kB and its per-node folders.
struct Pool {
  int64_t size_kb = 0;
  Value total, free, reserved, surplus, overcommit;  // pages
  std::vector<NodePool> nodes;                       // by node number
};

// One multi-size THP folder sys/kernel/mm/transparent_hugepage/hugepages-<N>kB.
struct ThpSize {
  int64_t size_kb = 0;
  Word enabled;                        // absent for a size without an enabled file
  std::map<std::string, Value> stats;  // every file of stats/, by name
};

struct ThpSettings {
  bool present = false;  // sys/kernel/mm/transparent_hugepage exists
  Word enabled, defrag, shmem_enabled;
  Value use_zero_page, hpage_pmd_size;
  std::map<std::string, Value> khugepaged;  // the names of kKhugepagedFiles, absent or not
};

// A hugetlbfs mount from proc/mounts.
struct HugetlbMount {
  std::string path;     // mount point, octal escapes decoded
  int64_t size_kb = 0;  // pagesize option, else the default size; 0 when neither is known
};

// One process's huge-page memory, kB.
struct ProcessUsage {
  int pid = 0;
  std::string name;
  Value anon_kb, shmem_pmd_kb, file_pmd_kb, shared_hugetlb_kb, private_hugetlb_kb;  // smaps_rollup
  Value status_hugetlb_kb;  // HugetlbPages of status
  int ppid = 0;             // PPid of status, of a process mapping hugetlb pages (else 0)
  int64_t hugetlb_kb = 0;   // Shared_Hugetlb + Private_Hugetlb (HugetlbPages without rollup)
  int64_t thp_kb = 0;       // AnonHugePages + ShmemPmdMapped + FilePmdMapped
  // Seconds since smaps_rollup gave these figures: 0 when walked in this reading; a repeated
  // reading keeps a process's figures between its walks (read/process_walk.h).
  double age_s = 0;
  // hugetlb pages reserved for the process and not touched yet, kB by page size (kB): its
  // private reserving mappings' untouched pages, and those of the shared files it maps
  std::map<int64_t, int64_t> reserved_kb;
};

// One zone of a node: its free blocks by order (proc/buddyinfo), its free pages, watermarks and
// managed pages (proc/zoneinfo), and its pageblocks by migrate type with the free blocks of the
// movable free lists (proc/pagetypeinfo).
struct Zone {
  int node = 0;
  std::string name;                           // "DMA", "DMA32", "Normal", "Movable", ...
  std::vector<int64_t> free_blocks;           // by order; empty: not in buddyinfo
  Value free_pages, min, low, high, managed;  // pages
  std::vector<int64_t> movable_free;          // by order, ">100000" read as 100000
  std::map<std::string, int64_t> pageblocks;  // by migrate type
};

// The allocator's files: each a whole file, absent, unreadable or known.
struct ZoneFiles {
  Value::State buddyinfo = Value::State::absent, zoneinfo = Value::State::absent,
               pagetypeinfo = Value::State::absent;
  std::string pagetypeinfo_why;       // why pagetypeinfo is unreadable, when it is
  bool pagetypeinfo_skipped = false;  // not read: the output shows no compaction bound
  Value pageblock_order;              // pagetypeinfo's "Page block order"
  std::vector<Zone> zones;            // in buddyinfo's order, zones only zoneinfo lists after
  // proc/sys/vm
  Value compaction_proactiveness, extfrag_threshold, watermark_scale_factor, watermark_boost_factor,
      min_free_kbytes;
};

// A process the scan listed but could not read: it exited meanwhile, or its files refused.
struct UnreadProcess {
  int pid = 0;
  std::string name;  // empty when status could not be read
  bool exited = false;
  std::string file;   // the file that failed: "status" or "smaps_rollup"
  std::string error;  // strerror text; empty for a process that exited
};

// One hugetlb page size of a control group: bytes and counts as the kernel writes them
// (v2's hugetlb.<size>.*, v1's hugetlb.<size>.*_in_bytes and failcnt).
struct GroupHugetlb {
  int64_t size_kb = 0;
  Value usage, reserved;  // current / usage_in_bytes, rsvd.current / rsvd.usage_in_bytes
  // max / limit_in_bytes and their rsvd. forms; not known when unlimited
  Value limit, reserved_limit;
  bool unlimited = false, reserved_unlimited = false;
  Value max_usage;            // v1's max_usage_in_bytes
  Value hits, hits_local;     // v2's events and events.local "max"; v1's failcnt (hits)
  Value reserved_hits;        // v1's rsvd.failcnt
  std::map<int, Value> numa;  // v2's numa_stat, bytes by node
};

// One control group, named by its path below the hierarchy's root; on a hybrid system the
// memory figures come from the hierarchy holding memory, the hugetlb ones from hugetlb's.
struct Cgroup {
  std::string name;                           // "system.slice/postgresql.service"
  std::vector<GroupHugetlb> hugetlb;          // by size
  Value anon_thp, file_thp, shmem_thp;        // v2's memory.stat, bytes
  Value thp_fault_alloc, thp_collapse_alloc;  // v2's memory.stat events
  Value rss_huge, total_rss_huge;             // v1's memory.stat, bytes
  int64_t huge_bytes = 0;  // hugetlb usage + THP (anon, file, shmem; v1 total_rss_huge)
};

// A cgroup hierarchy that holds the memory or the hugetlb controller.
struct CgroupHierarchy {
  std::string path;  // mount point as proc/mounts gives it, e.g. "/sys/fs/cgroup/unified"
  int version = 2;
  bool memory = false, hugetlb = false;
};

struct CgroupGroups {
  bool walked = false;  // --groups above 0
  std::vector<CgroupHierarchy> hierarchies;
  // The top N by huge_bytes (largest first), then the others with limit hits or near a limit.
  std::vector<Cgroup> list;
  int64_t seen = 0;                                   // groups read
  int64_t vanished = 0;                               // listed, then gone before they were read
  bool depth_limited = false, count_limited = false;  // the walk stopped at a bound
};

struct Picture {
  std::string root;          // as given, "/" by default
  int64_t time_unix = 0;     // wall clock seconds of the reading (of the capture under --root)
  bool captured = false;     // the root holds a capture's stamp (kCaptureStamp)
  std::string kernel;        // the captured kernel's release, when the stamp names it
  int64_t time_mono_ns = 0;  // monotonic clock, for rates between readings

  bool meminfo_ok = false;               // proc/meminfo was opened and read
  std::map<std::string, Value> meminfo;  // the names of kMeminfoKeys, absent or not

  bool hugepages_present = false;  // sys/kernel/mm/hugepages exists
  bool nodes_present = false;      // sys/devices/system/node exists
  std::vector<Pool> pools;         // by size, smallest first

  ThpSettings thp;
  std::vector<ThpSize> thp_sizes;  // by size, smallest first

  bool vmstat_ok = false;
  std::map<std::string, Value> vmstat;  // every thp_* line and kCompactKeys

  bool mounts_ok = false;
  std::vector<HugetlbMount> mounts;

  ZoneFiles zones;

  bool processes_scanned = false;  // top > 0 and proc was listed (or skipped)
  // Not listed because the system-wide counters show no hugetlb page in use and no PMD-mapped
  // THP: no process can hold any.
  bool processes_skipped = false;
  std::vector<ProcessUsage> processes;  // the top N by hugetlb + THP, largest first
  int64_t processes_seen = 0;           // processes read
  int64_t unreadable_processes = 0;     // exited or denied during the scan
  int64_t processes_walked = 0;         // of those read, the ones whose smaps_rollup was read
  int64_t process_walk_ns = 0;          // how long reading the smaps_rollup files took
  int64_t process_scan_ns = 0;          // the whole process scan, listing and status included
  bool repeated_scan = false;           // kept figures between walks: ages are shown
  // The walks stopped at AnonHugePages while a counted process shared anonymous memory after
  // a fork, whose THP count in each sharer: a smaller holder may be missing.
  bool walk_stop_unsure = false;
  std::vector<UnreadProcess> unread_processes;  // those unread, in pid order
  // Run when some pool has reserved pages: the reservations the processes explain, and the
  // reserved pages by size (kB) no live process explains (a hugetlbfs file nobody maps).
  bool reservations_scanned = false;
  std::map<int64_t, int64_t> unexplained_reserved_pages;

  CgroupGroups groups;

  std::vector<ReadError> errors;  // in reading order
};

extern const char* const kMeminfoKeys[12];
extern const char* const kKhugepagedFiles[9];
extern const char* const kCompactKeys[3];
// The file at a capture's root that says when and from which kernel it was made.
extern const char kCaptureStamp[];

// Whether a file of a multi-size THP size's stats folder is a gauge (the nr_* files) rather
// than an event counter.
bool is_mthp_gauge(const std::string& name);

// Derived figures; unreadable or absent when an input is, unreadable when the inputs
// contradict each other (free above total, reserved above free): never negative.
Value pool_used(const Pool& p);       // total - free
Value pool_available(const Pool& p);  // free - reserved
// available + overcommit - surplus: what a new mapping may get with surplus pages, if memory
// allows; absent when overcommit is not set (0 or not known).
Value pool_available_with_surplus(const Pool& p);
// A process's reserved hugetlb pages of every size, in kB.
int64_t reserved_total_kb(const ProcessUsage& p);
// Surplus pages the pool may still add: overcommit - surplus, at least 0.
int64_t surplus_room(const Pool& p);

// The errors "inconsistent: ..." of values that contradict each other: a pool's or node's
// free above its total, reserved above free, and the same in meminfo.
std::vector<ReadError> inconsistencies(const Picture& pic);
// "2024-05-01T12:00:00Z"
std::string iso_time(int64_t unix_seconds);

// The value of key in m, absent when the key is not there.
Value value_at(const std::map<std::string, Value>& m, const std::string& key);
// The meminfo value of key, absent when the key is not there.
Value meminfo_value(const Picture& pic, const std::string& key);
