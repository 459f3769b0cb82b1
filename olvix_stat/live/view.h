// The live view's screen as plain data: each line as spans of text and ink, built from the
// readings and the view's settings for a terminal of a given size; and what each key does to
// the settings. No terminal calls here: terminal.cpp only draws these lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "olvix_stat/report/findings.h"
#include "olvix_stat/model.h"
#include "olvix_stat/report/rates.h"
#include "olvix_stat/stalls/stall_reading.h"

// What a span looks like; the terminal maps each to its colours and attributes.
enum class Ink { normal, header, title, dim, good, bad, warn, selected, used, reserved, available };

struct Span {
  std::string text;  // visible already (no control bytes)
  Ink ink = Ink::normal;
};
using ScreenLine = std::vector<Span>;

enum class ProcessSort { total, hugetlb, thp, pid };

struct LiveSettings {
  double period = 2;  // seconds between readings
  bool paused = false;
  bool nodes = false;   // the pools' per-node rows
  bool frozen = false;  // the process rows keep `order`
  bool help = false;
  ProcessSort sort = ProcessSort::total;
  int selected = 0;        // row of the process list
  int detail_pid = 0;      // the process whose per-node memory is shown; 0: none
  std::vector<int> order;  // the frozen order, by pid
  bool utf8 = true;        // line drawing and bars in UTF-8, else ASCII
  bool scan = true;        // false: --top 0, no process scan
};

// One process's hugetlb memory per NUMA node, from its numa_maps.
struct ProcessNodes {
  bool read = false;                                // numa_maps was read
  std::string error;                                // why not, when not
  std::vector<std::pair<int, int64_t>> hugetlb_kb;  // by node
};

// The stall programs' figures with --stalls: the map's totals since they were attached (when the
// view started) and the difference over the last refresh.
struct LiveStalls {
  bool wanted = false;  // --stalls given
  bool alloc = true;    // THP fault outcomes traced (not --stalls-no-alloc)
  std::string error;    // why there are no figures ("" when traced)
  StallReading total;
  StallReading last;  // when have_last
  bool have_last = false;
  double last_seconds = 0;
};

struct LiveReading {
  Picture now;
  Picture prev;  // the reading before, when have_prev
  bool have_prev = false;
  Rates rates;  // from prev to now, when have_prev
  std::vector<Finding> findings;
  std::string host, release, clock;  // the header's words, visible already
  ProcessNodes detail;               // of settings.detail_pid
  LiveStalls stalls;
};

// The keys the view knows besides plain characters (the terminal maps its own codes to them).
constexpr int kKeyUp = 0x10001, kKeyDown = 0x10002, kKeyEnter = '\n', kKeyEscape = 27;

enum class KeyAction {
  none,    // an unknown key
  redraw,  // the settings changed
  quit,
  read_now,     // the period changed or the readings resumed: read at once
  read_detail,  // the detail process changed: read its numa_maps
};

// Applies key to s; the action the loop takes.
KeyAction live_key(LiveSettings* s, int key, const LiveReading& r);

// The processes in the order the view lists them.
std::vector<const ProcessUsage*> listed_processes(const Picture& pic, const LiveSettings& s);

// Keeps the frozen order up to date with a new reading: exited processes out, new ones last.
void update_order(LiveSettings* s, const Picture& pic);

// The whole screen: exactly `rows` lines, none wider than `cols` columns.
std::vector<ScreenLine> live_screen(const LiveReading& r, const LiveSettings& s, int cols,
                                    int rows);

// The periods + and - step through.
extern const double kLivePeriods[9];
