// Control groups on trees of the kernel's files: the pure v2 layout of current distributions,
// v1's separate memory and hugetlb hierarchies, and a hybrid one, with a few hundred groups,
// nested groups, groups that vanish while read, unreadable and malformed files, the walk's
// bounds; and the parsers of the cgroup files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "olvix_stat/read/cgroups.h"
#include "olvix_stat/read/mounts.h"
#include "olvix_stat/read/picture.h"
#include "olvix_stat/report/findings.h"
#include "olvix_stat/report/text_report.h"
#include "tests/olvix_stat/group_trees.h"
#include "tests/olvix_stat/run_stat.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace group_tree;

namespace {

const char kMeminfo[] = "MemTotal:       24678068 kB\nHugePages_Total:       0\n";

const char kV2Mounts[] =
    "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
    "cgroup2 /sys/fs/cgroup cgroup2 rw,nosuid,nodev,noexec,relatime,nsdelegate 0 0\n"
    "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n";

// The Groups section of a text report, up to the next section.
std::string groups_section(const std::string& report) {
  // The leading newline makes the heading match as a whole line only, so a report that opened with
  // "Groups" would not match; callers take the empty string to mean that the section is absent.
  size_t b = report.find("\nGroups\n");
  if (b == std::string::npos) return "";
  size_t e = report.find("\n\n", b + 1);
  // Starts one past the newline that precedes the heading. The length e - b then takes in the
  // first newline of the blank line, so the returned text ends with its last row's own newline,
  // and a section that closes the report runs to its end.
  return report.substr(b + 1, e == std::string::npos ? std::string::npos : e - b);
}

// Takes every line from the Findings heading to the end of the report, so it relies on Findings
// being the last section. A finding wrapped over several lines gives several entries.
std::vector<std::string> finding_lines(const std::string& report) {
  std::vector<std::string> out;
  size_t b = report.find("\nFindings\n");
  if (b == std::string::npos) return out;
  // 10 is the length of "\nFindings\n", which leaves b on the first character of the first
  // finding.
  b += 10;
  while (b < report.size()) {
    size_t e = report.find('\n', b);
    // Drops the two columns of indent that each line has. A continuation line is indented further
    // and keeps the rest, which is how the tests tell it from a new finding.
    out.push_back(report.substr(b + 2, e - b - 2));
    b = e + 1;
  }
  return out;
}

// A pure v2 tree: 300 services under system.slice, a database slice whose service sits near
// its 2 MiB limit and hit it, one service whose 1 GiB limit of 0 refused a fault, and a nested
// session; the root holds files too (it is never a row).
class V2Tree : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qtest::write_file(dir_.file("proc/mounts"), kV2Mounts));
    ASSERT_TRUE(qtest::write_file(dir_.file("proc/meminfo"), kMeminfo));
    // The controllers of a v2 hierarchy come from this file, as its mount line does not name them.
    // Without hugetlb in it the tree has no hugetlb hierarchy, which CheckOnTheGroupsLimits uses.
    ASSERT_TRUE(qtest::write_file(cg("cgroup.controllers"),
                                  "cpuset cpu io memory hugetlb pids rdma misc\n"));
    // The root gets the largest figure in the tree, 999 MiB, so if the walk ever took it for a
    // group it would head each ranking and raise the count above 306.
    Group root = quiet_group();
    root.anon_thp = 999 * kMiB;
    // The last two arguments choose which files are written, memory's and then hugetlb's; the v1
    // tests use them to put each half of a group on its own hierarchy.
    ASSERT_TRUE(write_group(cg(""), root, 2, true, false));
    Group system = quiet_group();
    system.anon_thp = 600 * kMiB;
    // One hit that belongs to svc123 below it: a v2 parent's count includes its children's. The
    // slice has no limit of its own, so the hit must show in its row but raise no finding.
    system.hugetlb["1GB"].hits = 1;
    ASSERT_TRUE(write_group(cg("system.slice"), system, 2, true, true));
    for (int i = 0; i < 300; i++) {
      Group s = quiet_group();
      // Gives 0, 2 or 4 MiB in turn, so no service comes near the 36 MiB of db.slice and the top
      // three stay fixed however the many ties among services fall.
      s.anon_thp = (i % 3) * 2 * kMiB;
      s.thp_fault_alloc = i;
      // The fields run usage, reserved, limit, reserved limit, hits, local hits, with -1 for no
      // limit. Here the limit is a real 0, which has to stay distinct from both unlimited and
      // unreadable. As 123 is divisible by 3 the service has no THP either, so only its hit can
      // get it listed.
      if (i == 123) s.hugetlb["1GB"] = Hugetlb{0, 0, 0, -1, 1, 1};
      char name[64];
      snprintf(name, sizeof name, "system.slice/svc%03d.service", i);
      ASSERT_TRUE(write_group(cg(name), s, 2, true, true));
    }
    Group db = quiet_group();
    db.anon_thp = 4 * kMiB;
    db.file_thp = 2 * kMiB;
    // The slice repeats its service's usage and hits, since v2 figures are hierarchical, but it is
    // unlimited and its local hits are 0: the refusals happened below it.
    db.hugetlb["2MB"] = Hugetlb{30 * kMiB, 32 * kMiB, -1, -1, 3, 0};
    ASSERT_TRUE(write_group(cg("db.slice"), db, 2, true, true));
    Group pg = db;
    // 2MB is the page size; the limit is 32 MiB. 30 of 32 MiB is 93.75 %, printed as 93.8 % in the
    // report and as 94 % in the terminal lines.
    pg.hugetlb["2MB"] = Hugetlb{30 * kMiB, 32 * kMiB, 32 * kMiB, -1, 3, 3};
    ASSERT_TRUE(write_group(cg("db.slice/postgresql.service"), pg, 2, true, true));
    // With these three the tree holds 306 groups: 300 services, system.slice, db.slice,
    // postgresql.service and the user chain. The session is the only one on the third level, which
    // the depth test depends on.
    for (const char* n :
         {"user.slice", "user.slice/user-1000.slice", "user.slice/user-1000.slice/session-1.scope"})
      ASSERT_TRUE(write_group(cg(n), quiet_group(), 2, true, true));
  }
  // Paths are relative to the v2 mount point inside the temporary tree, so an empty rel names the
  // hierarchy's root.
  std::string cg(const std::string& rel) const { return dir_.file("sys/fs/cgroup/" + rel); }
  std::string root() const { return dir_.path(); }
  // Reads through the library rather than the program, for tests that need the Picture itself or
  // two of them to compare.
  Picture read(int groups = 10) {
    ReadOptions o;
    o.root = root();
    o.top = 0;
    o.groups = groups;
    return read_picture(o);
  }

  qtest::TempDir dir_;
};

}  // namespace

TEST_F(V2Tree, TextShowsTheTopGroupsAndThoseThatHitALimit) {
  // Asking for 3 lists 4: the three largest by huge memory, then svc123, which ranks far lower but
  // has hit a limit.
  RunResult r = run_stat({"--root", root(), "--groups", "3", "--top", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A size gets a row only where it has something to show, so system.slice has a 1GB row for its
  // hit and no 2MB row. The percentage is "-" both for an unlimited group and for a limit of 0,
  // where there is nothing to divide by. svc123 is missing from the THP table because it has none.
  EXPECT_EQ(
      groups_section(r.out),
      "Groups\n"
      "  hierarchies: v2 /sys/fs/cgroup (memory, hugetlb)\n"
      "  hugetlb:\n"
      "  group                        size  usage MiB  reserved MiB  limit MiB  limit%  hits\n"
      "  system.slice                 1GB         0.0           0.0  unlimited       -     1\n"
      "  db.slice                     2MB        30.0          32.0  unlimited       -     3\n"
      "  db.slice/postgresql.service  2MB        30.0          32.0       32.0  93.8 %     3\n"
      "  system.slice/svc123.service  1GB         0.0           0.0        0.0       -     1\n"
      "  THP:\n"
      "  group                        anon MiB  file MiB  shmem MiB\n"
      "  system.slice                    600.0       0.0        0.0\n"
      "  db.slice                          4.0       2.0        0.0\n"
      "  db.slice/postgresql.service       4.0       2.0        0.0\n"
      "  306 groups read, 4 listed\n");
  // The slices show hits in the table but are not reported: both are unlimited, and the finding
  // goes to the group whose own limit refused the allocation.
  EXPECT_EQ(finding_lines(r.out),
            (std::vector<std::string>{
                "group db.slice/postgresql.service: 2MB hugetlb at 93.8 % of its limit (30.0 of "
                "32.0 MiB)",
                "group db.slice/postgresql.service: 2MB hugetlb allocations refused by its limit "
                "3 times",
                "group system.slice/svc123.service: 1GB hugetlb allocations refused by its limit "
                "1 time"}));
}

TEST_F(V2Tree, JsonHoldsEveryFigureOfTheListedGroups) {
  RunResult r = run_stat({"--root", root(), "--json", "--groups", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Copies the subtree out of the temporary document within the same statement, so g stays valid
  // afterwards.
  json g = json::parse(r.out)["groups"];
  EXPECT_EQ(g["seen"], 306);
  EXPECT_EQ(g["vanished"], 0);
  EXPECT_EQ(g["depth_limited"], false);
  EXPECT_EQ(g["count_limited"], false);
  EXPECT_EQ(g["hierarchies"], json::parse(R"([{"path":"/sys/fs/cgroup","version":2,
                                   "controllers":["memory","hugetlb"]}])"));
  ASSERT_EQ(g["list"].size(), 4u);
  std::vector<std::string> names;
  for (const json& c : g["list"]) names.push_back(c["name"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"system.slice", "db.slice", "db.slice/postgresql.service",
                                      "system.slice/svc123.service"}));
  const json& pg = g["list"][2];
  // 30 MiB of hugetlb usage plus 4 MiB anonymous and 2 MiB file THP. The 32 MiB reserved is not
  // added, as it covers the pages already in use.
  EXPECT_EQ(pg["huge_bytes"], 36 * kMiB);
  // "max" says that a limit exists and is unlimited, null that there is no figure. The maximum
  // usage and the reserved limit's hits are null on this v2 tree, and the interval's hits are null
  // because a single reading has no interval.
  EXPECT_EQ(pg["hugetlb"][0], json::parse(R"({"size_kb":2048,"usage_bytes":31457280,
      "reserved_bytes":33554432,"limit_bytes":33554432,"reserved_limit_bytes":"max",
      "max_usage_bytes":null,"limit_hits":3,"limit_hits_local":3,"reserved_limit_hits":null,
      "limit_hits_interval":null,"numa_bytes":{"0":31457280}})"));
  EXPECT_EQ(pg["hugetlb"][1]["size_kb"], 1048576);
  EXPECT_EQ(pg["thp"], json::parse(R"({"anon_bytes":4194304,"file_bytes":2097152,
      "shmem_bytes":0,"rss_huge_bytes":null,"total_rss_huge_bytes":null,"fault_alloc":0,
      "collapse_alloc":0,"faults_per_second":null})"));
  std::vector<std::string> ids;
  // The document needs a name here: a range-for over json::parse(r.out)["findings"] would hold a
  // reference into a temporary that, before C++23, is destroyed before the first pass.
  const json doc = json::parse(r.out);
  for (const json& f : doc["findings"]) ids.push_back(f["id"]);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"group_limit_near", "group_limit_hit", "group_limit_hit"}));
}

TEST_F(V2Tree, GroupsZeroReadsNoGroupFile) {
  // With 0 groups the walk does not start and the hierarchies are not recorded either, so the text
  // has no Groups section at all rather than an empty one.
  Picture pic = read(0);
  EXPECT_FALSE(pic.groups.walked);
  EXPECT_TRUE(pic.groups.hierarchies.empty());
  RunResult r = run_stat({"--root", root(), "--groups", "0"});
  EXPECT_EQ(groups_section(r.out), "");
  EXPECT_EQ(json::parse(run_stat({"--root", root(), "--json", "--groups", "0"}).out)["groups"],
            nullptr);
}

TEST_F(V2Tree, TheWalkStopsAtItsBoundsAndSaysSo) {
  Source src = source_at(root());
  Picture pic;
  // Errors met while reading go to the picture through the source, so this has to be set before
  // read_groups is called.
  src.errors = &pic.errors;
  GroupReadOptions o;
  o.max_depth = 2;
  read_groups(src, o, &pic);
  EXPECT_TRUE(pic.groups.depth_limited);
  EXPECT_FALSE(pic.groups.count_limited);
  EXPECT_EQ(pic.groups.seen, 305);  // all but the session, three levels down
  // The same Picture is read into again, without clearing it here. That depth_limited comes back
  // false shows that each walk starts its flags and counts anew.
  o = GroupReadOptions{};
  o.max_groups = 50;
  read_groups(src, o, &pic);
  EXPECT_FALSE(pic.groups.depth_limited);
  EXPECT_TRUE(pic.groups.count_limited);
  // The bound is exact: the group that would be the 51st is not counted.
  EXPECT_EQ(pic.groups.seen, 50);
  // Deeper than the program's bound: the note in the text.
  std::string deep = "deep";
  // Builds a chain of kMaxGroupDepth + 2 levels, where "deep" itself is level 1. With the bound at
  // 16, the last two of the 18 are left out and the count is 306 + 16 = 322.
  for (int i = 0; i < kMaxGroupDepth + 2; i++) {
    ASSERT_TRUE(write_group(cg(deep), quiet_group(), 2, true, true));
    deep += "/d";
  }
  RunResult r = run_stat({"--root", root(), "--top", "0", "--groups", "3"});
  EXPECT_NE(groups_section(r.out).find("  322 groups read, 4 listed, groups deeper than 16 "
                                       "levels not read\n"),
            std::string::npos)
      << r.out;
}

namespace {

std::string g_vanish;  // the group the hook removes, and when
std::string g_after;

// Called by the walk with a group's name relative to the hierarchy, such as db.slice, whereas
// g_vanish is a full path in the temporary tree. Removing a folder that is already gone is no
// error for remove_all, so a repeated call does no harm.
void vanish(const std::string& rel) {
  if (rel == g_after) fs::remove_all(g_vanish);
}

}  // namespace

TEST_F(V2Tree, AGroupGoneBetweenListingAndReadingIsCountedNotShown) {
  struct Case {
    const char* after;  // the group whose listing is followed by the removal
    const char* gone;
    int64_t seen;
  };
  // Removed after its parent listed it, and after its own folder was listed.
  for (const Case& c : {Case{"db.slice", "db.slice/postgresql.service", 305},
                        Case{"db.slice/postgresql.service", "db.slice/postgresql.service", 305}}) {
    SCOPED_TRACE(c.after);
    // Puts the group back for each case, since the case before has removed it.
    ASSERT_TRUE(write_group(cg("db.slice/postgresql.service"), quiet_group(), 2, true, true));
    g_after = c.after;
    g_vanish = cg(c.gone);
    Source src = source_at(root());
    Picture pic;
    src.errors = &pic.errors;
    GroupReadOptions o;
    o.between = vanish;
    read_groups(src, o, &pic);
    // The group is counted in vanished and not in seen, so the 306 of the whole tree become 305 in
    // both cases, whether the folder or only its files were found missing.
    EXPECT_EQ(pic.groups.vanished, 1);
    EXPECT_EQ(pic.groups.seen, c.seen);
    for (const Cgroup& g : pic.groups.list) EXPECT_NE(g.name, c.gone);
    // A group that ends during the walk is normal on a live system and must leave no error behind.
    // The path after << is evaluated only when the check fails, that is when errors has a first
    // element.
    EXPECT_TRUE(pic.errors.empty()) << pic.errors[0].path;
  }
}

TEST_F(V2Tree, UnreadableAndMalformedFilesAreNotedAndNeverZero) {
  const std::string pg = "db.slice/postgresql.service/";
  // 2 MiB of text is over the reader's bound of 1 MiB per file, so it is refused for its size and
  // its content is not judged.
  ASSERT_TRUE(qtest::write_file(cg(pg + "memory.stat"), std::string(2 << 20, 'x')));
  ASSERT_TRUE(qtest::write_file(cg(pg + "hugetlb.2MB.max"), "lots\n"));
  ASSERT_TRUE(qtest::write_file(cg(pg + "hugetlb.2MB.events"), "max -3\n"));
  ASSERT_TRUE(qtest::write_file(cg(pg + "hugetlb.2MB.numa_stat"), "total=1 N0\n"));
  // One bad value next to a good one: anon_thp becomes unknown, while file_thp keeps its 0,
  // because a malformed line does not spoil the rest of the file.
  ASSERT_TRUE(qtest::write_file(cg("db.slice/memory.stat"), "anon_thp 12x\nfile_thp 0\n"));
  RunResult r = run_stat({"--root", root(), "--json", "--groups", "3"});
  // Files that cannot be used are reported within the output and do not make the run fail.
  ASSERT_EQ(r.status, 0) << r.err;
  json doc = json::parse(r.out);
  std::vector<std::string> errors;
  for (const json& e : doc["errors"])
    errors.push_back(e["path"].get<std::string>() + ": " + e["error"].get<std::string>());
  const std::string at = "sys/fs/cgroup/";
  // The order is that of the walk and therefore stable: a parent before its child, and within a
  // group memory.stat before the hugetlb files.
  EXPECT_EQ(errors, (std::vector<std::string>{
                        at + "db.slice/memory.stat: malformed",
                        at + pg + "memory.stat: larger than 1 MiB",
                        at + pg + "hugetlb.2MB.max: malformed",
                        at + pg + "hugetlb.2MB.events: malformed",
                        at + pg + "hugetlb.2MB.numa_stat: malformed",
                    }));
  json list = doc["groups"]["list"];
  json pgj, dbj;
  for (const json& c : list) {
    if (c["name"] == "db.slice/postgresql.service") pgj = c;
    if (c["name"] == "db.slice") dbj = c;
  }
  // The service is still listed, ranked by the 30 MiB of hugetlb usage that could be read. The
  // check also stops the test before the lookups below would run on a null value.
  ASSERT_FALSE(pgj.is_null());
  EXPECT_EQ(pgj["thp"]["anon_bytes"], nullptr);
  EXPECT_EQ(pgj["hugetlb"][0]["limit_bytes"], nullptr);
  EXPECT_EQ(pgj["hugetlb"][0]["limit_hits"], nullptr);
  EXPECT_EQ(pgj["hugetlb"][0]["usage_bytes"], 30 * kMiB);
  EXPECT_EQ(dbj["thp"]["anon_bytes"], nullptr);
  EXPECT_EQ(dbj["thp"]["file_bytes"], 0);
  RunResult t = run_stat({"--root", root(), "--groups", "3"});
  // The percentage depends on the limit, so it is unreadable along with it; showing "-" would
  // claim that the group has no limit.
  EXPECT_NE(t.out.find("  db.slice/postgresql.service  2MB        30.0          32.0  unreadable  "
                       "unreadable  unreadable\n"),
            std::string::npos)
      << t.out;
}

TEST_F(V2Tree, MetricsAreOneFamilyPerFigureBoundedByGroups) {
  RunResult r = run_stat({"--root", root(), "--prometheus", "--groups", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pg = "cgroup=\"db.slice/postgresql.service\"";
  // The size label is in bytes, 2097152 for 2MB pages and 1073741824 for 1GB. Each sample is
  // searched for with a newline on both sides, so a value of 3 cannot match the start of 31.
  for (const std::string& line : std::vector<std::string>{
           "olvix_cgroup_hugetlb_usage_bytes{" + pg + ",size=\"2097152\"} 31457280",
           "olvix_cgroup_hugetlb_reserved_bytes{" + pg + ",size=\"2097152\"} 33554432",
           "olvix_cgroup_hugetlb_limit_bytes{" + pg + ",size=\"2097152\"} 33554432",
           "olvix_cgroup_hugetlb_limit_hits_total{" + pg + ",size=\"2097152\"} 3",
           std::string("olvix_cgroup_hugetlb_limit_bytes{cgroup=\"system.slice/svc123.service\","
                       "size=\"1073741824\"} 0"),
           "olvix_cgroup_thp_bytes{" + pg + ",kind=\"anon\"} 4194304",
           "olvix_cgroup_thp_bytes{" + pg + ",kind=\"file\"} 2097152",
           "olvix_cgroup_thp_faults_total{" + pg + "} 0"})
    EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << line;
  // Counts the samples of one family. The newline before the name and the brace after it keep out
  // the comment lines and families whose name merely begins the same way. Moving at by one after a
  // match lets the search go on to the next.
  auto count = [&](const std::string& family) {
    size_t n = 0, at = 0;
    while ((at = r.out.find("\n" + family + "{", at)) != std::string::npos) n++, at++;
    return n;
  };
  // Four groups listed, two sizes each; a limit only where one is set.
  EXPECT_EQ(count("olvix_cgroup_hugetlb_usage_bytes"), 8u);
  // The service's 32 MiB and svc123's limit of 0. Unlimited sizes have no sample, since any number
  // given for them would read as a real limit.
  EXPECT_EQ(count("olvix_cgroup_hugetlb_limit_bytes"), 2u);
  // Four groups with the three kinds anon, file and shmem.
  EXPECT_EQ(count("olvix_cgroup_thp_bytes"), 12u);
  EXPECT_EQ(count("olvix_cgroup_thp_faults_total"), 4u);
}

// v1: memory and hugetlb each on its own hierarchy (a docker-style layout of 200 containers),
// the same group in both merged into one row.
TEST(V1Tree, SeparateHierarchiesMergeByGroupName) {
  qtest::TempDir dir;
  ASSERT_TRUE(qtest::write_file(dir.file("proc/meminfo"), kMeminfo));
  // The cpu hierarchy holds neither memory nor hugetlb, so it must not appear among the
  // hierarchies, and no folder is needed for it in the tree.
  ASSERT_TRUE(qtest::write_file(dir.file("proc/mounts"),
                                "cgroup /sys/fs/cgroup/memory cgroup rw,nosuid,memory 0 0\n"
                                "cgroup /sys/fs/cgroup/hugetlb cgroup rw,nosuid,hugetlb 0 0\n"
                                "cgroup /sys/fs/cgroup/cpu cgroup rw,cpu 0 0\n"));
  const std::string mem = dir.file("sys/fs/cgroup/memory/"),
                    huge = dir.file("sys/fs/cgroup/hugetlb/");
  ASSERT_TRUE(write_group(mem, quiet_group(), 1, true, false));
  ASSERT_TRUE(write_group(huge, quiet_group(), 1, false, true));
  for (int i = 0; i < 200; i++) {
    std::string name = "docker/c" + std::to_string(i);
    Group g = quiet_group();
    if (i == 7) {
      g.rss_huge = g.total_rss_huge = 8 * kMiB;
      // The seventh field is the highest usage, which the v2 groups leave out. 4 of 6 MiB is 66.7
      // %, too low for the finding about a near limit, so the two refusals are this group's only
      // finding.
      g.hugetlb["2MB"] = Hugetlb{4 * kMiB, 6 * kMiB, 6 * kMiB, -1, 2, 0, 6 * kMiB};
    }
    ASSERT_TRUE(write_group(mem + name, g, 1, true, false));
    ASSERT_TRUE(write_group(huge + name, g, 1, false, true));
  }
  Group docker = quiet_group();
  // Only the hierarchical total is set and docker's own rss_huge stays as it was, so the 8.0 MiB
  // in its row can only come from the total. Its hits are 0 although c7 has 2, unlike the v2
  // parents, whose counts include their children's.
  docker.total_rss_huge = 8 * kMiB;
  docker.hugetlb["2MB"] = Hugetlb{4 * kMiB, 6 * kMiB, -1, -1, 0, 0, 6 * kMiB};
  ASSERT_TRUE(write_group(mem + "docker", docker, 1, true, false));
  ASSERT_TRUE(write_group(huge + "docker", docker, 1, false, true));
  RunResult r = run_stat({"--root", dir.path(), "--top", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 201 groups are docker and its 200 containers, each counted once though it has a folder in both
  // hierarchies. Only two are listed, as the others have no huge pages and no hits. File and shmem
  // THP are "not present" rather than 0 because these groups have no such figures.
  EXPECT_EQ(
      groups_section(r.out),
      "Groups\n"
      "  hierarchies: v1 /sys/fs/cgroup/memory (memory), v1 /sys/fs/cgroup/hugetlb (hugetlb)\n"
      "  hugetlb:\n"
      "  group      size  usage MiB  reserved MiB  limit MiB  limit%  hits\n"
      "  docker     2MB         4.0           6.0  unlimited       -     0\n"
      "  docker/c7  2MB         4.0           6.0        6.0  66.7 %     2\n"
      "  THP:\n"
      "  group      anon MiB     file MiB    shmem MiB\n"
      "  docker          8.0  not present  not present\n"
      "  docker/c7       8.0  not present  not present\n"
      "  201 groups read, 2 listed\n");
  EXPECT_EQ(finding_lines(r.out),
            (std::vector<std::string>{
                "group docker/c7: 2MB hugetlb allocations refused by its limit 2 times"}));
  json doc = json::parse(run_stat({"--root", dir.path(), "--json"}).out);
  const json& c7 = doc["groups"]["list"][1];
  EXPECT_EQ(c7["hugetlb"][0]["max_usage_bytes"], 6 * kMiB);
  EXPECT_EQ(c7["hugetlb"][0]["reserved_limit_bytes"], "max");
  // A known 0 here, where the v2 service had null: the figure exists for this group.
  EXPECT_EQ(c7["hugetlb"][0]["reserved_limit_hits"], 0);
  EXPECT_EQ(c7["thp"]["rss_huge_bytes"], 8 * kMiB);
}

// This machine's kind: v1 memory, hugetlb on the unified hierarchy; no proc/mounts in the tree,
// so the usual mount points are looked at.
TEST(HybridTree, MemoryFromV1AndHugetlbFromTheUnifiedHierarchy) {
  qtest::TempDir dir;
  const std::string mem = dir.file("sys/fs/cgroup/memory/"),
                    uni = dir.file("sys/fs/cgroup/unified/");
  // Marks the folder as a unified hierarchy that holds only hugetlb, which leaves memory to be
  // found on v1.
  ASSERT_TRUE(qtest::write_file(uni + "cgroup.controllers", "hugetlb\n"));
  Group g = quiet_group();
  g.total_rss_huge = 2 * kMiB;
  g.hugetlb["2MB"] = Hugetlb{2 * kMiB, 2 * kMiB, 4 * kMiB, -1, 0, 0};
  ASSERT_TRUE(write_group(mem + "app", g, 1, true, false));
  ASSERT_TRUE(write_group(uni + "app", g, 2, false, true));
  // A group that exists only in the unified hierarchy still counts, so seen is 2: app, merged from
  // both sides, and app/worker. The worker has no huge pages and is therefore not listed.
  ASSERT_TRUE(write_group(uni + "app/worker", quiet_group(), 2, false, true));
  Picture pic;
  ReadOptions o;
  o.root = dir.path();
  o.top = 0;
  pic = read_picture(o);
  ASSERT_EQ(pic.groups.hierarchies.size(), 2u);
  EXPECT_EQ(pic.groups.hierarchies[0].path, "/sys/fs/cgroup/unified");
  EXPECT_EQ(pic.groups.hierarchies[1].path, "/sys/fs/cgroup/memory");
  EXPECT_EQ(pic.groups.seen, 2);
  ASSERT_EQ(pic.groups.list.size(), 1u);
  const Cgroup& app = pic.groups.list[0];
  EXPECT_EQ(app.name, "app");
  // Adds up figures from two hierarchies: 2 MiB of hugetlb usage from the unified one and 2 MiB of
  // total_rss_huge from v1.
  EXPECT_EQ(app.huge_bytes, 4 * kMiB);
  EXPECT_EQ(app.total_rss_huge.n, 2 * kMiB);
  ASSERT_EQ(app.hugetlb.size(), 2u);
  EXPECT_EQ(app.hugetlb[0].size_kb, 2048);
  EXPECT_EQ(app.hugetlb[0].limit.n, 4 * kMiB);
  EXPECT_EQ(group_limit_percent(app.hugetlb[0]), 50.0);
}

TEST(CgroupParsers, SizesLimitsNumaStatAndMounts) {
  // The size is the part of a file name such as hugetlb.2MB.max, and the result is in kB, or -1
  // for anything not spelled that way: lower case, a missing B, a leading zero, a sign or another
  // unit. The largest size taken is 2^40 kB, and one more is refused. The long GB value would
  // overflow 64 bits if it were multiplied without a check.
  for (const auto& [text, kb] :
       std::vector<std::pair<std::string, int64_t>>{{"2MB", 2048},
                                                    {"1GB", 1048576},
                                                    {"64KB", 64},
                                                    {"32MB", 32768},
                                                    {"16GB", 16777216},
                                                    {"2mb", -1},
                                                    {"2M", -1},
                                                    {"02MB", -1},
                                                    {"MB", -1},
                                                    {"2TB", -1},
                                                    {"-2MB", -1},
                                                    {"99999999999999GB", -1},
                                                    {"1099511627776KB", 1099511627776},
                                                    {"1099511627777KB", -1},
                                                    {"3000000000000KB", -1}})
    EXPECT_EQ(parse_cgroup_size(text), kb) << text;
  // The two functions must be inverses for sizes in each unit, since the name made from a size has
  // to lead back to the same size.
  for (int64_t kb : {64, 2048, 32768, 1048576})
    EXPECT_EQ(parse_cgroup_size(cgroup_size_name(kb)), kb);
  struct LimitCase {
    const char* text;
    Value::State state;
    int64_t n;
    bool unlimited;
  };
  // The large number is 2^63 - 4096, which is how v1 writes "no limit": the highest signed value
  // rounded down to a 4 KiB page. It has to give the same result as "max". An empty file is
  // unreadable, not unlimited and not 0.
  for (const LimitCase& c : {LimitCase{"max\n", Value::State::absent, 0, true},
                             LimitCase{"4194304\n", Value::State::known, 4194304, false},
                             LimitCase{"0\n", Value::State::known, 0, false},
                             LimitCase{"9223372036854771712\n", Value::State::absent, 0, true},
                             LimitCase{"maxx\n", Value::State::unreadable, 0, false},
                             LimitCase{"", Value::State::unreadable, 0, false},
                             LimitCase{"-1\n", Value::State::unreadable, 0, false}}) {
    // Starts as the opposite of what is expected, so a parser that left the flag alone, for
    // instance on a malformed text, would fail the check.
    bool unlimited = !c.unlimited;
    Value v = parse_cgroup_limit(c.text, &unlimited);
    EXPECT_EQ(v.state, c.state) << c.text;
    EXPECT_EQ(v.n, c.n) << c.text;
    EXPECT_EQ(unlimited, c.unlimited) << c.text;
  }
  std::map<int, Value> numa;
  ASSERT_TRUE(parse_hugetlb_numa_stat("total=6291456 N0=2097152 N1=4194304\n", &numa));
  ASSERT_EQ(numa.size(), 2u);
  EXPECT_EQ(numa[1].n, 4194304);
  // v1 adds a hierarchical line; only the first is the group's.
  ASSERT_TRUE(parse_hugetlb_numa_stat("total=0 N0=0\nhierarchical_total=0 N0=0\n", &numa));
  // The map still held two nodes from the call before, so a size of 1 shows that the parser
  // replaces the contents and does not add to them.
  EXPECT_EQ(numa.size(), 1u);
  // In turn: empty text, no total at the start, a node without a value, a value that is no number,
  // a node that is no number, and a wrong letter before the node.
  for (const char* bad :
       {"", "N0=1\n", "total=1 N0\n", "total=1 N0=x\n", "total=1 Nx=1\n", "total=1 M0=1\n"})
    EXPECT_FALSE(parse_hugetlb_numa_stat(bad, &numa)) << bad;
  // Three of seven lines remain, in the order of the text. The cpu hierarchy has neither
  // controller, a second cgroup2 mount adds nothing, and the last line has too few fields. The
  // doubled backslash puts a literal \040 in the text, the kernel's escape for a space in a mount
  // path; that mount is left out too.
  std::vector<CgroupHierarchy> h = parse_cgroup_mounts(
      "cgroup2 /sys/fs/cgroup/unified cgroup2 rw 0 0\n"
      "cgroup /sys/fs/cgroup/memory cgroup rw,memory 0 0\n"
      "cgroup /sys/fs/cgroup/cpu,cpuacct cgroup rw,cpu,cpuacct 0 0\n"
      "cgroup /sys/fs/cgroup/hugetlb cgroup rw,nosuid,hugetlb 0 0\n"
      "cgroup /srv/bind\\040mount cgroup rw,memory 0 0\n"
      "cgroup2 /run/other cgroup2 rw 0 0\n"
      "cgroup short\n");
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].path, "/sys/fs/cgroup/unified");
  // Only path and version are checked for the v2 entry, because its mount line does not say which
  // controllers it holds.
  EXPECT_EQ(h[0].version, 2);
  EXPECT_EQ(h[1].path, "/sys/fs/cgroup/memory");
  EXPECT_TRUE(h[1].memory);
  EXPECT_FALSE(h[1].hugetlb);
  EXPECT_EQ(h[2].path, "/sys/fs/cgroup/hugetlb");
  EXPECT_TRUE(h[2].hugetlb);
}

// Two readings 5 s apart: the hits of the interval, the THP faults per second, and the
// findings that need a rise (a v2 limit hit, THP charge fallbacks).
TEST_F(V2Tree, AnIntervalGivesTheHitsAndFaultsOfTheInterval) {
  ASSERT_TRUE(qtest::write_file(dir_.file("proc/vmstat"),
                                "thp_fault_alloc 100\nthp_fault_fallback 0\n"
                                "thp_fault_fallback_charge 10\n"));
  Picture before = read(3);
  Group pg = quiet_group();
  pg.anon_thp = 4 * kMiB;
  pg.file_thp = 2 * kMiB;
  // The first reading had 0 faults and 3 hits for this group, so the interval holds 50 faults and
  // 2 hits.
  pg.thp_fault_alloc = 50;
  pg.hugetlb["2MB"] = Hugetlb{30 * kMiB, 32 * kMiB, 32 * kMiB, -1, 5, 5};
  ASSERT_TRUE(write_group(cg("db.slice/postgresql.service"), pg, 2, true, true));
  ASSERT_TRUE(qtest::write_file(dir_.file("proc/vmstat"),
                                "thp_fault_alloc 150\nthp_fault_fallback 0\n"
                                "thp_fault_fallback_charge 30\n"));
  Picture after = read(3);
  // Sets the interval by hand, since the two reads are only moments apart. It has to come before
  // compute_rates, which divides by it: 50 faults over 5 s give 10.00 per second.
  after.time_mono_ns = before.time_mono_ns + 5000000000;
  Rates rates = compute_rates(before, after);
  // With rates at hand a limit hit needs a rise to be reported. svc123's single hit is the same in
  // both readings, so the finding it has in the tests without an interval is missing here.
  std::vector<Finding> f = find_findings(after, &rates);
  std::string text = text_report(after, &rates, f, 0);
  EXPECT_NE(text.find("  group                        size  usage MiB  reserved MiB  limit MiB  "
                      "limit%  hits  hits in 5.0 s\n"
                      "  system.slice                 1GB         0.0           0.0  unlimited  "
                      "     -     1              0\n"
                      "  db.slice                     2MB        30.0          32.0  unlimited  "
                      "     -     3              0\n"
                      "  db.slice/postgresql.service  2MB        30.0          32.0       32.0  "
                      "93.8 %     5              2\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  db.slice/postgresql.service       4.0       2.0        0.0     10.00\n"),
            std::string::npos)
      << text;
  std::vector<std::string> lines = finding_lines(text);
  // the report's lines stay within 100 columns: a long finding goes on under an indent
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "group db.slice/postgresql.service: 2MB hugetlb at 93.8 % of its limit "
                       "(30.0 of 32.0 MiB)",
                       "group db.slice/postgresql.service: 2MB hugetlb allocations refused by its "
                       "limit 5 times",
                       "  (2 over 5.0 s)",
                       "THP faults fell back to small pages 20 times over 5.0 s because a memory "
                       "cgroup's limit was",
                       "  reached (thp_fault_fallback_charge); most THP faults: "
                       "db.slice/postgresql.service (10.00/s)"}))
      << text;
}

// --warn-group-limit and --crit-group-limit: every group's use of each hugetlb limit; the
// service at 93.8 % of its 2 MiB limit decides, whatever its rank.
TEST_F(V2Tree, CheckOnTheGroupsLimits) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  // The performance value is given unrounded, 93.75, while the message rounds it. After it come
  // the warning and critical thresholds, the minimum and the maximum; a threshold not given leaves
  // its field empty, as in "95;;0;100". svc123's limit of 0 has no percentage and does not take
  // part.
  const std::string perf = " | 'group_limit_max'=93.75%;";
  for (const Case& c : std::vector<Case>{
           {{"--warn-group-limit", "95"},
            0,
            "HUGEPAGES OK - groups within their hugetlb limits" + perf + "95;;0;100\n"},
           {{"--warn-group-limit", "80", "--crit-group-limit", "95"},
            1,
            "HUGEPAGES WARNING - group db.slice/postgresql.service 2MB hugetlb at 93.8 % of its "
            "limit" +
                perf + "80;95;0;100\n"},
           {{"--crit-group-limit", "90", "--groups", "1"},
            2,
            "HUGEPAGES CRITICAL - group db.slice/postgresql.service 2MB hugetlb at 93.8 % of its "
            "limit" +
                perf + ";90;0;100\n"},
       }) {
    // The last case adds --groups 1, which leaves the service out of the top groups, yet it still
    // turns the check critical: the limit check looks at all groups, not at the listed ones.
    std::vector<std::string> args{"--root", root(), "--check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_stat(args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.out, c.line);
  }
  // Without a hierarchy holding hugetlb there is nothing to check against.
  ASSERT_TRUE(qtest::write_file(cg("cgroup.controllers"), "cpu memory pids\n"));
  RunResult r = run_stat({"--root", root(), "--check", "--warn-group-limit", "80"});
  // UNKNOWN rather than OK, because a check that has nothing to measure must not pass.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "HUGEPAGES UNKNOWN - no cgroup hierarchy holds hugetlb\n");
  // The group thresholds belong to --check.
  RunResult u = run_stat({"--root", root(), "--warn-group-limit", "80"});
  EXPECT_EQ(u.status, 2);
  // Only the first line of the error output is compared, so what follows it may change freely.
  EXPECT_EQ(u.err.substr(0, u.err.find('\n')),
            "error: --warn-*, --crit-* and --size belong to --check");
}

// The few lines a terminal view shows of the groups, cut to its width.
TEST_F(V2Tree, GroupLinesForATerminalView) {
  // The picture lists four groups, and the 3 passed below cuts them to three lines. THP is one sum
  // here, 4 + 2 = 6.0 MiB for the service.
  Picture pic = read(3);
  EXPECT_EQ(
      group_lines(pic, nullptr, 3, 100),
      (std::vector<std::string>{
          "system.slice  hugetlb 0.0 MiB  THP 600.0 MiB  hits 1",
          "db.slice  hugetlb 30.0 MiB  THP 6.0 MiB  hits 3",
          "db.slice/postgresql.service  hugetlb 30.0 MiB (94 % of limit)  THP 6.0 MiB  hits 3"}));
  std::vector<std::string> narrow = group_lines(pic, nullptr, 3, 64);
  ASSERT_EQ(narrow.size(), 3u);
  // The name gives way, not the figures: they take 55 columns, which leaves 9, filled by "..." and
  // the last six characters of the name. Its end is kept because that tells groups of the same
  // slice apart.
  EXPECT_EQ(narrow[2], "...ervice  hugetlb 30.0 MiB (94 % of limit)  THP 6.0 MiB  hits 3");
  EXPECT_EQ(narrow[2].size(), 64u);
  for (const std::string& l : narrow) EXPECT_LE(l.size(), 64u) << l;
  // Comparing a picture with itself gives an interval of no length and no change, which has to
  // come out as (+0) and not upset the rates.
  Rates rates = compute_rates(pic, pic);
  EXPECT_EQ(
      group_lines(pic, &rates, 1, 100),
      (std::vector<std::string>{"system.slice  hugetlb 0.0 MiB  THP 600.0 MiB  hits 1 (+0)"}));
}

// --capture copies every group file read, so --root on the capture shows the same groups; a
// name with control bytes reaches the terminal made visible, JSON and metrics as it is.
TEST_F(V2Tree, CapturedGroupsReadAgainAndNamesMadeVisible) {
  Group odd = quiet_group();
  // 100 MiB and no limit: enough to rank second, after system.slice, so the odd name is sure to be
  // listed.
  odd.hugetlb["2MB"] = Hugetlb{100 * kMiB, 100 * kMiB, -1, -1, 0, 0};
  ASSERT_TRUE(write_group(cg("evil\x1b[2J.scope"), odd, 2, true, true));
  qtest::TempDir cap;
  RunResult first = run_stat({"--root", root(), "--capture", cap.path(), "--top", "0"});
  ASSERT_EQ(first.status, 0) << first.err;
  // The padding counts the visible form, where the one control byte takes four columns, so the
  // columns after the name stay aligned.
  EXPECT_NE(first.out.find("\n  evil\\x1b[2J.scope            2MB       100.0"), std::string::npos)
      << first.out;
  EXPECT_EQ(first.out.find('\x1b'), std::string::npos);
  RunResult again = run_stat({"--root", cap.path(), "--top", "0"});
  ASSERT_EQ(again.status, 0) << again.err;
  // Equal sections also show that the capture holds what is needed to find the hierarchies again,
  // not just the groups' own files.
  EXPECT_EQ(groups_section(again.out), groups_section(first.out));
  json doc = json::parse(run_stat({"--root", root(), "--json", "--top", "0"}).out);
  bool found = false;
  // Compared after parsing, so the escape in the JSON text is undone and the name must have its
  // raw byte back.
  for (const json& g : doc["groups"]["list"]) found |= g["name"] == "evil\x1b[2J.scope";
  EXPECT_TRUE(found);
}

// What the metrics do not show is left unread for them; what they show is the same.
TEST_F(V2Tree, MetricsOnlyReadsWhatTheMetricsShow) {
  ReadOptions o;
  o.root = root();
  o.top = 0;
  o.groups = 3;
  Picture whole = read_picture(o);
  o.metrics_only = true;
  Picture metrics = read_picture(o);
  // Both lists must match in length before they are indexed; reading less must not change which
  // groups are listed.
  ASSERT_EQ(metrics.groups.list.size(), whole.groups.list.size());
  const GroupHugetlb& m = metrics.groups.list[2].hugetlb[0];
  const GroupHugetlb& w = whole.groups.list[2].hugetlb[0];
  EXPECT_EQ(metrics.groups.list[2].name, "db.slice/postgresql.service");
  // A figure skipped on purpose is absent, not unreadable, which would report a fault in a file
  // that was not opened.
  EXPECT_TRUE(m.hits_local.absent());
  EXPECT_TRUE(m.reserved_limit.absent());
  EXPECT_TRUE(m.numa.empty());
  EXPECT_EQ(w.hits_local.n, 3);
  for (auto f :
       {&GroupHugetlb::usage, &GroupHugetlb::reserved, &GroupHugetlb::limit, &GroupHugetlb::hits}) {
    // The state is compared along with the number, because a value that was not read also has 0 in
    // n and would otherwise pass for a known 0.
    EXPECT_EQ((m.*f).state, (w.*f).state);
    EXPECT_EQ((m.*f).n, (w.*f).n);
  }
}
