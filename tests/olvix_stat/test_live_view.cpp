// The live view's pieces in-process: outside strings made visible for a terminal, every
// screen fitting its terminal exactly, and numa_maps read as hugetlb memory per node.
#include <gtest/gtest.h>
#include <locale.h>

#include "olvix_stat/live/numa.h"
#include "olvix_stat/live/view.h"
#include "olvix_stat/read/buddyinfo.h"
#include "olvix_stat/read/zoneinfo.h"
#include "olvix_stat/report/visible.h"
#include "tests/olvix_stat/run_stat.h"

namespace {

// Valid UTF-8 passes through when the terminal can show it, while control bytes and broken
// sequences turn into printable escapes. With the flag off, every byte beyond ASCII is escaped as
// well, so the same "caf\xc3\xa9" has two expected results.
TEST(LiveVisible, ControlBytesAndInvalidUtf8) {
  // The locale belongs to the whole process, so each test that draws or measures text sets it
  // itself and passes when run alone or in any order.
  setlocale(LC_ALL, "C.UTF-8");
  struct Case {
    std::string in;
    bool utf8;
    // Bytes are escaped one by one as \xNN, so a C1 control encoded in two bytes gives two
    // escapes. The bidirectional override is valid text, so it is named by its code point instead.
    std::string out;
  } cases[] = {
      {"postgres", true, "postgres"},          {"a\x1b[31mb", true, "a\\x1b[31mb"},
      {"bell\x07", true, "bell\\x07"},         {"new\nline\r\t", true, "new\\x0aline\\x0d\\x09"},
      {"del\x7f", true, "del\\x7f"},           {"caf\xc3\xa9", true, "caf\xc3\xa9"},
      {"caf\xc3\xa9", false, "caf\\xc3\\xa9"}, {"bad\xff\xfe", true, "bad\\xff\\xfe"},
      {"cut\xc3", true, "cut\\xc3"},           {"overlong\xc0\xaf", true, "overlong\\xc0\\xaf"},
      {"csi\xc2\x9b", true, "csi\\xc2\\x9b"},   // C1 CSI
      {"rtl\xe2\x80\xae", true, "rtl\\u202e"},  // a bidirectional override
      {"\xe5\xad\x97", true, "\xe5\xad\x97"},   // a wide character
  };
  for (const Case& c : cases) EXPECT_EQ(visible(c.in, c.utf8), c.out) << c.in;
  // Widths are terminal columns, not bytes: the three-byte character takes 2 columns and the x
  // takes 1.
  EXPECT_EQ(shown_width("\xe5\xad\x97x"), 3u);
  // Two wide characters need 4 columns. With 3 available the second is dropped whole, not split,
  // and the result is only 2 columns wide.
  EXPECT_EQ(shown_prefix("\xe5\xad\x97\xe5\xad\x97", 3), "\xe5\xad\x97");
}

// The common fixture: one 2 MiB pool, 40 processes and 12 findings, enough to overflow most
// screens. Groups, zones, stalls and reservations stay at their defaults, so the tests can first
// check that those sections are missing and then fill them in.
LiveReading reading() {
  LiveReading r;
  Picture& p = r.now;
  p.hugepages_present = p.nodes_present = p.processes_scanned = true;
  Pool pool;
  pool.size_kb = 2048;
  pool.total = Value::known_as(100);
  pool.free = Value::known_as(60);
  pool.reserved = Value::known_as(20);
  pool.surplus = Value::known_as(0);
  // Four nodes of 25 pages with 15 free add up to the pool's 100 and 60.
  for (int n = 0; n < 4; n++)
    pool.nodes.push_back({n, Value::known_as(25), Value::known_as(15), Value::known_as(0)});
  p.pools = {pool};
  p.thp.present = true;
  p.thp.enabled = Word{Value::State::known, "always"};
  // Usage grows with the index, so pid 139 is the largest (39 * 2048 kB = 78 MiB) and comes last
  // in the list; the view has to sort to show it first. Names are 40 equal letters, too long for
  // their column: index 39 gives 'n' (39 % 26 = 13) and index 38 gives 'm'. Later tests rely on
  // these values.
  for (int i = 0; i < 40; i++) {
    ProcessUsage u;
    u.pid = 100 + i;
    u.name = std::string(40, 'a' + i % 26);
    u.hugetlb_kb = 2048 * i;
    p.processes.push_back(u);
  }
  // At 150 columns a finding is wider than every tested terminal except the 200-column one.
  for (int i = 0; i < 12; i++) r.findings.push_back({"x", std::string(150, 'f'), ""});
  r.host = "host";
  r.release = "6.18";
  r.clock = "08:00:00";
  return r;
}

// Adds up columns rather than bytes, since the rules and escaped names can hold multibyte
// characters.
size_t width(const ScreenLine& l) {
  size_t w = 0;
  for (const Span& s : l) w += shown_width(s.text);
  return w;
}

// Every size, with nodes, the help and the selection at the end: exactly rows lines, none
// wider than the terminal, the header first and the findings last.
TEST(LiveView, EveryScreenFitsItsTerminal) {
  setlocale(LC_ALL, "C.UTF-8");
  LiveReading r = reading();
  // The tiny sizes, down to one cell, only have to keep the line count and the width; the content
  // checks further down need at least 12 rows.
  const int sizes[][2] = {{80, 24}, {100, 30}, {200, 60}, {40, 12}, {20, 5}, {1, 1}, {80, 8}};
  for (bool help : {false, true})
    for (bool nodes : {false, true})
      for (int selected : {0, 39})
        for (const auto& sz : sizes) {
          LiveSettings s;
          s.help = help;
          s.nodes = nodes;
          s.selected = selected;
          std::vector<ScreenLine> lines = live_screen(r, s, sz[0], sz[1]);
          // A wrong line count ends the test here, before the last line is looked at.
          ASSERT_EQ(lines.size(), (size_t)sz[1]);
          for (const ScreenLine& l : lines) EXPECT_LE(width(l), (size_t)sz[0]);
          if (help || sz[1] < 12) continue;
          std::string all;
          for (const ScreenLine& l : lines) {
            for (const Span& sp : l) all += sp.text;
            all += "\n";
          }
          SCOPED_TRACE(all);
          // The selected process (the largest first) stays in sight, and the findings end the
          // screen.
          EXPECT_NE(all.find("    " + std::to_string(139 - selected) + "  "), std::string::npos);
          EXPECT_NE(all.find("Findings"), std::string::npos);
          // Findings here consist of the letter f alone, so a last row opening with " ." cannot be
          // one of them. An empty last row is compared as "" and fails the check, instead of
          // reading a span that does not exist.
          EXPECT_EQ(lines.back().empty() ? "" : lines.back()[0].text.substr(0, 2), " .");
        }
}

// Draws with default settings and ends each row with a newline, so a check can tie its text to the
// start of a row by searching for "\n" before it.
std::string screen_text(const LiveReading& r, int cols, int rows) {
  std::string all;
  for (const ScreenLine& l : live_screen(r, LiveSettings{}, cols, rows)) {
    for (const Span& sp : l) all += sp.text;
    all += "\n";
  }
  return all;
}

// This machine's buddyinfo and zoneinfo: a Readiness section after the pools, the pool's size
// first, in a few lines; once the reservations are attributed, a reserved column.
TEST(LiveView, ReadinessRowsAndReservedColumn) {
  setlocale(LC_ALL, "C.UTF-8");
  LiveReading r = reading();
  // Without zone data or attributed reservations, neither the section nor the column may appear.
  EXPECT_EQ(screen_text(r, 100, 40).find("Readiness"), std::string::npos);
  EXPECT_EQ(screen_text(r, 100, 40).find("reserved MiB"), std::string::npos);
  const std::string data = std::string(QUELT_TEST_DATA_DIR) + "/olvix-stat/readiness/";
  ZoneFiles& zf = r.now.zones;
  // The zones from buddyinfo go in first; the zoneinfo parser then gets the whole structure with
  // those zones already in it.
  ASSERT_TRUE(parse_buddyinfo_text(read_text(data + "x86_64-7.3.buddyinfo"), &zf.zones));
  ASSERT_TRUE(parse_zoneinfo_text(read_text(data + "x86_64-7.3.zoneinfo"), &zf));
  zf.buddyinfo = zf.zoneinfo = Value::State::known;
  zf.pagetypeinfo_skipped = true;
  for (int64_t kb : {16, 64, 128}) {
    ThpSize z;
    z.size_kb = kb;
    r.now.thp_sizes.push_back(z);
  }
  r.now.reservations_scanned = true;
  // Reservations are keyed by page size in kB and hold kB, so three 2 MiB pages show as 6.0 MiB.
  r.now.processes[39].reserved_kb[2048] = 3 * 2048;
  std::string all = screen_text(r, 100, 40);
  SCOPED_TRACE(all);
  size_t sec = all.find("\u2500 Readiness ");
  ASSERT_NE(sec, std::string::npos);
  // A title that is not found gives npos, the largest value, so a missing Pools section fails this
  // comparison too.
  EXPECT_LT(all.find("\u2500 Pools "), sec);
  EXPECT_LT(sec, all.find("\u2500 Transparent huge pages "));
  // order 9: DMA 1 + 3 * 2, DMA32 74 + 669 * 2, Normal 645 + 419 * 2; no compaction column
  EXPECT_NE(all.find("\n size    kind     node   free now  above low    frag  unusable\n"
                     " 2048kB  hugetlb  node0      2902"),
            std::string::npos);
  EXPECT_NE(all.find("\n ... 2 more\n"), std::string::npos);  // the multi-size THP rows
  EXPECT_NE(all.find("THP MiB   change reserved MiB   change\n"), std::string::npos);
  // The 40-letter name is cut to 28 columns. There is no earlier reading yet, so the change
  // columns stay blank rather than showing zero.
  EXPECT_NE(all.find("\n     139  " + std::string(28, 'n') +
                     "        78.0                0.0                   6.0"),
            std::string::npos);
  // against the last refresh: 4 MiB more reserved, and a process not there before
  r.prev = r.now;
  // This must come before the erase below, which moves pid 139 from index 39 to 38.
  r.prev.processes[39].reserved_kb[2048] = 2048;
  r.prev.processes.erase(r.prev.processes.begin() + 38);
  r.have_prev = true;
  all = screen_text(r, 100, 40);
  EXPECT_NE(all.find("\n     139  " + std::string(28, 'n') +
                     "        78.0      0.0       0.0      0.0          6.0     +4.0"),
            std::string::npos)
      << all;
  // Pid 138 has no entry in the previous reading, so each of its change columns says "new" instead
  // of counting its whole 76 MiB as growth.
  EXPECT_NE(all.find("\n     138  " + std::string(28, 'm') +
                     "        76.0      new       0.0      new          0.0      new\n"),
            std::string::npos)
      << all;
  // The additional columns must not push a row past a narrow terminal.
  for (int cols : {80, 40})
    for (const ScreenLine& l : live_screen(r, LiveSettings{}, cols, 24))
      EXPECT_LE(width(l), (size_t)cols);
}

// The top control groups show in a few lines between the processes and the findings, their
// names made visible; a reading without groups has no such section.
TEST(LiveView, TopGroupsInAFewLines) {
  setlocale(LC_ALL, "C.UTF-8");
  LiveReading r = reading();
  // Captures the reading by reference, so the same lambda draws the groups added after the first
  // call.
  auto screen = [&r](int cols, int rows) {
    std::string all;
    for (const ScreenLine& l : live_screen(r, LiveSettings{}, cols, rows)) {
      for (const Span& sp : l) all += sp.text;
      all += "\n";
    }
    return all;
  };
  EXPECT_EQ(screen(100, 40).find("Groups"), std::string::npos);
  r.now.groups.walked = true;
  for (int i = 0; i < 5; i++) {
    Cgroup c;
    c.name = i == 0 ? "system.slice/ev\x1bil.service" : "pod" + std::to_string(i);
    GroupHugetlb h;
    h.size_kb = 2048;
    // Usage falls by 2 MiB per group: 10, 8, 6, 4 and 2 MiB.
    h.usage = Value::known_as((int64_t)(5 - i) * 2 * 1024 * 1024);
    h.limit = Value::known_as(16 * 1024 * 1024);
    h.hits = Value::known_as(i == 0 ? 3 : 0);
    c.hugetlb.push_back(h);
    c.huge_bytes = h.usage.n;
    r.now.groups.list.push_back(c);
  }
  std::string all = screen(100, 40);
  SCOPED_TRACE(all);
  size_t groups = all.find("\n\u2500 Groups "), findings = all.find("\n\u2500 Findings ");
  ASSERT_NE(groups, std::string::npos);
  EXPECT_LT(all.find("    139  "), groups);
  EXPECT_LT(groups, findings);
  // The usage is 10 of 16 MiB, or 62.5 %, shown as 62. The escape byte in the name appears as the
  // four characters \x1b.
  EXPECT_NE(all.find("\n system.slice/ev\\x1bil.service  hugetlb 10.0 MiB (62 % of limit)  THP 0.0 "
                     "MiB  hits 3\n"),
            std::string::npos);
  // Looks for the raw escape byte across the whole screen, not just in the group's row.
  EXPECT_EQ(all.find("\x1b"), std::string::npos);
  // three group lines, the rest counted
  EXPECT_NE(all.find("\n pod1  hugetlb 8.0 MiB"), std::string::npos);
  // The counting row uses up one of the three lines, so two of the five groups are named.
  EXPECT_NE(all.find("\n ... 3 more\n"), std::string::npos);
}

// For THP faults the count is the sum of both outcomes, with the successes in extra and the
// fallbacks in extra2. Their time is left at its default, as only compaction and reclaim are given
// stall times here.
StallRow stall_row(uint32_t pid, const std::string& name, uint64_t compactions,
                   uint64_t compaction_ns, uint64_t reclaims, uint64_t reclaim_ns, uint64_t got,
                   uint64_t fell) {
  StallRow row;
  row.pid = pid;
  row.name = name;
  row.kinds[STALL_COMPACTION].count = compactions;
  row.kinds[STALL_COMPACTION].time_ns = compaction_ns;
  row.kinds[STALL_RECLAIM].count = reclaims;
  row.kinds[STALL_RECLAIM].time_ns = reclaim_ns;
  row.kinds[STALL_THP_FAULT].count = got + fell;
  row.kinds[STALL_THP_FAULT].extra = got;
  row.kinds[STALL_THP_FAULT].extra2 = fell;
  return row;
}

// The lines from the Stalls title to the Findings title.
std::string stall_section(const LiveReading& r, int cols, int rows) {
  std::string all;
  for (const ScreenLine& l : live_screen(r, LiveSettings{}, cols, rows)) {
    for (const Span& sp : l) all += sp.text;
    all += "\n";
  }
  size_t b = all.find("\u2500 Stalls "), e = all.find("\u2500 Findings ");
  if (b == std::string::npos) return "";
  // Steps back to the start of the title's row; on the first row rfind gives npos, and adding 1
  // wraps it to 0.
  b = all.rfind('\n', b) + 1;
  // Without a Findings title the section runs to the end of the screen. Empty rows below it are
  // then trimmed, so the expected text does not depend on how much padding the terminal height
  // adds.
  std::string sec = all.substr(b, e == std::string::npos ? std::string::npos : e - b);
  while (sec.size() >= 2 && sec.compare(sec.size() - 2, 2, "\n\n") == 0) sec.pop_back();
  return sec;
}

// With --stalls: the totals since the start and over the last refresh in one line, then the
// processes by direct stall time (their names made visible), between Groups and Findings; a few
// lines on a small terminal; the reason in one line when the programs are not attached.
TEST(LiveView, StallsSection) {
  setlocale(LC_ALL, "C.UTF-8");
  LiveReading r = reading();
  // Leaves room for the stall rows, which 12 long findings would otherwise compete with.
  r.findings.resize(1);
  EXPECT_EQ(stall_section(r, 200, 60), "");
  r.stalls.wanted = true;
  // Totals add every row, including the one for STALL_OTHER_PID: 40 + 2 + 1 + 3 + 1 = 47
  // compactions in 1503.71 ms, shown as 1.50 s.
  r.stalls.total.rows = {stall_row(300, "java", 40, 1500000000, 9, 25000000, 900, 100),
                         stall_row(301, "ev\x1b[2Jil", 2, 3000000, 0, 0, 10, 0),
                         stall_row(302, "make", 0, 0, 0, 0, 4, 0),
                         stall_row(303, "db", 1, 700000, 1, 80000, 0, 0),
                         stall_row(304, "cc1", 0, 0, 0, 0, 2, 1),
                         stall_row(305, "idle", 3, 9000, 0, 0, 0, 0),
                         stall_row(STALL_OTHER_PID, "", 1, 1000, 0, 0, 0, 0)};
  // pid 305 stalled before the last refresh only
  r.stalls.last.rows = {stall_row(300, "java", 4, 120000000, 1, 2500000, 60, 12),
                        stall_row(301, "ev\x1b[2Jil", 2, 3000000, 0, 0, 10, 0),
                        stall_row(302, "make", 0, 0, 0, 0, 4, 0),
                        stall_row(303, "db", 1, 700000, 1, 80000, 0, 0),
                        stall_row(304, "cc1", 0, 0, 0, 0, 2, 1),
                        stall_row(STALL_OTHER_PID, "", 1, 1000, 0, 0, 0, 0)};
  r.stalls.have_last = true;
  r.stalls.last_seconds = 2;
  // The title text is 9 columns wide, though longer in bytes, so the rule is filled from column 9.
  auto title = [](int cols) {
    std::string t = "\u2500 Stalls ";
    for (int i = 9; i < cols; i++) t += "\u2500";
    return t + "\n";
  };
  // Direct stall is compaction plus reclaim: 120 + 2.5 = 122.5 ms for pid 300 and 700 + 80 = 780
  // us for pid 303. Pids 302 and 304 only had THP faults, so they sort last and make up the "2
  // more". The STALL_OTHER_PID row counts in the totals but is neither listed nor counted as a
  // process.
  EXPECT_EQ(
      stall_section(r, 200, 60),
      title(200) +
          " since start compaction 47 in 1.50 s  reclaim 10 in 25.1 ms  THP got 916 fell back "
          "101  | last 2.0 s  compaction 8 in 123.7 ms  reclaim 2 in 2.6 ms  THP got 76 fell "
          "back 13\n"
          "     pid  name             direct stall  THP got fell back\n"
          "     300  java                 122.5 ms       60        12\n"
          "     301  ev\\x1b[2Jil            3.0 ms       10         0\n"
          "     303  db                     780 us        0         0\n"
          " ... 2 more\n");
  // 80 columns: the totals wrap; 20 rows: the top process and the count of the others
  EXPECT_EQ(stall_section(r, 80, 20),
            title(80) +
                " since start compaction 47 in 1.50 s  reclaim 10 in 25.1 ms\n"
                "             THP got 916 fell back 101  | last 2.0 s  compaction 8 in 123.7 ms\n"
                "             reclaim 2 in 2.6 ms  THP got 76 fell back 13\n"
                "     pid  name             direct stall  THP got fell back\n"
                "     300  java                 122.5 ms       60        12\n"
                " ... 4 more\n");
  // Nothing in the last refresh; and before the first one
  r.stalls.last.rows.clear();
  // A refresh with no events is still a measured interval, so it shows its 2.0 s and zeros.
  EXPECT_EQ(
      stall_section(r, 100, 40),
      title(100) +
          " since start compaction 47 in 1.50 s  reclaim 10 in 25.1 ms  THP got 916 fell back "
          "101  | last 2.0 s\n"
          "             compaction 0 in 0 us  reclaim 0 in 0 us  THP got 0 fell back 0\n"
          " no direct stall or THP fault in the last refresh\n");
  // Before the first refresh there is no interval to report, so "last -" replaces the zeros.
  r.stalls.have_last = false;
  r.stalls.total.rows.clear();
  EXPECT_EQ(stall_section(r, 100, 40),
            title(100) +
                " since start compaction 0 in 0 us  reclaim 0 in 0 us  THP got 0 fell back 0  | "
                "last -\n"
                " no direct stall or THP fault in the last refresh\n");
  // An error takes the place of both the totals and the table.
  r.stalls.error = "--stalls needs root, or CAP_BPF and CAP_PERFMON; this process lacks CAP_BPF";
  EXPECT_EQ(stall_section(r, 100, 40),
            title(100) +
                " not traced: --stalls needs root, or CAP_BPF and CAP_PERFMON; this process lacks "
                "CAP_BPF\n");
  // Between Groups and Findings
  r.now.groups.walked = true;
  r.now.groups.list.resize(1);
  r.now.groups.list[0].name = "pod1";
  std::string all;
  for (const ScreenLine& l : live_screen(r, LiveSettings{}, 100, 40)) {
    for (const Span& sp : l) all += sp.text;
    all += "\n";
  }
  size_t groups = all.find("\u2500 Groups "), stalls = all.find("\u2500 Stalls ");
  ASSERT_NE(groups, std::string::npos) << all;
  EXPECT_LT(groups, stalls);
  EXPECT_LT(stalls, all.find("\u2500 Findings "));
}

// Only lines with the word "huge" count, so the 4 kB mappings add nothing and node 2 gets no
// entry.
TEST(LiveView, NumaMapsHugetlbByNode) {
  ProcessNodes n = parse_numa_maps(
      "7f1200000000 default file=/dev/hugepages/a huge dirty=4 N0=3 N1=1 kernelpagesize_kB=2048\n"
      "7f4000000000 bind:1 huge anon=1 N1=1 kernelpagesize_kB=1048576\n"
      "55d0c0000000 default anon=100 dirty=100 N0=100 kernelpagesize_kB=4\n"
      "7fff00000000 default stack anon=3 N2=3 kernelpagesize_kB=4\n");
  ASSERT_TRUE(n.read);
  // Page counts are multiplied by each line's own page size: node 0 has 3 * 2048 = 6144 kB, while
  // node 1 adds one 2 MiB page and one 1 GiB page.
  EXPECT_EQ(n.hugetlb_kb, (std::vector<std::pair<int, int64_t>>{{0, 6144}, {1, 2048 + 1048576}}));
}

}  // namespace
