// The sample store (every recorded reading and the two graph histories), the watch state,
// recording a sample, the status and info label texts it produces, and the summary numbers
// and texts that the summary label and "Stop" show.
#pragma once

#include <string>
#include <vector>

#include "olvix/clock.h"
#include "olvix/huge.h"

struct Sample {
  long index = 0;          // 1-based sample number
  double t = 0.0;          // seconds since the watch or the example run started
  double used_pct = -1.0;  // pool used percentage; -1.0 when the reading had no pool
  double thp_mib = 0.0;
  double anon_mib = 0.0;
  double shmem_mib = 0.0;
  double file_mib = 0.0;
  long total = 0;
  long used = 0;    // 0 when total <= 0
  std::string bar;  // bar_str of the used fraction, "-" when total <= 0
};

// The store, oldest first; g_snap_index == size of each vector.
extern std::vector<Sample> g_samples;
extern std::vector<double> g_hist_thp;
extern std::vector<double> g_hist_anon;
extern int g_snap_index;

// The watch state.
extern bool g_tracking;  // the live watch runs: ticks take samples
extern bool g_live;      // the store holds live samples ("live"), not example data ("mock")
extern double g_start;   // now_seconds() when the live watch started

// Appends a sample of the valid reading *h taken at t and sets the status label.
void record_sample(const Huge* h, double t);
// Empties the store and g_pools; the watch state and the labels stay.
void reset_state();
// Sets the info label from *h.
void set_info_label(const Huge* h);

// Means over the whole store.
struct SummaryNumbers {
  long count = 0;               // g_snap_index
  double mean_thp = 0.0;        // 0.0 with no sample
  bool has_pool = false;        // at least one sample with used_pct >= 0
  double mean_pool_used = 0.0;  // over those samples; meaningful only with has_pool
};
SummaryNumbers summary_numbers();

// The summary label text: "(no samples yet)" or the "live"/"mock" means.
std::string summary_label_text();
// The line "Stop" prints and shows: "olvix: stopped after ... samples; ...".
std::string stop_line_text();

// The fixed status texts that the commands and the tick set.
constexpr const char* kStatusStarting = "starting live watch...";
constexpr const char* kStatusNoMeminfo = "/proc/meminfo not available";
constexpr const char* kStatusMeminfoGone = "/proc/meminfo went away";
constexpr const char* kStatusStopped = "stopped";
constexpr const char* kStatusSelftestPass = "selftest: PASS";
