// The stall programs in the kernel: whether this machine and build can trace, loading and
// attaching them (with what the kernel's BTF tells), reading their map, and detaching.
#pragma once

#include <cstdint>
#include <string>

#include "olvix_stat/stalls/stall_reading.h"

struct StallTraceOptions {
  uint32_t pid = 0;   // 0: every process
  bool alloc = true;  // attach the end of huge page allocations (outcomes, slow path)
};

struct StallTrace;

// Why --stalls cannot trace here ("" when it can): a build without it, a missing capability
// (named), the kernel's BTF missing.
std::string stall_trace_unavailable();

// Loads and attaches the programs; null with *error when the kernel refuses.
StallTrace* start_stall_trace(const StallTraceOptions& o, std::string* error);

// Everything the map holds now, merged across CPUs.
bool read_stall_trace(StallTrace* t, StallReading* out, std::string* error);

// Detaches and unloads (closing the descriptors; the kernel does the same when the process
// ends however it ends).
void stop_stall_trace(StallTrace* t);

// The order of a PMD-sized page on this machine (9 with 4 KiB pages and 2 MiB huge pages).
uint32_t pmd_order(const std::string& root);

// The names the loaded programs have in the kernel (what bpftool prog lists).
extern const char* const kStallProgramNames[];
extern const int kStallProgramCount;
