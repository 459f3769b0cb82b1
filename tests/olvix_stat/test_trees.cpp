// olvix-stat on the kernel tree captured on this machine (one node, two hugetlb sizes, nine
// multi-size THP sizes, a process holding hugetlb and THP pages) and on trees derived from
// it: several nodes, an older kernel, no hugetlb, no THP, missing files, surplus pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "olvix_stat/read/processes.h"
#include "olvix_stat/report/text_report.h"
#include "tests/olvix_stat/run_stat.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char kCapture[] = "x86_64-6.18-pool-in-use";
const std::string kPool2M = "/sys/kernel/mm/hugepages/hugepages-2048kB/";
const std::string kPool1G = "/sys/kernel/mm/hugepages/hugepages-1048576kB/";
const std::string kNode0 = "/sys/devices/system/node/node0/hugepages/";
const std::string kThp = "/sys/kernel/mm/transparent_hugepage/";

void put(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(qtest::write_file(path, bytes)) << path;
}

// The report without its first line (root and time), the walking time of its Processes
// section's closing line read as 0.0 (it is measured).
std::string body(const std::string& report) {
  std::string b = report.substr(report.find('\n') + 1);
  const std::string took = "; walking took ";
  size_t at = b.find(took);
  if (at != std::string::npos) {
    at += took.size();
    b.replace(at, b.find(" ms\n", at) - at, "0.0");
  }
  return b;
}

json stat_json(const std::string& root, std::vector<std::string> more = {}) {
  std::vector<std::string> args{"--root", root, "--json"};
  args.insert(args.end(), more.begin(), more.end());
  RunResult r = run_stat(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
  return json::parse(r.out, nullptr, false);
}

std::vector<std::string> finding_ids(const json& doc) {
  std::vector<std::string> ids;
  for (const json& f : doc["findings"]) ids.push_back(f["id"]);
  return ids;
}

// Text lines of the report that start (after indentation) with prefix.
std::string line_with(const std::string& text, const std::string& prefix) {
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find('\n', b);
    std::string line = text.substr(b, e - b);
    size_t s = line.find_first_not_of(' ');
    if (s != std::string::npos && line.compare(s, prefix.size(), prefix) == 0) return line;
    if (e == std::string::npos) break;
    b = e + 1;
  }
  return "";
}

class Tree : public testing::Test {
 protected:
  // The tree's file rel with its text from put in place of to; false when from is not in it.
  bool replace_in(const std::string& rel, const std::string& from, const std::string& to) {
    std::string text = read_text(root_ + rel);
    size_t at = text.find(from);
    if (at == std::string::npos) return false;
    put(root_ + rel, text.replace(at, from.size(), to));
    return true;
  }
  // Every pool page free, no anonymous THP in meminfo.
  bool none_in_use() {
    put(root_ + kPool2M + "free_hugepages", "8\n");
    return replace_in("/proc/meminfo", "AnonHugePages:      8192 kB",
                      "AnonHugePages:         0 kB");
  }
  qtest::TempDir dir_;
  std::string root_ = copy_tree(dir_, kCapture);
};

}  // namespace

TEST(CapturedTree, TextReportIsTheRecordedOne) {
  std::string root = std::string(QUELT_TEST_DATA_DIR) + "/olvix-stat/" + kCapture;
  RunResult r = run_stat({"--root", root});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')).rfind("olvix-stat: " + root + " at 20", 0), 0u)
      << r.out;
  EXPECT_EQ(body(r.out), read_text(root + ".txt"));
  // The heading carries the root as given, as long as the folder's path is: the rest fits.
  const std::string report = body(r.out);
  size_t b = 0;
  while (b < report.size()) {
    size_t e = report.find('\n', b);
    EXPECT_LE(e - b, 100u) << report.substr(b, e - b);
    b = e + 1;
  }
}

TEST(CapturedTree, JsonCarriesEveryFigure) {
  json doc = stat_json(std::string(QUELT_TEST_DATA_DIR) + "/olvix-stat/" + kCapture);
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["schema"], 1);
  EXPECT_EQ(doc["meminfo"]["HugePages_Rsvd"], 4);
  EXPECT_EQ(doc["meminfo"]["Hugepagesize"], 2048);
  ASSERT_EQ(doc["pools"].size(), 2u);
  EXPECT_EQ(doc["pools"][0], json::parse(R"({"size_kb": 2048, "total": 8, "free": 4,
      "reserved": 4, "surplus": 0, "overcommit": 0, "used": 4, "available": 0,
      "available_with_surplus": null, "nodes": [{"node": 0, "total": 8, "free": 4, "surplus": 0}]})"));
  EXPECT_EQ(doc["pools"][1]["size_kb"], 1048576);
  EXPECT_EQ(doc["thp"]["settings"]["enabled"], "madvise");
  EXPECT_EQ(doc["thp"]["settings"]["shmem_enabled"], "never");
  EXPECT_EQ(doc["thp"]["settings"]["khugepaged"]["max_ptes_none"], 511);
  EXPECT_EQ(doc["thp"]["usage_kb"]["anon"], 8192);
  EXPECT_TRUE(doc["thp"]["rates"].is_null());
  ASSERT_EQ(doc["thp"]["sizes"].size(), 9u);
  EXPECT_EQ(doc["thp"]["sizes"][0]["size_kb"], 8);
  EXPECT_TRUE(doc["thp"]["sizes"][0]["enabled"].is_null());  // the 8kB folder has no enabled
  EXPECT_FALSE(doc["thp"]["sizes"][0]["stats"].contains("anon_fault_alloc"));
  EXPECT_EQ(doc["thp"]["sizes"][8]["enabled"], "inherit");
  EXPECT_EQ(doc["thp"]["sizes"][3]["stats"].size(), 19u);
  EXPECT_EQ(doc["thp"]["counters"]["compact_stall"], 0);
  EXPECT_TRUE(doc["thp"]["counters"].contains("thp_fault_fallback"));
  EXPECT_EQ(doc["processes"], json::parse(R"([{"pid": 5070, "name": "hugepage-holder",
      "hugetlb_kb": 8192, "thp_kb": 8192}])"));
  EXPECT_EQ(doc["unreadable_processes"], 0);
  // The pool's pages are mapped with MAP_HUGETLB: no mount is missing.
  EXPECT_EQ(finding_ids(doc), (std::vector<std::string>{"low_available"}));
  EXPECT_EQ(doc["findings"][0]["text"],
            "2048kB (2 MiB) pool: 0 of 8 pages available while 4 are free (4 reserved)");
}

TEST_F(Tree, SeveralNodesShowWhereTheFreePagesAre) {
  put(root_ + kPool2M + "nr_hugepages", "16\n");
  put(root_ + "/sys/devices/system/node/node1/hugepages/hugepages-2048kB/nr_hugepages", "8\n");
  put(root_ + "/sys/devices/system/node/node1/hugepages/hugepages-2048kB/free_hugepages", "0\n");
  put(root_ + "/sys/devices/system/node/node1/hugepages/hugepages-2048kB/surplus_hugepages", "0\n");
  fs::create_directories(root_ + "/sys/devices/system/node/node2");  // memoryless: no hugepages
  json doc = stat_json(root_);
  EXPECT_EQ(doc["pools"][0]["nodes"], json::parse(R"([{"node": 0, "total": 8, "free": 4,
      "surplus": 0}, {"node": 1, "total": 8, "free": 0, "surplus": 0}])"));
  EXPECT_EQ(doc["pools"][1]["nodes"].size(), 1u);  // node1 has no 1 GiB folder
  RunResult r = run_stat({"--root", root_});
  EXPECT_EQ(line_with(r.out, "node1"), "  node1  2048kB (2 MiB)         8     0        0     8");
  EXPECT_NE(r.out.find("  2048kB (2 MiB) pool: free pages only on node 0 (none on node 1)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("reserved and overcommit are kept per size only"), std::string::npos);
}

TEST_F(Tree, OlderKernelWithoutMultiSizeThpOrRollup) {
  for (const auto& e : fs::directory_iterator(root_ + kThp))
    if (e.path().filename().string().rfind("hugepages-", 0) == 0) fs::remove_all(e.path());
  fs::remove(root_ + "/proc/5070/smaps_rollup");  // before 4.14: status only
  json doc = stat_json(root_);
  EXPECT_EQ(doc["thp"]["sizes"], json::array());
  EXPECT_EQ(doc["processes"][0]["hugetlb_kb"], 8192);  // HugetlbPages of status
  EXPECT_EQ(doc["processes"][0]["thp_kb"], 0);
  RunResult r = run_stat({"--root", root_});
  EXPECT_NE(r.out.find("  multi-size THP: not present\n"), std::string::npos) << r.out;
}

TEST_F(Tree, KernelWithoutHugetlb) {
  fs::remove_all(root_ + "/sys/kernel/mm/hugepages");
  fs::remove_all(root_ + "/sys/devices/system/node/node0/hugepages");
  std::string mem = read_text(root_ + "/proc/meminfo"), kept;
  for (size_t b = 0; b < mem.size();) {
    size_t e = mem.find('\n', b);
    std::string line = mem.substr(b, e - b + 1);
    if (line.rfind("HugePages_", 0) != 0 && line.rfind("Hugepagesize", 0) != 0 &&
        line.rfind("Hugetlb", 0) != 0)
      kept += line;
    b = e + 1;
  }
  put(root_ + "/proc/meminfo", kept);
  json doc = stat_json(root_);
  EXPECT_EQ(doc["pools"], json::array());
  EXPECT_TRUE(doc["meminfo"]["HugePages_Total"].is_null());
  EXPECT_EQ(doc["meminfo"]["AnonHugePages"], 8192);
  RunResult r = run_stat({"--root", root_});
  EXPECT_NE(r.out.find("  hugetlb: not present (no sys/kernel/mm/hugepages)\n"), std::string::npos);
  EXPECT_NE(r.out.find("HugePages_Total not present"), std::string::npos);
  EXPECT_EQ(run_stat({"--root", root_, "--check"}).out,
            "HUGEPAGES OK - no hugetlb pages configured\n");
}

TEST_F(Tree, KernelWithoutThp) {
  fs::remove_all(root_ + kThp);
  put(root_ + "/proc/vmstat", "nr_free_pages 100\ncompact_stall 3\n");
  json doc = stat_json(root_);
  EXPECT_TRUE(doc["thp"]["settings"].is_null());
  EXPECT_EQ(doc["thp"]["counters"], json::parse(R"({"compact_stall": 3, "compact_success": null,
      "compact_fail": null})"));
  RunResult r = run_stat({"--root", root_});
  EXPECT_NE(r.out.find("  settings: not present (no sys/kernel/mm/transparent_hugepage)\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Tree, MissingFilesAreNotPresentNeverZero) {
  fs::remove(root_ + kPool2M + "resv_hugepages");
  fs::remove(root_ + "/proc/vmstat");
  json doc = stat_json(root_);
  EXPECT_TRUE(doc["pools"][0]["reserved"].is_null());
  EXPECT_TRUE(doc["pools"][0]["available"].is_null());
  EXPECT_EQ(doc["pools"][0]["used"], 4);
  EXPECT_TRUE(doc["thp"]["counters"].is_null());
  EXPECT_EQ(doc["errors"], json::array());
  RunResult r = run_stat({"--root", root_});
  EXPECT_EQ(line_with(r.out, "2048kB"),
            "  2048kB (2 MiB)         8     4  not present        0           0     4  not present"
            "  not present");
}

TEST_F(Tree, NoMeminfo) {
  fs::remove(root_ + "/proc/meminfo");
  RunResult r = run_stat({"--root", root_, "--top", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "olvix-stat: cannot read " + root_ + "/proc/meminfo\n");
  EXPECT_NE(r.out.find("MemTotal not present"), std::string::npos);
  r = run_stat({"--root", root_, "--check"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "HUGEPAGES UNKNOWN - cannot read " + root_ + "/proc/meminfo\n");
}

TEST_F(Tree, FindingsOfSurplusOvercommitDefragAndMounts) {
  put(root_ + kPool2M + "surplus_hugepages", "2\n");
  put(root_ + kPool2M + "nr_overcommit_hugepages", "4\n");
  put(root_ + kPool1G + "nr_hugepages", "2\n");
  put(root_ + kPool1G + "free_hugepages", "2\n");
  put(root_ + kThp + "enabled", "[always] madvise never\n");
  put(root_ + kThp + "defrag", "[always] defer defer+madvise madvise never\n");
  std::string mounts = read_text(root_ + "/proc/mounts");
  put(root_ + "/proc/mounts",
      mounts + "hugetlbfs /dev/huge\\040pages hugetlbfs rw,relatime,pagesize=2M 0 0\n");
  json doc = stat_json(root_);
  EXPECT_EQ(finding_ids(doc), (std::vector<std::string>{"low_available", "surplus", "overcommit",
                                                        "no_mount", "thp_defrag_always"}));
  EXPECT_EQ(doc["findings"][3]["text"],
            "1048576kB (1 GiB) pool: 2 pages but no hugetlbfs mount of that size");
  EXPECT_EQ(doc["hugetlbfs_mounts"].back(),
            json::parse(R"({"path": "/dev/huge pages", "size_kb": 2048})"));
  RunResult r = run_stat({"--root", root_, "--explain"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
      "2048kB (2 MiB) pool: 0 of 8 pages available while 4 are free (4 reserved)\n"
      "  why: reserved pages count as free but belong to mappings already made: a new mapping gets "
      "only\n");
  EXPECT_NE(r.out.find("THP enabled always with defrag always: page faults may stall in direct "
                       "compaction\n  why: "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Pools"), std::string::npos);
}

TEST_F(Tree, CaptureReplaysTheSameReport) {
  qtest::TempDir cap;
  std::string dest = cap.file("c");
  RunResult a = run_stat({"--root", root_, "--capture", dest, "--capture-processes"});
  ASSERT_EQ(a.status, 0) << a.err;
  RunResult b = run_stat({"--root", dest});
  EXPECT_EQ(body(b.out), body(a.out));
  EXPECT_EQ(read_text(dest + "/proc/5070/smaps_rollup"),
            read_text(root_ + "/proc/5070/smaps_rollup"));
  qtest::TempDir cap2;
  std::string dest2 = cap2.file("c");
  ASSERT_EQ(run_stat({"--root", root_, "--capture", dest2}).status, 0);
  EXPECT_FALSE(fs::exists(dest2 + "/proc/5070"));  // processes only when asked for
  EXPECT_EQ(read_text(dest2 + kPool2M + "resv_hugepages"), "4\n");
}

// The process folder disappears between the listing and the reading: skipped and counted.
TEST_F(Tree, ProcessGoneBetweenListingAndReading) {
  static std::string gone;
  gone = root_ + "/proc/5070";
  Source src;
  src.root = root_;
  Picture pic;
  scan_processes(src, 10, &pic, [] { fs::remove_all(gone); });
  EXPECT_TRUE(pic.processes.empty());
  EXPECT_EQ(pic.unreadable_processes, 1);
  EXPECT_EQ(pic.processes_seen, 1);
  ASSERT_EQ(pic.unread_processes.size(), 1u);
  EXPECT_EQ(pic.unread_processes[0].pid, 5070);
  EXPECT_TRUE(pic.unread_processes[0].exited);  // gone, not refused
  EXPECT_EQ(pic.unread_processes[0].file, "status");
  EXPECT_EQ(pic.unread_processes[0].error, "");
}

// smaps_rollup is read only where a PMD-mapped THP can be: a rollup that cannot be read
// shows in the count exactly when the process was looked at.
TEST_F(Tree, RollupReadOnlyWhereTheCountersAllowThp) {
  std::string proc = root_ + "/proc/25801/";
  fs::remove(proc + "smaps_rollup");
  fs::create_directory(proc + "smaps_rollup");
  json doc = stat_json(root_);
  EXPECT_EQ(doc["unreadable_processes"], 1);  // RssAnon 23056 kB and AnonHugePages 8192 kB
  std::string status = read_text(proc + "status");
  size_t at = status.find("RssAnon:\t   23056 kB");
  ASSERT_NE(at, std::string::npos);
  status.replace(at, 20, "RssAnon:\t    1000 kB");  // below one 2 MiB page
  put(proc + "status", status);
  doc = stat_json(root_);
  EXPECT_EQ(doc["unreadable_processes"], 0);  // RssFile is large, but FilePmdMapped is 0
  EXPECT_EQ(doc["processes"].size(), 1u);
}

TEST_F(Tree, NoHugePageInUseSkipsTheProcesses) {
  ASSERT_TRUE(none_in_use());
  put(root_ + kPool2M + "resv_hugepages", "0\n");
  fs::remove_all(root_ + "/proc/5070");  // nobody looks: the scan would not notice
  qtest::TempDir cap;
  RunResult r = run_stat({"--root", root_, "--capture", cap.file("c"), "--capture-processes"});
  EXPECT_NE(r.out.find("\nProcesses\n  no process holds huge pages (none in use in meminfo and "
                       "the pools)\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(cap.file("c/proc/25801")));
  EXPECT_EQ(stat_json(root_)["processes"], json::array());
}

// Reserved pages need no page in use: a mapping none has touched yet holds them, and its
// process is found.
TEST_F(Tree, ReservedPagesWithNoneInUseNameTheirHolder) {
  ASSERT_TRUE(none_in_use());
  // Its status and rollup count touched pages only: none here.
  ASSERT_TRUE(
      replace_in("/proc/5070/status", "HugetlbPages:\t    8192 kB", "HugetlbPages:\t       0 kB"));
  ASSERT_TRUE(replace_in("/proc/5070/smaps_rollup", "Private_Hugetlb:    8192 kB",
                         "Private_Hugetlb:       0 kB"));
  const std::string head =
      "7e00000000-7e00800000 rw-p 00000000 00:0f 31 /anon_hugepage (deleted)\n";
  put(root_ + "/proc/5070/maps", head);
  put(root_ + "/proc/5070/smaps", head +
                                      "Size: 8192 kB\nKernelPageSize: 2048 kB\nPrivate_Hugetlb: 0 "
                                      "kB\nVmFlags: rd wr mr mw me de ht\n");
  json doc = stat_json(root_);
  EXPECT_EQ(doc["processes"], json::parse(R"([{"pid": 5070, "name": "hugepage-holder",
      "hugetlb_kb": 0, "thp_kb": 0, "reserved_kb": {"2048": 8192}}])"));
  RunResult r = run_stat({"--root", root_});
  EXPECT_NE(r.out.find("  pid 5070 (hugepage-holder) holds 4 reserved 2048kB pages it has not "
                       "touched\n"),
            std::string::npos)
      << r.out;
}

// Folders under proc that look like pids but cannot be one are no processes.
TEST_F(Tree, ProcFoldersThatAreNoPids) {
  fs::copy(root_ + "/proc/5070", root_ + "/proc/99999999999", fs::copy_options::recursive);
  fs::copy(root_ + "/proc/5070", root_ + "/proc/0", fs::copy_options::recursive);
  json doc = stat_json(root_);
  ASSERT_EQ(doc["processes"].size(), 1u);
  EXPECT_EQ(doc["processes"][0]["pid"], 5070);
  EXPECT_EQ(doc["unreadable_processes"], 0);
}

namespace {

// Lines of text longer than cols (the first line, root and time, left out).
std::vector<std::string> lines_wider_than(const std::string& text, size_t cols) {
  std::vector<std::string> wide;
  size_t b = text.find('\n') + 1;
  while (b < text.size()) {
    size_t e = text.find('\n', b);
    if (e - b > cols) wide.push_back(text.substr(b, e - b));
    b = e + 1;
  }
  return wide;
}

}  // namespace

// A process naming itself with escape sequences, a setting word, a counter file name and the
// root holding them: never sent raw to the terminal, in the text, --explain or the check;
// JSON carries the real name (invalid UTF-8 as U+FFFD).
TEST_F(Tree, StringsFromOutsideReachTheTerminalVisible) {
  std::string status = read_text(root_ + "/proc/5070/status");
  status.replace(0, status.find('\n'), "Name:\t\x1b]0;pwned\x07\x1b[2Jback\\\\slash \xff");
  put(root_ + "/proc/5070/status", status);
  put(root_ + kThp + "defrag", "always [madv\x07ise] never\n");
  put(root_ + kThp + "hugepages-64kB/stats/\x1b[5mblink", "garbage\n");
  RunResult r = run_stat({"--root", root_});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(line_with(r.out, "5070"),
            "  5070  \\x1b]0;pwned\\x07\\x1b[2Jback\\slash \\xff          8.0      8.0");
  // the name column as wide as the name shows: the numbers stay in their columns
  EXPECT_EQ(line_with(r.out, "pid"),
            "   pid  name" + std::string(34, ' ') + "  hugetlb MiB  THP MiB");
  EXPECT_NE(r.out.find("defrag madv\\x07ise"), std::string::npos);
  EXPECT_NE(r.out.find("  sys/kernel/mm/transparent_hugepage/hugepages-64kB/stats/\\x1b[5mblink: "
                       "unreadable (malformed)\n"),
            std::string::npos)
      << r.out;
  RunResult e = run_stat({"--root", root_, "--explain"});
  EXPECT_EQ(e.out.find('\x1b'), std::string::npos) << e.out;
  json doc = stat_json(root_);
  EXPECT_EQ(doc["processes"][0]["name"], "\x1b]0;pwned\x07\x1b[2Jback\\slash \xef\xbf\xbd");
  EXPECT_EQ(doc["thp"]["settings"]["defrag"], "madv\x07ise");
  // The root itself, in the heading, the check and the error of a missing meminfo.
  std::string odd = dir_.file("\x1b[2J");
  fs::rename(root_, odd);
  fs::remove(odd + "/proc/meminfo");
  RunResult t = run_stat({"--root", odd, "--top", "0"});
  EXPECT_EQ(t.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(t.err, "olvix-stat: cannot read " + dir_.path() + "/\\x1b[2J/proc/meminfo\n");
  RunResult c = run_stat({"--root", odd, "--check"});
  EXPECT_EQ(c.out, "HUGEPAGES UNKNOWN - cannot read " + dir_.path() + "/\\x1b[2J/proc/meminfo\n");
}

// Every page in use (total 1, free 0) is a finding and CRITICAL by default, as the shipped
// OlvixHugePagesExhausted alert; one page or one free page is said in the singular.
TEST_F(Tree, ExhaustedPoolIsAFindingAndCritical) {
  struct Case {
    const char *total, *free, *reserved;
    int status;
    std::string finding, check;
  };
  const Case cases[] = {
      {"1\n", "0\n", "0\n", 2, "2048kB (2 MiB) pool: 0 of 1 page available: all in use",
       "HUGEPAGES CRITICAL - 2048kB 0 of 1 page available | 'available_2048kB'=0;0.10;1;0;1\n"},
      {"12\n", "1\n", "0\n", 1,
       "2048kB (2 MiB) pool: 1 of 12 pages available while 1 is free (0 reserved)",
       "HUGEPAGES WARNING - 2048kB 1 of 12 pages available | 'available_2048kB'=1;1.20;1;0;12\n"},
  };
  for (const Case& c : cases) {
    put(root_ + kPool2M + "nr_hugepages", c.total);
    put(root_ + kPool2M + "free_hugepages", c.free);
    put(root_ + kPool2M + "resv_hugepages", c.reserved);
    json doc = stat_json(root_);
    ASSERT_GE(doc["findings"].size(), 1u);
    EXPECT_EQ(doc["findings"][0]["id"], "low_available");
    EXPECT_EQ(doc["findings"][0]["text"], c.finding);
    RunResult r = run_stat({"--root", root_, "--check"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.check);
  }
}

// A pool whose files cannot be read may be the one in use: UNKNOWN, never left out.
TEST_F(Tree, CheckOfAnUnreadablePoolIsUnknown) {
  put(root_ + kPool1G + "nr_hugepages", "garbage\n");
  RunResult r = run_stat({"--root", root_, "--check", "--crit-available", "0"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out,
            "HUGEPAGES UNKNOWN - 2048kB 0 of 8 pages available, 1048576kB pool unreadable | "
            "'available_2048kB'=0;0.80;0;0;8\n");
}

// Overcommit: the pool may grow by overcommit - surplus, and a mapping may get available +
// that many pages if memory allows; a 24-page mapping with 16 available and 8 overcommit.
TEST_F(Tree, OvercommitHeadroomWithSurplus) {
  struct Case {
    const char *total, *free, *surplus, *overcommit;
    int64_t with_surplus;
    std::string line, finding;
  };
  const Case cases[] = {
      {"16\n", "16\n", "0\n", "8\n", 24,
       "  with surplus pages, if memory allows: 2048kB (2 MiB) 24 (16 available + 8 surplus)",
       "2048kB (2 MiB) pool: may grow by up to 8 surplus pages (nr_overcommit_hugepages)"},
      {"18\n", "16\n", "2\n", "4\n", 18,
       "  with surplus pages, if memory allows: 2048kB (2 MiB) 18 (16 available + 2 surplus)",
       "2048kB (2 MiB) pool: may grow by up to 2 more surplus pages (nr_overcommit_hugepages 4, "
       "2 in use)"},
      {"12\n", "8\n", "4\n", "4\n", 8,
       "  with surplus pages, if memory allows: 2048kB (2 MiB) 8 (8 available + 0 surplus)",
       "2048kB (2 MiB) pool: at its overcommit limit (nr_overcommit_hugepages 4, 4 surplus pages "
       "in use)"},
  };
  for (const Case& c : cases) {
    put(root_ + kPool2M + "nr_hugepages", c.total);
    put(root_ + kPool2M + "free_hugepages", c.free);
    put(root_ + kPool2M + "resv_hugepages", "0\n");
    put(root_ + kPool2M + "surplus_hugepages", c.surplus);
    put(root_ + kPool2M + "nr_overcommit_hugepages", c.overcommit);
    json doc = stat_json(root_);
    EXPECT_EQ(doc["pools"][0]["available_with_surplus"], c.with_surplus);
    EXPECT_TRUE(doc["pools"][1]["available_with_surplus"].is_null());
    bool found = false;
    for (const json& f : doc["findings"]) found |= f["text"] == c.finding;
    EXPECT_TRUE(found) << doc["findings"].dump();
    EXPECT_EQ(line_with(run_stat({"--root", root_}).out, "with surplus"), c.line);
  }
}

// Which processes could not be read and why: one refused (a rollup that is a folder here),
// one gone between the listing and the reading.
TEST_F(Tree, ProcessesNotReadAreNamed) {
  fs::remove(root_ + "/proc/25801/smaps_rollup");
  fs::create_directory(root_ + "/proc/25801/smaps_rollup");
  json doc = stat_json(root_);
  EXPECT_EQ(doc["unreadable_processes"], 1);
  EXPECT_EQ(doc["unread_processes"], json::parse(R"([{"pid": 25801, "name": "Xvfb",
      "exited": false, "file": "smaps_rollup", "error": "Is a directory"}])"));
  RunResult r = run_stat({"--root", root_});
  EXPECT_NE(r.out.find("\n  1 process could not be read (--explain says which)\n"),
            std::string::npos)
      << r.out;
  RunResult e = run_stat({"--root", root_, "--explain"});
  EXPECT_NE(e.out.find("\nprocesses not read:\n  pid 25801 (Xvfb): smaps_rollup Is a directory\n"),
            std::string::npos)
      << e.out;
  // One that exited and one that refused are told apart.
  Picture pic;
  pic.processes_scanned = true;
  pic.unreadable_processes = 2;
  pic.unread_processes = {{5070, "", true, "status", ""},
                          {25801, "Xvfb", false, "smaps_rollup", "Is a directory"}};
  std::string text = text_report(pic, nullptr, {}, 10);
  EXPECT_NE(text.find("  1 process exited during the scan\n  1 process could not be read"),
            std::string::npos)
      << text;
  EXPECT_NE(explain_text({}, pic).find("  pid 5070: exited during the scan\n"), std::string::npos);
}

// --capture that cannot write its folder stops with a message; a capture carries its time
// and kernel, and --root reports those.
TEST_F(Tree, CaptureThatCannotWriteAndTheCapturesStamp) {
  qtest::TempDir cap;
  put(cap.file("file"), "x");
  for (const std::string& bad : {cap.file("file"), cap.file("file/sub"), std::string("/proc")}) {
    RunResult r = run_stat({"--root", root_, "--capture", bad});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("olvix-stat: cannot write the capture into " + bad + ": ", 0), 0u)
        << r.err;
  }
  put(root_ + "/proc/sys/kernel/osrelease", "6.18.0-test\n");
  std::string dest = cap.file("c");
  ASSERT_EQ(run_stat({"--root", root_, "--capture", dest}).status, 0);
  std::string stamp = read_text(dest + "/olvix-stat-capture");
  EXPECT_EQ(stamp.rfind("olvix-stat capture\ntime 20", 0), 0u) << stamp;
  EXPECT_NE(stamp.find("Z\nkernel 6.18.0-test\n"), std::string::npos) << stamp;
  put(dest + "/olvix-stat-capture",
      "olvix-stat capture\ntime 2020-02-03T04:05:06Z\nkernel 5.4.0\n");
  RunResult r = run_stat({"--root", dest});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "olvix-stat: " + dest + " at 2020-02-03T04:05:06Z (captured, kernel 5.4.0)");
  json doc = stat_json(dest);
  EXPECT_EQ(doc["time"], "2020-02-03T04:05:06Z");
  EXPECT_EQ(doc["captured"], true);
  EXPECT_EQ(doc["kernel"], "5.4.0");
  EXPECT_EQ(stat_json(root_)["captured"], false);
}

// Word settings without exactly one bracketed word, meminfo in another unit or no meminfo at
// all, and counters that contradict each other: shown as such, with an error line, never as
// figures (no negative available or used).
TEST_F(Tree, MalformedWordsMeminfoAndInconsistentCounters) {
  for (const char* bad : {"zzz\n", "always madvise never\n"}) {
    put(root_ + kThp + "enabled", bad);
    json doc = stat_json(root_);
    EXPECT_TRUE(doc["thp"]["settings"]["enabled"].is_null());
    EXPECT_EQ(doc["errors"], json::parse(R"([{"path":
        "sys/kernel/mm/transparent_hugepage/enabled", "error": "malformed"}])"));
    RunResult r = run_stat({"--root", root_});
    EXPECT_NE(r.out.find("  settings: enabled unreadable, defrag madvise"), std::string::npos);
    RunResult p = run_stat({"--root", root_, "--prometheus"});
    EXPECT_EQ(p.out.find("olvix_thp_setting{setting=\"enabled\""), std::string::npos);
    EXPECT_NE(p.out.find("olvix_thp_setting{setting=\"defrag\""), std::string::npos);
  }
  put(root_ + kThp + "enabled", "always [madvise] never\n");
  std::string mem = read_text(root_ + "/proc/meminfo");
  std::string mb = mem;
  mb.replace(mb.find("AnonHugePages:      8192 kB"), 27, "AnonHugePages:         8 MB");
  put(root_ + "/proc/meminfo", mb);
  json doc = stat_json(root_);
  EXPECT_TRUE(doc["meminfo"]["AnonHugePages"].is_null());
  EXPECT_EQ(doc["meminfo"]["MemTotal"], 24680656);
  EXPECT_EQ(doc["errors"], json::parse(R"([{"path": "proc/meminfo", "error": "malformed"}])"));
  put(root_ + "/proc/meminfo",
      "\x7f"
      "ELF\x02\x01 garbage\nno: lines here\n");
  doc = stat_json(root_);
  EXPECT_TRUE(doc["meminfo"]["MemTotal"].is_null());
  EXPECT_TRUE(doc["meminfo"]["HugePages_Total"].is_null());
  EXPECT_EQ(doc["errors"], json::parse(R"([{"path": "proc/meminfo", "error": "malformed"}])"));
  EXPECT_NE(run_stat({"--root", root_})
                .out.find("meminfo: MemTotal unreadable, HugePages_Total "
                          "unreadable"),
            std::string::npos);
  put(root_ + "/proc/meminfo", mem);
  put(root_ + kPool2M + "free_hugepages", "9\n");  // above the 8 of nr_hugepages
  put(root_ + kPool1G + "resv_hugepages", "3\n");  // above the 0 free
  doc = stat_json(root_);
  EXPECT_TRUE(doc["pools"][0]["used"].is_null());
  EXPECT_EQ(doc["pools"][0]["available"], 5);
  EXPECT_TRUE(doc["pools"][1]["available"].is_null());
  EXPECT_EQ(doc["errors"], json::parse(R"([
      {"path": "sys/kernel/mm/hugepages/hugepages-2048kB",
       "error": "inconsistent: free_hugepages 9 above nr_hugepages 8"},
      {"path": "sys/kernel/mm/hugepages/hugepages-1048576kB",
       "error": "inconsistent: resv_hugepages 3 above free_hugepages 0"}])"));
  RunResult r = run_stat({"--root", root_});
  EXPECT_NE(r.out.find("  2048kB (2 MiB): total 8, free 9, reserved 4, surplus 0, overcommit 0, "
                       "used inconsistent,\n    available 5, avail% 62.5 %\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("overcommit 0, used 0,\n    available inconsistent, avail% inconsistent\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("  sys/kernel/mm/hugepages/hugepages-2048kB: inconsistent: free_hugepages "
                       "9 above nr_hugepages 8\n"),
            std::string::npos)
      << r.out;
}

// Error lines with long paths wrap within the width; COLUMNS narrows the report to 80.
TEST_F(Tree, LinesStayWithinTheWidth) {
  std::string stats = root_ + kThp + "hugepages-64kB/stats/";
  put(stats + std::string(25, 'n'), "garbage\n");
  put(stats + std::string(120, 'w'), "garbage\n");
  fs::create_directory(stats + std::string(20, 'd'));
  RunResult r = run_stat({"--root", root_});
  EXPECT_EQ(lines_wider_than(r.out, 100), std::vector<std::string>{}) << r.out;
  EXPECT_NE(r.out.find("/stats/" + std::string(25, 'n') + ": unreadable\n    (malformed)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("/stats/" + std::string(20, 'd') + ": unreadable\n    (Is a directory)\n"),
            std::string::npos)
      << r.out;
  for (const char* cols : {"80", "90"}) {
    RunResult n = run_program(
        {"/usr/bin/env", std::string("COLUMNS=") + cols, stat_binary(), "--root", root_});
    EXPECT_EQ(lines_wider_than(n.out, (size_t)atoi(cols)), std::vector<std::string>{}) << n.out;
    RunResult x = run_program({"/usr/bin/env", std::string("COLUMNS=") + cols, stat_binary(),
                               "--root", root_, "--explain"});
    EXPECT_EQ(lines_wider_than("\n" + x.out, (size_t)atoi(cols)), std::vector<std::string>{});
  }
  RunResult n = run_program({"/usr/bin/env", "COLUMNS=40", stat_binary(), "--root", root_});
  EXPECT_EQ(lines_wider_than(n.out, 80), std::vector<std::string>{});  // never below 80
  RunResult w = run_program({"/usr/bin/env", "COLUMNS=300", stat_binary(), "--root", root_});
  EXPECT_EQ(body(w.out), body(r.out));  // never above 100
}

TEST_F(Tree, RootThatDoesNotExist) {
  std::string missing = dir_.file("nowhere");
  RunResult r = run_stat({"--root", missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "olvix-stat: --root " + missing + ": No such file or directory\n");
  r = run_stat({"--root", missing, "--check"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "HUGEPAGES UNKNOWN - --root " + missing + ": No such file or directory\n");
  r = run_stat({"--root", root_ + "/proc/meminfo", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "olvix-stat: --root " + root_ + "/proc/meminfo: Not a directory\n");
}
