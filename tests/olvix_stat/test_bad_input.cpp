// Bad content in every kind of number file: empty, garbage, negative, beyond 64 bits, a
// folder where the file should be, a file the user may not read. The value becomes
// "unreadable" in the text and null in JSON, the read error is listed, nothing else changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/olvix_stat/run_stat.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Spot {
  const char* file;     // relative to the root
  const char* pointer;  // where the value sits in the JSON document
};

const Spot kSpots[] = {
    {"sys/kernel/mm/hugepages/hugepages-2048kB/nr_hugepages", "/pools/0/total"},
    {"sys/kernel/mm/hugepages/hugepages-2048kB/free_hugepages", "/pools/0/free"},
    {"sys/kernel/mm/hugepages/hugepages-2048kB/resv_hugepages", "/pools/0/reserved"},
    {"sys/kernel/mm/hugepages/hugepages-1048576kB/nr_overcommit_hugepages", "/pools/1/overcommit"},
    {"sys/devices/system/node/node0/hugepages/hugepages-2048kB/free_hugepages",
     "/pools/0/nodes/0/free"},
    {"sys/kernel/mm/transparent_hugepage/khugepaged/pages_to_scan",
     "/thp/settings/khugepaged/pages_to_scan"},
    {"sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "/thp/settings/hpage_pmd_size"},
    {"sys/kernel/mm/transparent_hugepage/hugepages-64kB/stats/anon_fault_alloc",
     "/thp/sizes/3/stats/anon_fault_alloc"},
};

// A copy of the captured tree that the user nobody may read.
std::string tree_for_nobody(const qtest::TempDir& dir) {
  std::string root = copy_tree(dir, "x86_64-6.18-pool-in-use");
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  return root;
}

// olvix-stat with args as the unprivileged user nobody.
RunResult stat_as_nobody(std::vector<std::string> args) {
  std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                "--clear-groups", stat_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

json parse_run(const RunResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  return json::parse(r.out, nullptr, false);
}

}  // namespace

TEST(BadInput, EveryNumberFileWithEveryBadContent) {
  for (const Spot& spot : kSpots) {
    for (std::string bad :
         {std::string(""), std::string("\n"), std::string("garbage\n"), std::string("-5\n"),
          std::string("18446744073709551616\n"), std::string("9223372036854775808\n"),
          std::string("99999999999999999999999999\n"), std::string("12 13\n"),
          std::string("12abc\n"),
          std::string("7\0"
                      "9\n",
                      4)}) {
      SCOPED_TRACE(std::string(spot.file) + " = '" + bad + "'");
      qtest::TempDir dir;
      std::string root = copy_tree(dir, "x86_64-6.18-pool-in-use");
      ASSERT_TRUE(qtest::write_file(root + "/" + spot.file, bad));
      json doc = parse_run(run_stat({"--root", root, "--json"}));
      ASSERT_FALSE(doc.is_discarded());
      EXPECT_TRUE(doc.at(json::json_pointer(spot.pointer)).is_null());
      ASSERT_EQ(doc["errors"].size(), 1u);
      EXPECT_EQ(doc["errors"][0], json({{"path", spot.file}, {"error", "malformed"}}));
      EXPECT_EQ(doc["meminfo"]["HugePages_Total"], 8);  // the rest is read as before
      RunResult text = run_stat({"--root", root});
      EXPECT_EQ(text.status, 0);
      EXPECT_NE(text.out.find("unreadable"), std::string::npos);
      EXPECT_NE(text.out.find(std::string("  ") + spot.file + ": unreadable (malformed)\n"),
                std::string::npos)
          << text.out;
    }
  }
}

TEST(BadInput, FolderWhereAFileShouldBe) {
  qtest::TempDir dir;
  std::string root = copy_tree(dir, "x86_64-6.18-pool-in-use");
  std::string file = root + "/sys/kernel/mm/hugepages/hugepages-2048kB/free_hugepages";
  fs::remove(file);
  fs::create_directory(file);
  json doc = parse_run(run_stat({"--root", root, "--json"}));
  EXPECT_TRUE(doc["pools"][0]["free"].is_null());
  EXPECT_TRUE(doc["pools"][0]["used"].is_null());
  EXPECT_EQ(doc["errors"][0]["error"], "Is a directory");
  RunResult check = run_stat({"--root", root, "--check"});
  EXPECT_EQ(check.status, 3);
  EXPECT_EQ(check.out.rfind("HUGEPAGES UNKNOWN - 2048kB pool unreadable", 0), 0u) << check.out;
}

TEST(BadInput, MeminfoAndVmstatLines) {
  qtest::TempDir dir;
  std::string root = copy_tree(dir, "x86_64-6.18-pool-in-use");
  ASSERT_TRUE(qtest::write_file(root + "/proc/meminfo",
                                "MemTotal: 1000 kB\nHugePages_Total: 8\nHugePages_Free: abc\n"
                                "HugePages_Rsvd: -4\nHugePages_Surp: 99999999999999999999\n"));
  ASSERT_TRUE(qtest::write_file(root + "/proc/vmstat",
                                "thp_fault_alloc -3\nthp_fault_fallback 7\n"
                                "compact_stall x\n"));
  json doc = parse_run(run_stat({"--root", root, "--json"}));
  EXPECT_EQ(doc["meminfo"]["HugePages_Total"], 8);
  EXPECT_TRUE(doc["meminfo"]["HugePages_Free"].is_null());
  EXPECT_TRUE(doc["meminfo"]["HugePages_Rsvd"].is_null());
  EXPECT_TRUE(doc["meminfo"]["HugePages_Surp"].is_null());
  EXPECT_TRUE(doc["thp"]["counters"]["thp_fault_alloc"].is_null());
  EXPECT_EQ(doc["thp"]["counters"]["thp_fault_fallback"], 7);
  EXPECT_TRUE(doc["thp"]["counters"]["compact_stall"].is_null());
  EXPECT_EQ(doc["errors"], json::parse(R"([{"path": "proc/meminfo", "error": "malformed"},
      {"path": "proc/vmstat", "error": "malformed"}])"));
  RunResult text = run_stat({"--root", root});
  EXPECT_NE(text.out.find("HugePages_Free unreadable"), std::string::npos) << text.out;
}

// A file without read permission, read by an unprivileged user (root reads any file).
TEST(BadInput, FileTheUserMayNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  qtest::TempDir dir;
  std::string root = tree_for_nobody(dir);
  std::string file = root + "/sys/kernel/mm/hugepages/hugepages-2048kB/free_hugepages";
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  RunResult r = stat_as_nobody({"--root", root, "--json"});
  json doc = parse_run(r);
  ASSERT_FALSE(doc.is_discarded()) << r.out << r.err;
  EXPECT_TRUE(doc["pools"][0]["free"].is_null());
  EXPECT_EQ(doc["pools"][0]["total"], 8);
  EXPECT_EQ(doc["errors"], json::parse(R"([{"path":
      "sys/kernel/mm/hugepages/hugepages-2048kB/free_hugepages", "error": "Permission denied"}])"));
  r = stat_as_nobody({"--root", root});
  EXPECT_EQ(r.status, 0);
  // Too wide for the table with four "unreadable" cells: one row as name-value pairs.
  EXPECT_NE(r.out.find("  2048kB (2 MiB): total 8, free unreadable, reserved 4, surplus 0, "
                       "overcommit 0, used unreadable,\n    available unreadable, avail% "
                       "unreadable\n"),
            std::string::npos)
      << r.out;
}

// A process whose rollup refuses the reader (EACCES) is not one that exited: each is named
// with its reason; a capture folder the user may not write stops the program.
TEST(BadInput, ProcessThatRefusesAndCaptureThatCannotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  qtest::TempDir dir;
  std::string root = tree_for_nobody(dir);
  ASSERT_EQ(chmod((root + "/proc/5070/smaps_rollup").c_str(), 0), 0);
  RunResult r = stat_as_nobody({"--root", root, "--json"});
  json doc = parse_run(r);
  ASSERT_FALSE(doc.is_discarded()) << r.out << r.err;
  EXPECT_EQ(doc["unread_processes"], json::parse(R"([{"pid": 5070, "name": "hugepage-holder",
      "exited": false, "file": "smaps_rollup", "error": "Permission denied"}])"));
  r = stat_as_nobody({"--root", root, "--explain"});
  EXPECT_NE(r.out.find("  pid 5070 (hugepage-holder): smaps_rollup Permission denied\n"),
            std::string::npos)
      << r.out;
  std::string locked = dir.file("locked");
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms(0755));  // root's: nobody cannot write there
  r = stat_as_nobody({"--root", root, "--capture", locked + "/c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "olvix-stat: cannot write the capture into " + locked + "/c: Permission denied\n");
  r = stat_as_nobody({"--root", root, "--capture", locked});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "olvix-stat: cannot write the capture into " + locked + ": Permission denied\n");
}
