// olvix-stat --live in a real terminal: tmux sessions of fixed sizes over a test tree, read
// with capture-pane and driven with send-keys. The screens, every key of the help screen, a
// tree that changes, colours and ASCII, the terminal restored on every way out, and outside
// strings shown with their control bytes made visible.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/olvix_stat/live/tmux_session.h"
#include "tests/olvix_stat/run_stat.h"
#include "tests/stat_exporter/stat_tree.h"

namespace {

std::string expected_screen(const std::string& name) {
  return read_text(std::string(QUELT_TEST_DATA_DIR) + "/olvix-stat/live/" + name);
}

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// The test tree of stat_tree.h, with the machine's names, more processes so that their order
// differs by every sort key, and a numa_maps for the per-node view.
struct LiveTree {
  static constexpr long long kQemuThpKb = 16384;
  qtest::TempDir dir;
  std::string root = dir.file("root");
  stat_test::TreeValues v;
  std::string odd_name;  // a fourth process named so when set

  // meminfo's AnonHugePages holds qemu's anonymous THP too, as a kernel's would: the scan stops
  // walking once the walked processes account for it.
  LiveTree() {
    v.anon_kb += kQemuThpKb;
    EXPECT_TRUE(write());
  }

  static bool process(const std::string& root, int pid, const std::string& name,
                      long long hugetlb_kb, long long thp_kb) {
    std::string d = root + "/proc/" + std::to_string(pid) + "/";
    return qtest::write_file(d + "status", "Name:\t" + name +
                                               "\nState:\tS (sleeping)\nVmRSS:\t90000 kB\n"
                                               "RssAnon:\t80000 kB\nRssFile:\t100 kB\n"
                                               "RssShmem:\t0 kB\nHugetlbPages:\t" +
                                               std::to_string(hugetlb_kb) + " kB\n") &&
           qtest::write_file(d + "smaps_rollup",
                             "00400000-7fff00000000 ---p 00000000 00:00 0    [rollup]\n"
                             "Rss:               90000 kB\n"
                             "AnonHugePages:     " +
                                 std::to_string(thp_kb) +
                                 " kB\n"
                                 "ShmemPmdMapped:        0 kB\n"
                                 "FilePmdMapped:         0 kB\n"
                                 "Shared_Hugetlb:        0 kB\n"
                                 "Private_Hugetlb:   " +
                                 std::to_string(hugetlb_kb) + " kB\n");
  }

  bool write() {
    return stat_test::write_tree(root, v) &&
           qtest::write_file(root + "/proc/sys/kernel/hostname", "testhost\n") &&
           qtest::write_file(root + "/proc/sys/kernel/osrelease", "6.18.0-test\n") &&
           process(root, 5001, "qemu", 4096, kQemuThpKb) && process(root, 6000, "java", 16384, 0) &&
           qtest::write_file(root + "/proc/4242/numa_maps",
                             "7f1200000000 default file=/anon_hugepage\\040(deleted) huge "
                             "anon=4 dirty=4 N0=3 N1=1 kernelpagesize_kB=2048\n"
                             "55d0c0000000 default anon=100 dirty=100 N0=100 "
                             "kernelpagesize_kB=4\n") &&
           (odd_name.empty() || process(root, 7000, odd_name, 2048, 0));
  }
};

// The command line of a session: the view over root with the test clock, then a pause so
// that a failed start leaves its message on the screen.
std::string live_command(const std::string& root, const std::string& args = "--watch 60",
                         const std::string& env = "LANG=C.UTF-8") {
  return "cd / && exec env TZ=UTC OLVIX_STAT_LIVE_CLOCK=08:00:00 " + env + " " +
         shell_quote(stat_binary()) + " --live --root " + shell_quote(root) + " " + args;
}

// cmd run by a shell that writes its pid to d/pid and, once it ends, its exit status to
// d/status: the shell waits for the view itself (tmux does not always see its panes' ends).
std::string recorded(const std::string& cmd, const qtest::TempDir& d) {
  return "sh -c " + shell_quote("echo $$ > " + d.file("pid") + "; " + cmd) + "; echo $? > " +
         d.file("status");
}

// The exit status the shell of `recorded` wrote, once it has (-1 after three seconds).
int recorded_status(const qtest::TempDir& d) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (read_text(d.file("status")).empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string t = read_text(d.file("status"));
  return t.empty() ? -1 : atoi(t.c_str());
}

bool has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// The pids of the process rows, in screen order.
std::vector<int> process_rows(const std::string& screen) {
  std::vector<int> pids;
  size_t b = screen.find("hugetlb MiB");
  size_t e = screen.find("Findings");
  if (b == std::string::npos) return pids;
  std::istringstream lines(screen.substr(b, e - b));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream w(line);
    int pid = 0;
    if (w >> pid) pids.push_back(pid);
  }
  return pids;
}

const std::string kReady = "Findings";

TEST(LiveScreen, FirstScreenAtTwoSizesAndAfterResizes) {
  LiveTree tree;
  struct Case {
    int cols, rows;
    const char* file;
  } cases[] = {{100, 30, "first-100x30.txt"}, {80, 24, "first-80x24.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TmuxSession t(c.cols, c.rows, live_command(tree.root));
    ASSERT_TRUE(t.started());
    std::string s;
    EXPECT_TRUE(t.wait_for([](const std::string& x) { return has(x, kReady); }, 5, &s)) << s;
    EXPECT_EQ(t.settled(), expected_screen(c.file));
    // Resized to the other size and back: each redraw equals that size's first screen.
    const Case& other = &c == &cases[0] ? cases[1] : cases[0];
    t.resize(other.cols, other.rows);
    std::string want = expected_screen(other.file);
    EXPECT_TRUE(t.wait_for([&](const std::string& x) { return x == want; }, 3, &s)) << s;
    t.resize(c.cols, c.rows);
    want = expected_screen(c.file);
    EXPECT_TRUE(t.wait_for([&](const std::string& x) { return x == want; }, 3, &s)) << s;
  }
}

// At 80 x 24 with the per-node rows the sections give up lines: the pools' and THP's last
// ones, the process rows down to what is left, the findings kept.
TEST(LiveScreen, ShortenedAt80x24) {
  LiveTree tree;
  TmuxSession t(80, 24, live_command(tree.root));
  std::string s;
  ASSERT_TRUE(t.wait_for([](const std::string& x) { return has(x, kReady); }, 5, &s)) << s;
  t.keys({"n"});
  ASSERT_TRUE(t.wait_for([](const std::string& x) { return has(x, "node0"); }, 3, &s)) << s;
  EXPECT_EQ(t.settled(), expected_screen("nodes-80x24.txt"));
}

// Each key of the help screen, from the first screen: the keys sent, then what must be seen.
TEST(LiveScreen, EveryKeyOfTheHelpScreen) {
  LiveTree tree;
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::function<bool(const std::string&)> seen;
    std::string args = "";  // the default period, 2 s
  } cases[] = {
      {"m (the first order)",
       {"m"},
       [](const std::string& s) {
         return process_rows(s) == std::vector<int>{5001, 6000, 4242};
       }},
      {"h",
       {"h"},
       [](const std::string& s) {
         return process_rows(s) == std::vector<int>{6000, 4242, 5001};
       }},
      {"t",
       {"t"},
       [](const std::string& s) {
         return process_rows(s) == std::vector<int>{5001, 4242, 6000};
       }},
      {"p",
       {"p"},
       [](const std::string& s) {
         return process_rows(s) == std::vector<int>{4242, 5001, 6000};
       }},
      {"h then m",
       {"h", "m"},
       [](const std::string& s) {
         return process_rows(s) == std::vector<int>{5001, 6000, 4242};
       }},
      {"n",
       {"n"},
       [](const std::string& s) {
         return has(s, "\n   node0        10        8        -        1") &&
                has(s, "\n   node1         6        4        -        0");
       }},
      {"n twice",
       {"n", "n"},
       [](const std::string& s) { return !has(s, "node0") && has(s, "Pools"); }},
      {"+", {"+"}, [](const std::string& s) { return has(s, "  every 3 s"); }},
      {"-", {"-"}, [](const std::string& s) { return has(s, "  every 1 s"); }},
      {"+ to the top and past",
       {"+", "+", "+", "+", "+", "+", "+", "+", "+"},
       [](const std::string& s) { return has(s, "  every 60 s"); }},
      {"- to the bottom and past",
       {"-", "-", "-", "-", "-"},
       [](const std::string& s) { return has(s, "  every 0.5 s"); }},
      {"?",
       {"?"},
       [](const std::string& s) {
         return has(s, "olvix-stat --live: keys") && has(s, "  Enter       the selected") &&
                !has(s, "Pools");
       }},
      {"? then any key", {"?", "x"}, [](const std::string& s) { return has(s, "Pools"); }},
      {"space", {"Space"}, [](const std::string& s) { return has(s, "every 2 s  paused"); }},
      {"space twice",
       {"Space", "Space"},
       [](const std::string& s) { return has(s, "every 2 s ") && !has(s, "paused"); }},
      {"Enter",
       {"Enter"},
       [](const std::string& s) {
         return has(s, "Process 5001 qemu  per NUMA node") &&
                has(s, "\n numa_maps: not present (the process exited, or no NUMA)\n");
       }},
      {"Down Down Enter",
       {"Down", "Down", "Enter"},
       [](const std::string& s) {
         return has(s, "Process 4242 postgres  per NUMA node") &&
                has(s, "\n node0             6.0\n") && has(s, "\n node1             2.0\n") &&
                has(s, "\n total             8.0\n");
       }},
      {"Down Up Enter",
       {"Down", "Up", "Enter"},
       [](const std::string& s) { return has(s, "Process 5001 qemu"); }},
      {"Enter Esc",
       {"Enter", "Escape"},
       [](const std::string& s) {
         return !has(s, "per NUMA node") && process_rows(s).size() == 3;
       }},
      {"f", {"f"}, [](const std::string& s) { return has(s, "frozen (f)"); }},
      {"f with --top 0 (nothing to freeze, nothing breaks)",
       {"f", "Enter", "Down"},
       [](const std::string& s) { return has(s, "\n not scanned (--top 0)\n"); },
       "--top 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TmuxSession t(100, 30, live_command(tree.root, c.args));
    std::string s;
    ASSERT_TRUE(t.wait_for([](const std::string& x) { return has(x, kReady); }, 5, &s)) << s;
    for (const std::string& k : c.keys) t.keys({k});
    EXPECT_TRUE(t.wait_for(c.seen, 3, &s)) << s;
  }
}

TEST(LiveScreen, UnknownKeysChangeNothing) {
  LiveTree tree;
  qtest::TempDir d;
  TmuxSession t(100, 30, recorded(live_command(tree.root), d));
  std::string s;
  ASSERT_TRUE(t.wait_for([](const std::string& x) { return has(x, kReady); }, 5, &s)) << s;
  std::string before = t.settled();
  t.keys({"z", "Z", "1", "F5", "Left", "Tab", "x"});
  sleep_s(0.5);
  EXPECT_EQ(t.settled(), before);
  t.keys({"q"});
  EXPECT_EQ(recorded_status(d), 0);
}

// A changed tree shows within two refreshes; pause holds the screen; f holds the order.
TEST(LiveScreen, ChangingTreePauseAndFrozenOrder) {
  LiveTree tree;
  TmuxSession t(100, 30, live_command(tree.root, "--watch 0.5"));
  std::string s;
  ASSERT_TRUE(t.wait_for([](const std::string& x) { return has(x, kReady); }, 5, &s)) << s;
  ASSERT_TRUE(has(s, "\n 2 MiB          16       12        3")) << s;
  tree.v.pages_2m_total = 20;
  ASSERT_TRUE(tree.write());
  auto changed = std::chrono::steady_clock::now();
  EXPECT_TRUE(t.wait_for(
      [](const std::string& x) { return has(x, "\n 2 MiB          20       12        3"); }, 1.2,
      &s))
      << s;
  EXPECT_LE(std::chrono::steady_clock::now() - changed, std::chrono::milliseconds(1200));

  // A process that exits goes from the list without an error.
  std::filesystem::remove_all(tree.root + "/proc/6000");
  EXPECT_TRUE(t.wait_for(
      [](const std::string& x) {
        return process_rows(x) == std::vector<int>{5001, 4242};
      },
      1.2, &s))
      << s;
  EXPECT_FALSE(has(s, "unreadable")) << s;

  // Paused: the tree changes, the screen does not; resumed: it shows at once.
  t.keys({"Space"});
  ASSERT_TRUE(t.wait_for([](const std::string& x) { return has(x, "paused"); }, 2, &s)) << s;
  tree.v.pages_2m_total = 24;
  ASSERT_TRUE(tree.write());
  std::filesystem::remove_all(tree.root + "/proc/6000");
  sleep_s(1.6);
  s = t.screen();
  EXPECT_TRUE(has(s, "\n 2 MiB          20       12")) << s;
  t.keys({"Space"});
  EXPECT_TRUE(t.wait_for(
      [](const std::string& x) {
        return has(x, "\n 2 MiB          24       12") && !has(x, "paused");
      },
      1, &s))
      << s;

  // Frozen: postgres grows to the top by total, but keeps its row until f is pressed again.
  t.keys({"f"});
  ASSERT_TRUE(t.wait_for([](const std::string& x) { return has(x, "frozen (f)"); }, 2, &s)) << s;
  tree.v.process_hugetlb_kb = 65536;
  ASSERT_TRUE(tree.write());
  std::filesystem::remove_all(tree.root + "/proc/6000");
  EXPECT_TRUE(t.wait_for([](const std::string& x) { return has(x, "  64.0  "); }, 1.2, &s)) << s;
  EXPECT_EQ(process_rows(s), (std::vector<int>{5001, 4242})) << s;
  t.keys({"f"});
  EXPECT_TRUE(t.wait_for(
      [](const std::string& x) {
        return process_rows(x) == std::vector<int>{4242, 5001};
      },
      1.2, &s))
      << s;
}

// Colour attributes only when the terminal has them and NO_COLOR is not set; ASCII under LANG=C.
TEST(LiveScreen, ColoursAndCharacters) {
  LiveTree tree;
  // Foreground or background colours; tmux writes 39 and 49 (the defaults) for every cell.
  std::regex colour("\x1b\\[([0-9;]*;)?(3[0-7]|4[0-7]|9[0-7]|10[0-7]|38|48)(;[0-9;]*)?m");
  struct Case {
    const char* env;
    bool colours, utf8;
  } cases[] = {{"LANG=C.UTF-8", true, true},
               {"LANG=C.UTF-8 NO_COLOR=1", false, true},
               {"LANG=C.UTF-8 TERM=vt100", false, true},
               {"LANG=C", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    TmuxSession t(100, 30, live_command(tree.root, "--watch 60", c.env));
    std::string s;
    ASSERT_TRUE(t.wait_for([](const std::string& x) { return has(x, kReady); }, 5, &s)) << s;
    std::string attrs = t.screen(true);
    EXPECT_EQ(std::regex_search(attrs, colour), c.colours) << attrs;
    std::string text = t.settled();
    bool ascii = true;
    for (unsigned char ch : text) ascii &= ch < 0x80;
    EXPECT_EQ(!ascii, c.utf8) << text;
    if (!c.utf8) {
      EXPECT_TRUE(has(text, "- Pools ----")) << text;
      EXPECT_TRUE(has(text, "  #####")) << text;
    }
  }
}

// q, Ctrl-C, SIGINT, SIGTERM and SIGHUP: the alternate screen left, the modes as before, the
// shell's prompt back.
TEST(LiveTerminal, RestoredOnEveryWayOut) {
  LiveTree tree;
  struct Case {
    const char* what;
    const char* key;  // sent to the view, else the signal below
    int signal;
  } cases[] = {{"q", "q", 0},
               {"Ctrl-C", "C-c", 0},
               {"SIGINT", nullptr, SIGINT},
               {"SIGTERM", nullptr, SIGTERM},
               {"SIGHUP", nullptr, SIGHUP},
               {"SIGSEGV (a fatal error)", nullptr, SIGSEGV}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qtest::TempDir d;
    TmuxSession t(100, 30, "env PS1='prompt$ ' sh");
    ASSERT_TRUE(t.wait_for([](const std::string& x) { return has(x, "prompt$"); }, 5));
    std::string run = "stty -a > " + d.file("before") + "; sh -c " +
                      shell_quote("echo $$ > " + d.file("pid") + "; " + live_command(tree.root)) +
                      "; echo status=$?; stty -a > " + d.file("after");
    t.keys({"-l", run});
    t.keys({"Enter"});
    std::string s;
    ASSERT_TRUE(t.wait_for([](const std::string& x) { return has(x, kReady); }, 5, &s)) << s;
    EXPECT_EQ(t.format("#{alternate_on}"), "1");
    if (c.key) {
      t.keys({c.key});
    } else {
      pid_t pid = atoi(read_text(d.file("pid")).c_str());
      ASSERT_GT(pid, 0);
      kill(pid, c.signal);
    }
    std::string status = c.signal == SIGSEGV ? "status=139\n" : "status=0\n";
    EXPECT_TRUE(t.wait_for([&](const std::string& x) { return has(x, status + "prompt$"); }, 3, &s))
        << s;
    EXPECT_EQ(t.format("#{alternate_on}"), "0");
    EXPECT_FALSE(has(s, "Pools")) << s;
    EXPECT_TRUE(
        t.wait_for([&](const std::string&) { return !read_text(d.file("after")).empty(); }, 3));
    EXPECT_EQ(read_text(d.file("after")), read_text(d.file("before")));
  }
}

// Standard input redirected: the keys still come from the terminal, and the view waits for
// them without spinning.
TEST(LiveTerminal, KeysFromTheTerminalWithStandardInputRedirected) {
  LiveTree tree;
  qtest::TempDir d;
  TmuxSession t(100, 30, recorded(live_command(tree.root) + " < /dev/null", d));
  std::string s;
  ASSERT_TRUE(t.wait_for([](const std::string& x) { return has(x, kReady); }, 5, &s)) << s;
  pid_t pid = atoi(read_text(d.file("pid")).c_str());
  auto ticks = [pid] {
    std::istringstream f(read_text("/proc/" + std::to_string(pid) + "/stat"));
    std::string w;
    long long sum = 0;
    for (int i = 1; i <= 15 && f >> w; i++)
      if (i >= 14) sum += atoll(w.c_str());
    return sum;
  };
  long long before = ticks();
  sleep_s(1);
  EXPECT_LT(ticks() - before, 10) << "CPU ticks in one second of waiting";
  t.keys({"n"});
  EXPECT_TRUE(t.wait_for([](const std::string& x) { return has(x, "node0"); }, 3, &s)) << s;
  t.keys({"q"});
  EXPECT_EQ(recorded_status(d), 0);
}

// The terminal goes away (the pane is killed, as the terminal of a closed ssh session): the
// view gets SIGHUP and ends.
TEST(LiveTerminal, EndsWhenTheTerminalCloses) {
  LiveTree tree;
  qtest::TempDir d;
  TmuxSession t(100, 30, "echo $$ > " + d.file("pid") + "; " + live_command(tree.root));
  std::string s;
  ASSERT_TRUE(t.wait_for([](const std::string& x) { return has(x, kReady); }, 5, &s)) << s;
  pid_t pid = atoi(read_text(d.file("pid")).c_str());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, 0), 0);
  t.kill_pane();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < end) sleep_s(0.05);
  EXPECT_NE(kill(pid, 0), 0) << "the view outlived its terminal";
}

// A process named with ESC, BEL and a newline (escaped by the kernel): shown with visible escapes,
// nothing else on the screen changed by it.
TEST(LiveScreen, OutsideStringsShownWithVisibleEscapes) {
  LiveTree tree;
  tree.odd_name = "ev\x1b[2J\x1b[31mil\x07\\nx";
  ASSERT_TRUE(tree.write());
  TmuxSession t(100, 30, live_command(tree.root, "--watch 60", "LANG=C.UTF-8 NO_COLOR=1"));
  std::string s;
  ASSERT_TRUE(t.wait_for([](const std::string& x) { return has(x, kReady); }, 5, &s)) << s;
  s = t.settled();
  EXPECT_TRUE(has(s, "\n    7000  ev\\x1b[2J\\x1b[31mil\\x07\\x0ax ")) << s;
  EXPECT_EQ(s.substr(0, s.find('\n')), expected_screen("first-100x30.txt").substr(0, s.find('\n')));
  EXPECT_TRUE(has(s, "\n─ Findings ")) << s;
  std::string attrs = t.screen(true);
  EXPECT_FALSE(has(attrs, "\x1b[31m")) << attrs;
}

// Standard output that is not a terminal: a message and status 2, nothing on standard output.
TEST(LiveOptions, NoTerminalAndBadCombinations) {
  LiveTree tree;
  RunResult r = run_stat({"--live", "--root", tree.root});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "olvix-stat: --live draws on a terminal and standard output is not one (--watch S "
            "writes reports to a pipe or file)\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--live", "--json"},
       "--live draws on the terminal: it does not go with --json, --check, --explain, "
       "--interval, --capture, --prometheus, --textfile or --listen"},
      {{"--live", "--listen", "9999"},
       "--live draws on the terminal: it does not go with --json, --check, --explain, "
       "--interval, --capture, --prometheus, --textfile or --listen"},
      {{"--live", "--watch", "0.2"},
       "--live refreshes every 0.5 to 60 seconds: --watch S in that range"},
      {{"--live", "--watch", "61"},
       "--live refreshes every 0.5 to 60 seconds: --watch S in that range"},
  };
  for (const Case& c : cases) {
    RunResult e = run_stat(c.args);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err.substr(0, e.err.find('\n')), "error: " + c.message);
  }
}

}  // namespace
