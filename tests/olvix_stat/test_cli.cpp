// The command line of olvix-stat: usage errors and their statuses, help and version, the
// monitoring check's line, status and performance data, --interval and --watch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "olvix_stat/report/check.h"
#include "olvix_stat/options.h"
#include "tests/olvix_stat/run_stat.h"

using nlohmann::json;

namespace {

std::string fixture() {
  return std::string(QUELT_TEST_DATA_DIR) + "/olvix-stat/x86_64-6.18-pool-in-use";
}

struct UsageCase {
  std::vector<std::string> args;
  std::string message;
  int status;
};

}  // namespace

TEST(Cli, UsageErrors) {
  const UsageCase cases[] = {
      {{"--bogus"}, "unknown option '--bogus'", 2},
      {{"stray"}, "unexpected argument 'stray'", 2},
      {{"--top"}, "--top wants a value (N)", 2},
      {{"--top", "-1"}, "--top wants a whole number from 0 to 100000, not '-1'", 2},
      {{"--top=x"}, "--top wants a whole number from 0 to 100000, not 'x'", 2},
      {{"--interval", "0"}, "--interval wants seconds above 0 and at most 86400, not '0'", 2},
      {{"--watch", "nan"}, "--watch wants seconds above 0 and at most 86400, not 'nan'", 2},
      {{"--process-refresh", "0"},
       "--process-refresh wants seconds above 0 and at most 86400, not '0'",
       2},
      {{"--json=yes"}, "--json takes no value", 2},
      {{"--json", "--explain"}, "--explain prints text, not --json", 2},
      {{"--warn-available", "5"}, "--warn-*, --crit-* and --size belong to --check", 2},
      {{"--capture-processes"}, "--capture-processes needs --capture DIR", 2},
      {{"--watch", "1", "--interval", "1"},
       "--watch gives rates between its own readings: drop --interval",
       2},
      {{"--check", "--warn-available", "5x"},
       "--warn-available wants a number of pages or a percentage (e.g. 10%), not '5x'",
       3},
      {{"--check", "--crit-fallback", "101"},
       "--crit-fallback wants a percentage from 0 to 100, not '101'",
       3},
      {{"--check", "--size", "3kb"}, "--size wants a page size such as 2048kB or 1G, not '3kb'", 3},
      {{"--check", "--json"},
       "--check does not go with --watch, --json, --explain or --capture",
       3},
      {{"--stalls", "0"}, "--stalls wants seconds above 0 and at most 86400, not '0'", 2},
      {{"--pid", "12"}, "--stalls-no-alloc and --pid belong to --stalls", 2},
      {{"--stalls-no-alloc"}, "--stalls-no-alloc and --pid belong to --stalls", 2},
      {{"--stalls", "1", "--pid", "0"}, "--pid wants a process id, not '0'", 2},
      {{"--stalls", "1", "--pid", "x"}, "--pid wants a process id, not 'x'", 2},
      {{"--stalls", "1", "--explain"},
       "--stalls does not go with --check, --explain, --interval, --capture, --prometheus or "
       "--textfile",
       2},
  };
  // One line and where the help is, never the whole help; a check says UNKNOWN on stdout.
  for (const UsageCase& c : cases) {
    RunResult r = run_stat(c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.out, c.status == 3 ? "HUGEPAGES UNKNOWN - " + c.message + "\n" : "");
    EXPECT_EQ(r.err, "error: " + c.message + "\nTry 'olvix-stat --help' for more information.\n");
  }
  RunResult r = run_stat({"--root", "\x1b[2Jx", "--bogus\x1b]0;t\x07"});
  EXPECT_EQ(r.err,
            "error: unknown option '--bogus\\x1b]0;t\\x07'\n"
            "Try 'olvix-stat --help' for more information.\n");
}

TEST(Cli, HelpAndVersion) {
  RunResult h = run_stat({"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out, stat_usage_text());
  EXPECT_EQ(run_stat({"-h"}).out, stat_usage_text());
  RunResult v = run_stat({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "olvix-stat 1.0.0\n");
  size_t b = 0;
  while (b < h.out.size()) {  // the help fits a terminal and the man page's margins
    size_t e = h.out.find('\n', b);
    EXPECT_LE(e - b, 80u) << h.out.substr(b, e - b);
    b = e + 1;
  }
}

TEST(Cli, CheckStatusesAndPerformanceData) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  const Case cases[] = {
      // Without thresholds the shipped rules' own: WARNING below 10 %, CRITICAL at none.
      {{},
       2,
       "HUGEPAGES CRITICAL - 2048kB 0 of 8 pages available | 'available_2048kB'=0;0.80;1;0;8\n"},
      {{"--warn-available", "0"},
       2,
       "HUGEPAGES CRITICAL - 2048kB 0 of 8 pages available | 'available_2048kB'=0;0;1;0;8\n"},
      {{"--warn-available", "0", "--crit-available", "0"},
       0,
       "HUGEPAGES OK - 2048kB 0 of 8 pages available | 'available_2048kB'=0;0;0;0;8\n"},
      {{"--warn-available", "1", "--crit-available", "0"},
       1,
       "HUGEPAGES WARNING - 2048kB 0 of 8 pages available | 'available_2048kB'=0;1;0;0;8\n"},
      {{"--warn-available", "50%", "--crit-available", "10%"},
       2,
       "HUGEPAGES CRITICAL - 2048kB 0 of 8 pages available | 'available_2048kB'=0;4;0.80;0;8\n"},
      {{"--size", "1G"},
       0,
       "HUGEPAGES OK - 1048576kB 0 of 0 pages available | 'available_1048576kB'=0;0;;0;0\n"},
      {{"--size", "4096kB", "--warn-available", "1"},
       3,
       "HUGEPAGES UNKNOWN - no hugetlb pool of size 4096kB\n"},
      {{"--warn-fallback", "5", "--interval", "0.05"},
       2,
       "HUGEPAGES CRITICAL - 2048kB 0 of 8 pages available | 'available_2048kB'=0;0.80;1;0;8 "
       "'fallback_fault'=U;5;;0;100 'fallback_16kB'=U;5;;0;100 'fallback_32kB'=U;5;;0;100 "
       "'fallback_64kB'=U;5;;0;100 'fallback_128kB'=U;5;;0;100 'fallback_256kB'=U;5;;0;100 "
       "'fallback_512kB'=U;5;;0;100 'fallback_1024kB'=U;5;;0;100 'fallback_2048kB'=U;5;;0;100\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--root", fixture(), "--check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_stat(args);
    EXPECT_EQ(r.status, c.status) << c.line;
    EXPECT_EQ(r.out, c.line);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Cli, CheckFallbackThresholdsOverTheInterval) {
  Picture pic;
  pic.meminfo_ok = true;
  Rates rates;
  rates.seconds = 5;
  rates.fallback_ratio["fault"] = 0.25;
  rates.fallback_events["fault"] = 400;
  rates.size_fallback_ratio[64] = 0.02;
  rates.size_fallback_events[64] = 100;
  StatOptions o;
  o.warn_fallback = 5;
  o.crit_fallback = 30;
  CheckResult r = run_check(pic, &rates, o);
  EXPECT_EQ(r.state, CheckState::warning);
  EXPECT_EQ(r.line,
            "HUGEPAGES WARNING - THP page fault fallback 25.0 % over 5 s | "
            "'fallback_fault'=25%;5;30;0;100 'fallback_64kB'=2%;5;30;0;100\n");
  rates.size_fallback_ratio[64] = 0.5;
  r = run_check(pic, &rates, o);
  EXPECT_EQ(r.state, CheckState::critical);
  EXPECT_NE(r.line.find("THP 64kB fault fallback 50.0 % over 5 s"), std::string::npos) << r.line;
  // Below --min-faults a ratio is in the performance data and fires nothing.
  rates.size_fallback_events[64] = 99;
  r = run_check(pic, &rates, o);
  EXPECT_EQ(r.state, CheckState::warning);
  EXPECT_NE(r.line.find("'fallback_64kB'=50%;5;30;0;100"), std::string::npos) << r.line;
  rates.fallback_events["fault"] = 1;
  rates.fallback_ratio["fault"] = 1.0;
  r = run_check(pic, &rates, o);
  EXPECT_EQ(r.state, CheckState::ok);
  EXPECT_EQ(r.line,
            "HUGEPAGES OK - no hugetlb pages configured | 'fallback_fault'=100%;5;30;0;100 "
            "'fallback_64kB'=50%;5;30;0;100\n");
  rates.min_faults = 1;
  EXPECT_EQ(run_check(pic, &rates, o).state, CheckState::critical);
}

TEST(Cli, IntervalAddsRates) {
  RunResult r = run_stat({"--root", fixture(), "--json", "--interval", "0.2"});
  ASSERT_EQ(r.status, 0) << r.err;
  json doc = json::parse(r.out);
  EXPECT_GE(doc["thp"]["rates"]["seconds"].get<double>(), 0.2);
  EXPECT_EQ(doc["thp"]["rates"]["per_second"]["thp_fault_alloc"], 0.0);
  EXPECT_TRUE(doc["thp"]["rates"]["fallback_ratio"]["fault"].is_null());
  EXPECT_TRUE(doc["thp"]["sizes"][3]["fallback_ratio"].is_null());
  RunResult t = run_stat({"--root", fixture(), "--interval", "0.1"});
  EXPECT_NE(t.out.find("  fallback ratio: page faults -, collapses -, shmem/file allocations -\n"),
            std::string::npos)
      << t.out;
}

// --watch: one JSON document per line until SIGINT, or text reports until SIGTERM; status 0.
TEST(Cli, WatchEndsCleanlyOnSignals) {
  for (int sig : {SIGINT, SIGTERM}) {
    qtest::ChildOptions options;
    options.argv = {stat_binary(), "--root", fixture(), "--watch", "0.2"};
    if (sig == SIGINT) options.argv.push_back("--json");
    options.err = qtest::Stream::kInherit;
    qtest::ChildProcess watch(options);
    watch.pump_for(700);
    watch.signal(sig);
    ASSERT_TRUE(watch.wait_exit(10000));
    const int status = watch.status();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string text = watch.out();
    if (sig == SIGINT) {
      std::istringstream lines(text);
      int n = 0;
      for (std::string line; std::getline(lines, line); n++) {
        json doc = json::parse(line, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << line;
        EXPECT_EQ(doc["thp"]["rates"].is_null(), n == 0);
      }
      EXPECT_GE(n, 2);
    } else {
      EXPECT_GE(std::count(text.begin(), text.end(), 'F'), 2) << text;  // "Findings" twice
      EXPECT_NE(text.find("rates per second over 0."), std::string::npos);
    }
  }
}
