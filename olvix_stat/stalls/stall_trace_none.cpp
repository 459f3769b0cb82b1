// The stall programs in a build without clang, bpftool, libbpf or the kernel's BTF: --stalls
// says so instead of tracing.
#include "olvix_stat/stalls/stall_trace.h"

#ifndef OLVIX_STALLS_WHY
#define OLVIX_STALLS_WHY "the BPF tools missing at build time"
#endif

std::string stall_trace_unavailable() {
  return "this olvix-stat was built without --stalls (" OLVIX_STALLS_WHY ")";
}

StallTrace* start_stall_trace(const StallTraceOptions&, std::string* error) {
  *error = stall_trace_unavailable();
  return nullptr;
}

bool read_stall_trace(StallTrace*, StallReading*, std::string* error) {
  *error = stall_trace_unavailable();
  return false;
}

void stop_stall_trace(StallTrace*) {}
