// Recording samples and the texts derived from the store. Label texts are formatted into a
// 512-byte buffer and set through set_label_text, which also clears the selection.
#include "olvix/samples.h"

#include <cstdio>

#include "olvix/labels.h"
#include "olvix/report.h"

std::vector<Sample> g_samples;
std::vector<double> g_hist_thp;
std::vector<double> g_hist_anon;
int g_snap_index = 0;

bool g_tracking = false;
bool g_live = false;
double g_start = 0.0;

namespace {
constexpr size_t kTextSize = 512;
constexpr double kMibPerKb = 0.0009765625;
}  // namespace

void record_sample(const Huge* h, double t) {
  Sample s;
  s.index = static_cast<long>(g_snap_index) + 1;
  s.t = t;
  if (h->total <= 0) {
    s.used = 0;
    s.used_pct = -1.0;
    s.bar = "-";
  } else {
    s.used = huge_used(*h);
    double fraction = static_cast<double>(s.used) / static_cast<double>(h->total);
    s.used_pct = fraction * 100;
    s.bar = bar_str(fraction);
  }
  s.thp_mib = static_cast<double>(huge_thp_kb(*h)) * kMibPerKb;
  s.anon_mib = static_cast<double>(h->anon_kb) * kMibPerKb;
  s.shmem_mib = static_cast<double>(h->shmem_kb) * kMibPerKb;
  s.file_mib = static_cast<double>(h->file_kb) * kMibPerKb;
  s.total = h->total;

  g_samples.push_back(s);
  g_hist_thp.push_back(s.thp_mib);
  g_hist_anon.push_back(s.anon_mib);
  g_snap_index++;

  char text[kTextSize];
  if (h->total > 0)
    snprintf(text, sizeof text, "sample %ld: pool used %.1f%% (%ld/%ld pages), THP %.1f MiB",
             s.index, s.used_pct, s.used, s.total, s.thp_mib);
  else
    snprintf(text, sizeof text, "sample %ld: pool empty (Total 0), THP %.1f MiB", s.index,
             s.thp_mib);
  set_label_text(g_status_label, text);
}

void reset_state() {
  g_samples.clear();
  g_hist_thp.clear();
  g_hist_anon.clear();
  g_pools.clear();
  g_snap_index = 0;
}

void set_info_label(const Huge* h) {
  long thp_kb = huge_thp_kb(*h);
  double thp_mib = static_cast<double>(thp_kb) * kMibPerKb;
  char text[kTextSize];
  if (h->total != 0) {
    long used = huge_used(*h);
    double pct =
        h->total >= 1 ? static_cast<double>(used) / static_cast<double>(h->total) * 100 : 0.0;
    snprintf(text, sizeof text,
             "pool: total %ld free %ld used %ld (%.1f%%) | THP total %ld kB (%.1f MiB)",
             h->total, h->free, used, pct, thp_kb, thp_mib);
  } else {
    snprintf(text, sizeof text,
             "pool: no huge pages preallocated (Total 0) | THP total %ld kB (%.1f MiB)", thp_kb,
             thp_mib);
  }
  set_label_text(g_info_label, text);
}

SummaryNumbers summary_numbers() {
  SummaryNumbers n;
  n.count = g_snap_index;
  double thp_sum = 0.0, pool_sum = 0.0;
  long pool_count = 0;
  for (const Sample& s : g_samples) {
    thp_sum += s.thp_mib;
    if (s.used_pct >= 0) {
      pool_sum += s.used_pct;
      pool_count++;
    }
  }
  if (!g_samples.empty()) n.mean_thp = thp_sum / static_cast<double>(g_samples.size());
  n.has_pool = pool_count >= 1;
  if (n.has_pool) n.mean_pool_used = pool_sum / static_cast<double>(pool_count);
  return n;
}

namespace {
// "<head> %ld samples; mean THP %.2f MiB; " followed by the pool mean or "pool empty".
std::string means_text(const char* head, const SummaryNumbers& n) {
  char text[kTextSize];
  if (n.has_pool)
    snprintf(text, sizeof text, "%s %ld samples; mean THP %.2f MiB; mean pool used %.2f%%", head,
             n.count, n.mean_thp, n.mean_pool_used);
  else
    snprintf(text, sizeof text, "%s %ld samples; mean THP %.2f MiB; pool empty", head, n.count,
             n.mean_thp);
  return text;
}
}  // namespace

std::string summary_label_text() {
  if (g_snap_index == 0) return "(no samples yet)";
  return means_text(g_live ? "live:" : "mock:", summary_numbers());
}

std::string stop_line_text() { return means_text("olvix: stopped after", summary_numbers()); }
