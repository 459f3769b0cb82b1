// The live view's pieces in-process: outside strings made visible for a terminal, every
// screen fitting its terminal exactly, and numa_maps read as hugetlb memory per node.
#include <gtest/gtest.h>
#include <locale.h>

#include "olvix_stat/live/numa.h"
#include "olvix_stat/live/view.h"
#include "olvix_stat/live/visible.h"

namespace {

TEST(LiveVisible, ControlBytesAndInvalidUtf8) {
  setlocale(LC_ALL, "C.UTF-8");
  struct Case {
    std::string in;
    bool utf8;
    std::string out;
  } cases[] = {
      {"postgres", true, "postgres"},
      {"a\x1b[31mb", true, "a\\x1b[31mb"},
      {"bell\x07", true, "bell\\x07"},
      {"new\nline\r\t", true, "new\\x0aline\\x0d\\x09"},
      {"del\x7f", true, "del\\x7f"},
      {"caf\xc3\xa9", true, "caf\xc3\xa9"},
      {"caf\xc3\xa9", false, "caf\\xc3\\xa9"},
      {"bad\xff\xfe", true, "bad\\xff\\xfe"},
      {"cut\xc3", true, "cut\\xc3"},
      {"overlong\xc0\xaf", true, "overlong\\xc0\\xaf"},
      {"csi\xc2\x9b", true, "csi\\xc2\\x9b"},           // C1 CSI
      {"rtl\xe2\x80\xae", true, "rtl\\xe2\\x80\\xae"},  // a bidirectional override
      {"\xe5\xad\x97", true, "\xe5\xad\x97"},           // a wide character
  };
  for (const Case& c : cases) EXPECT_EQ(terminal_visible(c.in, c.utf8), c.out) << c.in;
  EXPECT_EQ(display_width("\xe5\xad\x97x"), 3u);
  EXPECT_EQ(fit_columns("\xe5\xad\x97\xe5\xad\x97", 3), "\xe5\xad\x97");
}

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
  for (int n = 0; n < 4; n++)
    pool.nodes.push_back({n, Value::known_as(25), Value::known_as(15), Value::known_as(0)});
  p.pools = {pool};
  p.thp.present = true;
  p.thp.enabled = Word{Value::State::known, "always"};
  for (int i = 0; i < 40; i++) {
    ProcessUsage u;
    u.pid = 100 + i;
    u.name = std::string(40, 'a' + i % 26);
    u.hugetlb_kb = 2048 * i;
    p.processes.push_back(u);
  }
  for (int i = 0; i < 12; i++) r.findings.push_back({"x", std::string(150, 'f'), ""});
  r.host = "host";
  r.release = "6.18";
  r.clock = "08:00:00";
  return r;
}

size_t width(const ScreenLine& l) {
  size_t w = 0;
  for (const Span& s : l) w += display_width(s.text);
  return w;
}

// Every size, with nodes, the help and the selection at the end: exactly rows lines, none
// wider than the terminal, the header first and the findings last.
TEST(LiveView, EveryScreenFitsItsTerminal) {
  setlocale(LC_ALL, "C.UTF-8");
  LiveReading r = reading();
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
          EXPECT_EQ(lines.back().empty() ? "" : lines.back()[0].text.substr(0, 2), " .");
        }
}

// The top control groups show in a few lines between the processes and the findings, their
// names made visible; a reading without groups has no such section.
TEST(LiveView, TopGroupsInAFewLines) {
  setlocale(LC_ALL, "C.UTF-8");
  LiveReading r = reading();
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
  EXPECT_NE(all.find("\n system.slice/ev\\x1bil.service  hugetlb 10.0 MiB (62 % of limit)  THP 0.0 "
                     "MiB  hits 3\n"),
            std::string::npos);
  EXPECT_EQ(all.find("\x1b"), std::string::npos);
  // three group lines, the rest counted
  EXPECT_NE(all.find("\n pod1  hugetlb 8.0 MiB"), std::string::npos);
  EXPECT_NE(all.find("\n ... 3 more\n"), std::string::npos);
}

TEST(LiveView, NumaMapsHugetlbByNode) {
  ProcessNodes n = parse_numa_maps(
      "7f1200000000 default file=/dev/hugepages/a huge dirty=4 N0=3 N1=1 kernelpagesize_kB=2048\n"
      "7f4000000000 bind:1 huge anon=1 N1=1 kernelpagesize_kB=1048576\n"
      "55d0c0000000 default anon=100 dirty=100 N0=100 kernelpagesize_kB=4\n"
      "7fff00000000 default stack anon=3 N2=3 kernelpagesize_kB=4\n");
  ASSERT_TRUE(n.read);
  EXPECT_EQ(n.hugetlb_kb, (std::vector<std::pair<int, int64_t>>{{0, 6144}, {1, 2048 + 1048576}}));
}

}  // namespace
