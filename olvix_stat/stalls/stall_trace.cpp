// Loading the stall programs through their libbpf skeleton: the read-only data set from the
// kernel's BTF (the reclaim tracepoint's order place, the GFP bits) before loading, the map's
// "other" rows made before attaching, the map read key by key with every CPU's copy at once.
#include "olvix_stat/stalls/stall_trace.h"

#include <bpf/bpf.h>
#include <bpf/btf.h>
#include <bpf/libbpf.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "olvix_stat/stalls/stall_btf.h"
#include "stalls.skel.h"

std::string stall_access_problem();

struct StallTrace {
  stalls_bpf* skel = nullptr;
  int cpus = 0;
};

namespace {

std::string g_libbpf_last;  // libbpf's last message, for the error of a refused load

int keep_libbpf_message(enum libbpf_print_level level, const char* fmt, va_list args) {
  if (level == LIBBPF_DEBUG) return 0;
  char line[512];
  vsnprintf(line, sizeof(line), fmt, args);
  std::string s = line;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  if (!s.empty()) g_libbpf_last = s;
  return 0;
}

std::string refused(const char* what, int err) {
  std::string s = std::string(what) + ": " + strerror(err < 0 ? -err : err);
  if (!g_libbpf_last.empty()) s += " (libbpf: " + g_libbpf_last + ")";
  return s;
}

}  // namespace

std::string stall_trace_unavailable() { return stall_access_problem(); }

StallTrace* start_stall_trace(const StallTraceOptions& o, std::string* error) {
  libbpf_set_print(keep_libbpf_message);
  struct btf* vmlinux = btf__load_vmlinux_btf();
  if (!vmlinux) return *error = refused("cannot read the kernel's BTF", errno), nullptr;
  stall_gfp_bits bits{};
  int order_arg = btf_int_arg_place(vmlinux, "mm_vmscan_direct_reclaim_begin", error);
  bool ok = order_arg >= 0 && btf_gfp_bits(vmlinux, &bits, error);
  btf__free(vmlinux);
  if (!ok) return nullptr;

  StallTrace* t = new StallTrace;
  t->cpus = libbpf_num_possible_cpus();
  t->skel = stalls_bpf__open();
  if (!t->skel || t->cpus <= 0) {
    *error = refused("cannot open the stall programs", errno);
    delete t;
    return nullptr;
  }
  auto* ro = t->skel->rodata;
  ro->target_pid = o.pid;
  ro->pmd_order = pmd_order("/");
  ro->reclaim_order_arg = (uint32_t)order_arg;
  ro->track_alloc = o.alloc;
  ro->gfp_movable = bits.movable;
  ro->gfp_comp = bits.comp;
  ro->gfp_noretry = bits.noretry;
  ro->gfp_thisnode = bits.thisnode;
  ro->gfp_direct_reclaim = bits.direct_reclaim;
  ro->gfp_nomemalloc = bits.nomemalloc;
  ro->gfp_retry_mayfail = bits.retry_mayfail;
  if (!o.alloc) bpf_program__set_autoload(t->skel->progs.olvs_page_alloc, false);
  int err = stalls_bpf__load(t->skel);
  if (err) {
    *error = refused("the kernel refused the stall programs", err);
    stop_stall_trace(t);
    return nullptr;
  }
  std::vector<stall_value> zero(t->cpus);
  int fd = bpf_map__fd(t->skel->maps.stalls);
  for (uint32_t kind = 0; kind < STALL_KINDS; kind++) {
    stall_key key{STALL_OTHER_PID, kind};
    bpf_map_update_elem(fd, &key, zero.data(), BPF_NOEXIST);
  }
  err = stalls_bpf__attach(t->skel);
  if (err) {
    *error = refused("cannot attach the stall programs", err);
    stop_stall_trace(t);
    return nullptr;
  }
  return t;
}

bool read_stall_trace(StallTrace* t, StallReading* out, std::string* error) {
  *out = StallReading{};
  int fd = bpf_map__fd(t->skel->maps.stalls);
  std::vector<stall_value> values(t->cpus);
  stall_key key{}, next{};
  const void* prev = nullptr;
  while (bpf_map_get_next_key(fd, prev, &next) == 0) {
    if (bpf_map_lookup_elem(fd, &next, values.data()) == 0) {
      std::string name;
      StallStats s = merge_cpu_values(values.data(), t->cpus, &name);
      add_to_reading(out, next.pid, next.kind, s, name);
    }
    key = next;
    prev = &key;
  }
  if (errno != ENOENT) return *error = refused("cannot read the stall map", errno), false;
  return true;
}

void stop_stall_trace(StallTrace* t) {
  if (!t) return;
  stalls_bpf__destroy(t->skel);
  delete t;
}
