// olvix-stat on the kernel tree captured on this machine (one node, two hugetlb sizes, nine
// multi-size THP sizes, a process holding hugetlb and THP pages) and on trees derived from
// it: several nodes, an older kernel, no hugetlb, no THP, missing files, surplus pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "olvix_stat/read/processes.h"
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
      "nodes": [{"node": 0, "total": 8, "free": 4, "surplus": 0}]})"));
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
  EXPECT_EQ(finding_ids(doc), (std::vector<std::string>{"low_available", "no_mount"}));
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
  put(root_ + kPool2M + "free_hugepages", "8\n");
  std::string mem = read_text(root_ + "/proc/meminfo");
  size_t at = mem.find("AnonHugePages:      8192 kB");
  ASSERT_NE(at, std::string::npos) << mem;
  mem.replace(at, 27, "AnonHugePages:         0 kB");
  put(root_ + "/proc/meminfo", mem);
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

// Folders under proc that look like pids but cannot be one are no processes.
TEST_F(Tree, ProcFoldersThatAreNoPids) {
  fs::copy(root_ + "/proc/5070", root_ + "/proc/99999999999", fs::copy_options::recursive);
  fs::copy(root_ + "/proc/5070", root_ + "/proc/0", fs::copy_options::recursive);
  json doc = stat_json(root_);
  ASSERT_EQ(doc["processes"].size(), 1u);
  EXPECT_EQ(doc["processes"][0]["pid"], 5070);
  EXPECT_EQ(doc["unreadable_processes"], 0);
}
