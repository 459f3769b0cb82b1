// Each source's reader on a small tree of its own files: what it puts in the picture, what it
// notes as errors and in which order, and that every file it reads is bound in the plan to
// the field that file fills (the kept reading reads the same files again into those fields).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "olvix_stat/read/common.h"
#include "olvix_stat/read/hugetlb.h"
#include "olvix_stat/read/meminfo.h"
#include "olvix_stat/read/mounts.h"
#include "olvix_stat/read/picture.h"
#include "olvix_stat/read/thp.h"
#include "olvix_stat/read/vmstat.h"
#include "tests/olvix_stat/run_stat.h"
#include "tests/support/tempdir.h"

namespace {

// A tree of files, relative path to bytes.
using Files = std::map<std::string, std::string>;

// Returns the tree's root, which is valid only while dir lives. The check is EXPECT because
// gtest's ASSERT macros need a function returning void; a failed write is reported and the
// remaining files are still written.
std::string write_files(const qtest::TempDir& dir, const Files& files) {
  for (const auto& [rel, bytes] : files)
    EXPECT_TRUE(qtest::write_file(dir.file(rel), bytes)) << rel;
  return dir.path();
}

// A source over root noting in *plan, its errors going to pic.
Source planned_source(const std::string& root, Picture* pic, ReadPlan* plan) {
  // The source keeps plain pointers into pic and plan, so both must outlive it. A null plan notes
  // no steps, as in the second pass of WholeFiles.
  Source src = source_at(root);
  src.errors = &pic->errors;
  src.plan = plan;
  return src;
}

// Keeps the order in which the errors were noted and does not sort, so comparing the result also
// checks the reading order.
std::vector<std::string> error_lines(const Picture& pic) {
  std::vector<std::string> out;
  for (const ReadError& e : pic.errors) out.push_back(e.path + ": " + e.what);
  return out;
}

// Every step is bound, and a step bound to a field holds what its own file says: the files of
// a tree hold different numbers, so a step bound to another file's field would not.
void expect_bound(const std::string& root, const ReadPlan& plan) {
  // An empty plan passes this loop, so a test that needs steps has to check their number itself.
  // The files must still be as they were when the picture was read, since each one is read again
  // here.
  for (const ReadPlan::Step& st : plan.steps) {
    EXPECT_TRUE(st.bound()) << st.rel;
    const std::string path = root + "/" + st.rel;
    // A step can name a file that does not exist. The field it is bound to must then say absent,
    // not unreadable and not zero.
    if (!std::filesystem::exists(path)) {
      if (st.number) {
        EXPECT_TRUE(st.number->absent()) << st.rel;
      }
      if (st.word) {
        EXPECT_EQ(st.word->state, Value::State::absent) << st.rel;
      }
      continue;
    }
    const std::string text = read_text(path);
    if (st.number) {
      // State and number are both compared, so a malformed file counts as correctly bound too:
      // "two" has to give the same state in the field as it does when parsed here.
      Value want = parse_number_text(text);
      EXPECT_EQ(st.number->state, want.state) << st.rel;
      EXPECT_EQ(st.number->n, want.n) << st.rel;
    }
    if (st.word) {
      // For a settings file the word is the bracketed choice, so "always [madvise] never" must
      // have left "madvise" in the field.
      EXPECT_EQ(st.word->text, parse_word_text(text).text) << st.rel;
    }
  }
}

// Files in the order the reader noted them, repeats included, so size, front and order all mean
// something to the caller.
std::vector<std::string> step_files(const ReadPlan& plan) {
  std::vector<std::string> out;
  for (const ReadPlan::Step& st : plan.steps) out.push_back(st.rel);
  return out;
}

// Both prefixes end in a slash, so folder names are appended directly; they are wrapped in
// std::string first because two C strings cannot be added.
const char kH[] = "sys/kernel/mm/hugepages/";
const char kN[] = "sys/devices/system/node/";

TEST(HugetlbReader, PoolsBySizeNodesByNumberErrorsInReadingOrder) {
  qtest::TempDir dir;
  Files f;
  // Numbers the files upwards from base: base 10 gives nr 10, free 11, resv 12, surplus 13,
  // overcommit 14. The bases are ten apart, so no two files of the tree share a number and a value
  // put in the wrong field shows.
  auto pool = [&](const std::string& folder, int base) {
    const char* names[] = {"nr_hugepages", "free_hugepages", "resv_hugepages", "surplus_hugepages",
                           "nr_overcommit_hugepages"};
    for (int i = 0; i < 5; i++) f[folder + names[i]] = std::to_string(base + i) + "\n";
  };
  // A node's folder has no resv or overcommit file, so surplus is base + 2 here, not base + 3 as
  // in a global pool.
  auto node = [&](const std::string& folder, int base) {
    const char* names[] = {"nr_hugepages", "free_hugepages", "surplus_hugepages"};
    for (int i = 0; i < 3; i++) f[folder + names[i]] = std::to_string(base + i) + "\n";
  };
  pool(std::string(kH) + "hugepages-2048kB/", 10);
  pool(std::string(kH) + "hugepages-1048576kB/", 20);
  // Replaces the 21 that pool() just wrote, so it has to come after that call. The same holds for
  // the other malformed files below.
  f[std::string(kH) + "hugepages-1048576kB/free_hugepages"] = "two\n";
  node(std::string(kN) + "node1/hugepages/hugepages-2048kB/", 30);
  node(std::string(kN) + "node0/hugepages/hugepages-2048kB/", 40);
  // A well-formed integer, yet expected as malformed: a page count cannot be negative.
  f[std::string(kN) + "node0/hugepages/hugepages-2048kB/surplus_hugepages"] = "-1\n";
  // a size only a node has
  node(std::string(kN) + "node1/hugepages/hugepages-64kB/", 50);
  f[std::string(kN) + "node1/meminfo"] = "";
  f[std::string(kN) + "possible"] = "0-3\n";
  node(std::string(kN) + "node3/hugepages/hugepages-2048kB/", 60);
  f[std::string(kN) + "node3/hugepages/hugepages-2048kB/free_hugepages"] = "x\n";
  // Makes the node2 folder exist; the link created below needs its parent folder, and so has to
  // wait until write_files has run.
  f[std::string(kN) + "node2/meminfo"] = "";
  const std::string root = write_files(dir, f);
  // node2's hugepages folder cannot be listed, even by root: a link to itself
  std::filesystem::create_directory_symlink("hugepages",
                                            dir.file(std::string(kN) + "node2/hugepages"));

  Picture pic;
  ReadPlan plan;
  Source src = planned_source(root, &pic, &plan);
  read_hugetlb(src, &pic);
  EXPECT_TRUE(pic.hugepages_present);
  EXPECT_TRUE(pic.nodes_present);
  // Pools come out by ascending size whatever the order of the folders, and a size found only
  // under a node gets a pool as well.
  ASSERT_EQ(pic.pools.size(), 3u);
  EXPECT_EQ(pic.pools[0].size_kb, 64);
  EXPECT_EQ(pic.pools[1].size_kb, 2048);
  EXPECT_EQ(pic.pools[2].size_kb, 1048576);
  EXPECT_FALSE(pic.pools[0].total.known()) << "no global folder for 64 kB";
  ASSERT_EQ(pic.pools[0].nodes.size(), 1u);
  EXPECT_EQ(pic.pools[0].nodes[0].node, 1);
  EXPECT_EQ(pic.pools[0].nodes[0].free.n, 51);
  EXPECT_EQ(pic.pools[1].free.n, 11);
  EXPECT_EQ(pic.pools[1].overcommit.n, 14);
  // Nodes 0, 1 and 3. Node 2 adds no entry because its hugepages folder cannot be listed; that
  // shows only as an error, and the nodes after it are still read.
  ASSERT_EQ(pic.pools[1].nodes.size(), 3u);
  EXPECT_EQ(pic.pools[1].nodes[0].node, 0);
  EXPECT_EQ(pic.pools[1].nodes[0].total.n, 40);
  EXPECT_EQ(pic.pools[1].nodes[1].node, 1);
  EXPECT_EQ(pic.pools[1].nodes[1].surplus.n, 32);
  EXPECT_EQ(pic.pools[1].nodes[2].node, 3);
  EXPECT_EQ(pic.pools[1].nodes[2].total.n, 60);
  // The file exists but holds "two", so the state is unreadable rather than absent, and its
  // neighbours in the same folder keep their numbers: reserved is 20 + 2.
  EXPECT_EQ(pic.pools[2].free.state, Value::State::unreadable);
  EXPECT_EQ(pic.pools[2].reserved.n, 22);
  // the global folders in listing order, then node by node, each node's listing before its
  // files
  EXPECT_EQ(error_lines(pic),
            (std::vector<std::string>{
                "sys/kernel/mm/hugepages/hugepages-1048576kB/free_hugepages: malformed",
                "sys/devices/system/node/node0/hugepages/hugepages-2048kB/surplus_hugepages: "
                "malformed",
                "sys/devices/system/node/node2/hugepages: Too many levels of symbolic links",
                "sys/devices/system/node/node3/hugepages/hugepages-2048kB/free_hugepages: "
                "malformed"}));
  // Two global pools of five files, then three files each for node0 2048 kB, node1 2048 kB, node1
  // 64 kB and node3 2048 kB: 22 steps. Malformed files count, since a later reading may find them
  // good.
  EXPECT_EQ(step_files(plan).size(), 5u + 5 + 3 + 3 + 3 + 3);
  // By name "hugepages-1048576kB" sorts before "hugepages-2048kB", so the largest pool is read
  // first although it is last in pic.pools.
  EXPECT_EQ(step_files(plan).front(), "sys/kernel/mm/hugepages/hugepages-1048576kB/nr_hugepages");
  // Steps are noted in reading order while the pools end up ordered by size. The bound pointers
  // must therefore lead to the fields at their final place, which this comparison would show if
  // they did not.
  expect_bound(root, plan);
}

// Absent folders are an ordinary state, not a failure: no pools, no steps and no errors.
TEST(HugetlbReader, NoFoldersNoPools) {
  qtest::TempDir dir;
  const std::string root = write_files(dir, {{"proc/meminfo", ""}});
  Picture pic;
  ReadPlan plan;
  Source src = planned_source(root, &pic, &plan);
  read_hugetlb(src, &pic);
  EXPECT_FALSE(pic.hugepages_present);
  EXPECT_FALSE(pic.nodes_present);
  EXPECT_TRUE(pic.pools.empty());
  EXPECT_TRUE(plan.steps.empty());
  EXPECT_TRUE(pic.errors.empty());
}

const char kT[] = "sys/kernel/mm/transparent_hugepage/";

// One tree for both the full and the metrics-only reading, so the differences between those tests
// come from the flag alone. The stats hold 101, 102, 103, 7 and 3, so a number credited to the
// wrong size or counter shows.
Files thp_files() {
  Files f;
  f[std::string(kT) + "enabled"] = "always [madvise] never\n";
  f[std::string(kT) + "defrag"] = "always defer defer+madvise [madvise] never\n";
  f[std::string(kT) + "shmem_enabled"] = "always within_size advise [never] deny force\n";
  f[std::string(kT) + "use_zero_page"] = "1\n";
  f[std::string(kT) + "hpage_pmd_size"] = "2097152\n";
  f[std::string(kT) + "khugepaged/pages_to_scan"] = "4096\n";
  f[std::string(kT) + "khugepaged/full_scans"] = "17\n";
  // listed as 1024kB, 128kB, 16kB: by name, not by size
  f[std::string(kT) + "hugepages-1024kB/enabled"] = "always inherit madvise [never]\n";
  f[std::string(kT) + "hugepages-1024kB/stats/anon_fault_alloc"] = "101\n";
  f[std::string(kT) + "hugepages-128kB/enabled"] = "always [inherit] madvise never\n";
  f[std::string(kT) + "hugepages-128kB/stats/anon_fault_alloc"] = "102\n";
  f[std::string(kT) + "hugepages-128kB/stats/nr_anon"] = "7\n";
  f[std::string(kT) + "hugepages-128kB/stats/nr_anon_partially_mapped"] = "3\n";
  f[std::string(kT) + "hugepages-16kB/stats/split"] = "103\n";  // no enabled file
  return f;
}

TEST(ThpReader, SettingsAndSizesBySize) {
  qtest::TempDir dir;
  const std::string root = write_files(dir, thp_files());
  Picture pic;
  ReadPlan plan;
  Source src = planned_source(root, &pic, &plan);
  read_thp(src, false, &pic);
  EXPECT_TRUE(pic.thp.present);
  EXPECT_EQ(pic.thp.enabled.text, "madvise");
  EXPECT_EQ(pic.thp.shmem_enabled.text, "never");
  EXPECT_EQ(pic.thp.use_zero_page.n, 1);
  EXPECT_EQ(pic.thp.hpage_pmd_size.n, 2097152);
  // The map has an entry for each known khugepaged file, though only two are written here. The
  // size is checked before the lookups below because operator[] would itself add a missing key.
  EXPECT_EQ(pic.thp.khugepaged.size(), std::size(kKhugepagedFiles));
  EXPECT_EQ(pic.thp.khugepaged["full_scans"].n, 17);
  EXPECT_TRUE(pic.thp.khugepaged["max_ptes_none"].absent());
  ASSERT_EQ(pic.thp_sizes.size(), 3u);
  EXPECT_EQ(pic.thp_sizes[0].size_kb, 16);
  EXPECT_TRUE(pic.thp_sizes[0].enabled.state == Value::State::absent);
  EXPECT_EQ(pic.thp_sizes[0].stats.at("split").n, 103);
  EXPECT_EQ(pic.thp_sizes[1].size_kb, 128);
  EXPECT_EQ(pic.thp_sizes[1].enabled.text, "inherit");
  // Unlike khugepaged, stats holds only the counters whose files were found: the three written for
  // 128 kB.
  EXPECT_EQ(pic.thp_sizes[1].stats.size(), 3u);
  EXPECT_EQ(pic.thp_sizes[2].size_kb, 1024);
  EXPECT_EQ(pic.thp_sizes[2].stats.at("anon_fault_alloc").n, 101);
  EXPECT_TRUE(pic.errors.empty());
  expect_bound(root, plan);
}

TEST(ThpReader, MetricsOnlyLeavesWhatTheMetricsDoNotShow) {
  qtest::TempDir dir;
  const std::string root = write_files(dir, thp_files());
  Picture pic;
  ReadPlan plan;
  Source src = planned_source(root, &pic, &plan);
  read_thp(src, true, &pic);
  // The file is there and holds 1; absent here means that it was not read, not that it is missing.
  EXPECT_TRUE(pic.thp.use_zero_page.absent());
  EXPECT_TRUE(pic.thp.khugepaged["full_scans"].absent());
  ASSERT_EQ(pic.thp_sizes.size(), 3u);
  // Of the two nr_anon counters only the first is kept. The other has no entry at all, so the test
  // counts keys instead of looking for an absent value.
  EXPECT_EQ(pic.thp_sizes[1].stats.count("nr_anon"), 1u);
  EXPECT_EQ(pic.thp_sizes[1].stats.count("nr_anon_partially_mapped"), 0u);
  // Skipped files must not be in the plan either, or a kept reading would go on reading them.
  for (const std::string& rel : step_files(plan))
    EXPECT_EQ(rel.find("khugepaged"), std::string::npos) << rel;
  expect_bound(root, plan);
}

TEST(ThpReader, NoFolderNothingRead) {
  qtest::TempDir dir;
  const std::string root = write_files(dir, {{"proc/meminfo", ""}});
  Picture pic;
  ReadPlan plan;
  Source src = planned_source(root, &pic, &plan);
  read_thp(src, false, &pic);
  EXPECT_FALSE(pic.thp.present);
  // Even without the folder each known key is present, so code that looks one up by name finds an
  // entry.
  EXPECT_EQ(pic.thp.khugepaged.size(), std::size(kKhugepagedFiles));
  EXPECT_TRUE(plan.steps.empty());
}

// The readers of a whole file: what they make of it, its error, and the one step bound to the
// reader itself.
struct WholeFileCase {
  const char* what;
  std::string rel, text;  // text "<missing>": no file
  // Plain function pointers: the lambdas given for check can be used only because they capture
  // nothing.
  void (*read)(Source&, Picture*);
  // Run twice, on the first picture and on the one the step's reader fills again, so it must hold
  // for both.
  void (*check)(const Picture& pic);
  std::vector<std::string> errors;
};

class WholeFiles : public testing::TestWithParam<WholeFileCase> {};

TEST_P(WholeFiles, MakeThePictureAndBindTheirStep) {
  const WholeFileCase& c = GetParam();
  qtest::TempDir dir;
  // Gives the tree a proc folder even when the case's own file is left out, so only that one file
  // is missing.
  Files f{{"proc/self/stat", ""}};
  if (c.text != "<missing>") f[c.rel] = c.text;
  const std::string root = write_files(dir, f);
  Picture pic;
  ReadPlan plan;
  Source src = planned_source(root, &pic, &plan);
  c.read(src, &pic);
  c.check(pic);
  EXPECT_EQ(error_lines(pic), c.errors) << c.what;
  // ASSERT, because steps[0] is used right after. A missing file has its step too, so a later
  // reading can pick it up if it appears.
  ASSERT_EQ(plan.steps.size(), 1u) << c.what;
  EXPECT_EQ(plan.steps[0].rel, c.rel);
  EXPECT_NE(plan.steps[0].take, nullptr) << c.what;
  // the step's reader, given the text again, makes the same picture
  Picture again = pic;
  // The copy keeps everything else from the first pass, so a reader that appended instead of
  // replacing would be caught: the mounts case would end with four mounts, not two. Errors are
  // cleared because the second pass notes its own.
  again.errors.clear();
  Source src2 = planned_source(root, &again, nullptr);
  // For a missing file the text passed is the literal "<missing>", so the reader has to go by the
  // state and not parse the text.
  plan.steps[0].take(src2, c.text == "<missing>" ? Value::State::absent : Value::State::known,
                     c.text, &again);
  c.check(again);
  EXPECT_EQ(error_lines(again), c.errors) << c.what;
}

void read_meminfo_after(Source& src, Picture* pic) { read_meminfo(src, pic); }
void read_mounts_after_meminfo(Source& src, Picture* pic) {
  // A mount without a pagesize option takes its size from this entry, so it must be set before the
  // mounts are read. The second pass calls the step's reader directly and finds the entry in the
  // copied picture.
  pic->meminfo["Hugepagesize"] = Value::known_as(2048);
  read_mounts(src, pic);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, WholeFiles,
    testing::Values(
        WholeFileCase{"meminfo",
                      "proc/meminfo",
                      "MemTotal:       24678068 kB\nMemFree: 1 kB\nHugePages_Total:      16\n"
                      "HugePages_Free:       12\nHugepagesize:       2048 kB\n",
                      read_meminfo_after,
                      [](const Picture& pic) {
                        EXPECT_TRUE(pic.meminfo_ok);
                        // One entry for each key in kMeminfoKeys, whether or not the text has it;
                        // Hugetlb is not in the text and is there as absent.
                        EXPECT_EQ(pic.meminfo.size(), std::size(kMeminfoKeys));
                        EXPECT_EQ(pic.meminfo.at("HugePages_Free").n, 12);
                        EXPECT_EQ(pic.meminfo.at("MemTotal").n, 24678068);
                        EXPECT_TRUE(pic.meminfo.at("Hugetlb").absent());
                      },
                      {}},
        WholeFileCase{"meminfo malformed",
                      "proc/meminfo",
                      "HugePages_Total: sixteen\nHugePages_Free: 12\n",
                      read_meminfo_after,
                      [](const Picture& pic) {
                        // A bad line spoils only its own key: the line after it is still read as
                        // 12, and the file is noted once as malformed.
                        EXPECT_EQ(pic.meminfo.at("HugePages_Total").state,
                                  Value::State::unreadable);
                        EXPECT_EQ(pic.meminfo.at("HugePages_Free").n, 12);
                      },
                      {"proc/meminfo: malformed"}},
        WholeFileCase{"meminfo missing",
                      "proc/meminfo",
                      "<missing>",
                      read_meminfo_after,
                      [](const Picture& pic) {
                        // A missing file clears meminfo_ok without noting an error, and the keys
                        // are still there to look up.
                        EXPECT_FALSE(pic.meminfo_ok);
                        EXPECT_TRUE(pic.meminfo.at("MemTotal").absent());
                      },
                      {}},
        WholeFileCase{"vmstat",
                      "proc/vmstat",
                      "nr_free_pages 5\nthp_fault_alloc 1000\ncompact_stall 11\n"
                      "compact_daemon_wake 3\nthp_split_page 2\n",
                      read_vmstat,
                      [](const Picture& pic) {
                        EXPECT_TRUE(pic.vmstat_ok);
                        // Two thp_ lines from the text plus three fixed compact keys. compact_fail
                        // is one of those and is entered as absent, while nr_free_pages and
                        // compact_daemon_wake are left out.
                        EXPECT_EQ(pic.vmstat.size(), 5u) << "thp_*, and every compact key";
                        EXPECT_EQ(pic.vmstat.at("thp_fault_alloc").n, 1000);
                        EXPECT_EQ(pic.vmstat.at("compact_stall").n, 11);
                        EXPECT_TRUE(pic.vmstat.at("compact_fail").absent());
                        EXPECT_EQ(pic.vmstat.count("compact_daemon_wake"), 0u);
                      },
                      {}},
        WholeFileCase{"vmstat malformed",
                      "proc/vmstat",
                      "thp_fault_alloc 1x\n",
                      read_vmstat,
                      [](const Picture& pic) {
                        // Digits followed by other characters are not taken as 1; the whole value
                        // must be a number.
                        EXPECT_EQ(pic.vmstat.at("thp_fault_alloc").state, Value::State::unreadable);
                      },
                      {"proc/vmstat: malformed"}},
        WholeFileCase{"mounts",
                      "proc/mounts",
                      "proc /proc proc rw 0 0\n"
                      "none /dev/huge\\0401G hugetlbfs rw,relatime,pagesize=1G 0 0\n"
                      "hugetlbfs /dev/hugepages hugetlbfs rw,relatime 0 0\n",
                      read_mounts_after_meminfo,
                      [](const Picture& pic) {
                        EXPECT_TRUE(pic.mounts_ok);
                        // Two of the three lines, since only hugetlbfs mounts are kept. A failed
                        // ASSERT leaves just this lambda, which is enough to protect the indexing
                        // below; the test itself goes on.
                        ASSERT_EQ(pic.mounts.size(), 2u);
                        // The mounts file writes a space as the octal escape \040. Exactly three
                        // digits belong to it, so "huge\0401G" reads as "huge", a space, "1G".
                        EXPECT_EQ(pic.mounts[0].path, "/dev/huge 1G");
                        // pagesize=1G in kB: 1024 * 1024 = 1048576.
                        EXPECT_EQ(pic.mounts[0].size_kb, 1048576);
                        EXPECT_EQ(pic.mounts[1].path, "/dev/hugepages");
                        EXPECT_EQ(pic.mounts[1].size_kb, 2048) << "the default size";
                      },
                      {}}));

// A one-shot reading of a whole tree binds nothing; a planned one binds every file it reads.
TEST(Readers, EveryFileOfAWholeReadingIsBound) {
  qtest::TempDir dir;
  const std::string root = copy_tree(dir, "x86_64-6.18-pool-in-use");
  // Picture and plan are new in each round, because the steps of a plan point into the picture it
  // was made with.
  for (bool metrics_only : {false, true}) {
    ReadOptions opts;
    opts.root = root;
    opts.top = 0;
    opts.metrics_only = metrics_only;
    Picture pic;
    ReadPlan plan;
    read_picture_into(opts, nullptr, &plan, &pic);
    // Loose lower bounds, there so that the checks below cannot pass on a plan that is empty or
    // nearly so.
    EXPECT_GT(plan.steps.size(), 100u);
    EXPECT_GT(plan.folders.size(), 10u);
    for (const ReadPlan::Step& st : plan.steps) EXPECT_TRUE(st.bound()) << st.rel;
    expect_bound(root, plan);
  }
}

}  // namespace
