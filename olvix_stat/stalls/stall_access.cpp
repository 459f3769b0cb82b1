// What --stalls needs from the machine whatever the build: root or CAP_BPF with CAP_PERFMON,
// and the kernel's BTF; and the PMD order from the THP size and the page size.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

#include "olvix_stat/read/source.h"
#include "olvix_stat/stalls/stall_trace.h"

const char* const kStallProgramNames[] = {"olvs_try_compac", "olvs_compact_be", "olvs_compact_en",
                                          "olvs_reclaim_be", "olvs_reclaim_en", "olvs_page_alloc"};
const int kStallProgramCount = 6;

// The missing capabilities among those loading needs, "" when none is missing.
std::string missing_stall_capabilities() {
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &head, data) != 0) return "CAP_BPF, CAP_PERFMON";
  auto has = [&](int cap) { return (data[cap / 32].effective >> (cap % 32)) & 1; };
  if (has(CAP_SYS_ADMIN)) return "";
  std::string missing;
  if (!has(CAP_BPF)) missing = "CAP_BPF";
  if (!has(CAP_PERFMON)) missing += std::string(missing.empty() ? "" : ", ") + "CAP_PERFMON";
  return missing;
}

std::string stall_access_problem() {
  std::string missing = missing_stall_capabilities();
  if (!missing.empty())
    return "--stalls needs root, or CAP_BPF and CAP_PERFMON; this process lacks " + missing;
  if (access("/sys/kernel/btf/vmlinux", R_OK) != 0)
    return "--stalls needs the kernel's BTF, and /sys/kernel/btf/vmlinux cannot be read";
  return "";
}

uint32_t pmd_order(const std::string& root) {
  std::ifstream f(join_root(root, "sys/kernel/mm/transparent_hugepage/hpage_pmd_size"));
  unsigned long long size = 0;
  long page = sysconf(_SC_PAGESIZE);
  if (!(f >> size) || page <= 0 || size < (unsigned long long)page) return 9;
  uint32_t order = 0;
  while (((unsigned long long)page << order) < size && order < 30) order++;
  return order;
}
