// Huge-page memory per control group: the cgroup hierarchies holding memory or hugetlb (from
// proc/mounts, else the usual places under sys/fs/cgroup), walked group by group within
// bounds, each group's memory.stat THP lines and hugetlb.<size>.* files, in both versions.
#pragma once

#include <cstdint>
#include <string>

#include "olvix_stat/model.h"
#include "olvix_stat/read/source.h"

// The walk's bounds: deeper groups and groups past the count are left unread, and noted.
constexpr int kMaxGroupDepth = 16;
constexpr int64_t kMaxGroups = 5000;

// Above this percentage of one of its hugetlb limits a group is kept whatever its rank.
constexpr double kGroupLimitNearPercent = 90;

// "2MB" gives 2048, "1GB" 1048576, "64KB" 64 (the kernel's names of the hugetlb sizes in the
// cgroup files); -1 for anything else.
int64_t parse_cgroup_size(const std::string& name);
// The kernel's name of a size in kB: 2048 gives "2MB".
std::string cgroup_size_name(int64_t kb);

// A limit file: "max" (v2) or a v1 limit at its no-limit value set *unlimited and give an
// absent value; a number gives it; anything else is unreadable.
Value parse_cgroup_limit(const std::string& text, bool* unlimited);

// v2's numa_stat: the "N<k>=bytes" fields of its "total=" line by node; false when malformed.
bool parse_hugetlb_numa_stat(const std::string& text, std::map<int, Value>* out);

struct GroupReadOptions {
  int top = 10;  // groups kept by rank; 0 skips the walk
  double keep_percent = kGroupLimitNearPercent;
  int max_depth = kMaxGroupDepth;
  int64_t max_groups = kMaxGroups;
  // Only what the metrics show: the reservation limits, v2's events.local and numa_stat, v1's
  // high-water mark and reservation failcnt are left unread (absent).
  bool metrics_only = false;
  // Tests: runs after each group's folder has been listed and before its files are read
  // (rel "" for a hierarchy's root), so that a group can vanish in between.
  void (*between)(const std::string& rel) = nullptr;
};

// Fills pic->groups; never part of a plan (groups come and go).
void read_groups(Source& src, const GroupReadOptions& opts, Picture* pic);

// The group's share of its limit at one size, percent; negative without a known limit.
double group_limit_percent(const GroupHugetlb& h);
