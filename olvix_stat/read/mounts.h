// proc/mounts: the hugetlbfs mounts and the page size of each. Read by the reports; the
// metrics show no mount, but their reservation scan needs the mount points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "olvix_stat/model.h"
#include "olvix_stat/read/source.h"

// The hugetlbfs mounts of proc/mounts; a mount without a pagesize option has
// default_size_kb (0 when unknown), one with an option that does not parse has 0.
std::vector<HugetlbMount> parse_hugetlbfs_mounts(const std::string& text, int64_t default_size_kb);

// The cgroup hierarchies of proc/mounts that hold memory or hugetlb: every cgroup2 mount (its
// controllers are learnt from its cgroup.controllers) and the v1 mounts whose options name
// memory or hugetlb; each hierarchy once, at its first mount point.
std::vector<CgroupHierarchy> parse_cgroup_mounts(const std::string& text);

// A size as the pagesize mount option writes it ("2M", "1G", "2097152"), in kB; -1 when it
// does not parse or is not a whole number of kB.
int64_t parse_pagesize_option(const std::string& text);

// Fills pic->mounts and mounts_ok; after read_meminfo, for the default page size.
void read_mounts(Source& src, Picture* pic);

// The hugetlbfs mounts now, for a reading that shows none (the metrics): read outside the
// reading's plan and errors, since nothing but the reservation scan depends on them.
std::vector<HugetlbMount> hugetlbfs_mounts_now(Source& src, const Picture& pic);
