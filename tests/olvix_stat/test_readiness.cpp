// Allocation readiness on trees: the kernel's fragmentation and unusable indexes on hand-made
// free lists, the three allocator files' parsers on this machine's captures and on malformed
// lines, and a derived two-node kernel of largest order 11 read whole (the plan binds every
// file it reads, a kept reading gives what a fresh one does) into its Readiness section.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "olvix_stat/export/kept_reading.h"
#include "olvix_stat/export/metrics.h"
#include "olvix_stat/read/buddyinfo.h"
#include "olvix_stat/read/pagetypeinfo.h"
#include "olvix_stat/read/picture.h"
#include "olvix_stat/read/reservations.h"
#include "olvix_stat/read/zoneinfo.h"
#include "olvix_stat/report/findings.h"
#include "olvix_stat/report/readiness.h"
#include "olvix_stat/report/readiness_report.h"
#include "olvix_stat/report/text_report.h"
#include "tests/olvix_stat/run_stat.h"
#include "tests/support/tempdir.h"

namespace {

// QUELT_TEST_DATA_DIR has to come from the build as something std::string can be built from; the
// capture names are appended after the trailing slash.
const std::string kData = std::string(QUELT_TEST_DATA_DIR) + "/olvix-stat/readiness/";

// Checks the three order arithmetic functions against values worked out by hand. The indexes are
// integers in thousandths, so every division truncates and the expected figures are exact, not
// rounded.
TEST(ReadinessIndex, TheKernelsDefinitions) {
  struct Case {
    // Entry i counts free blocks of 2^i pages, so {4, 2, 1} is 4 + 4 + 4 = 12 pages. The order
    // asked for may lie past the last entry, as order 3 does for a list of three.
    std::vector<int64_t> free;
    int order;
    // A fragmentation index of -1000 means some block is already large enough. The unusable index
    // is the share of free pages in blocks below the order: for {4, 2, 1} at order 1, 4 of 12
    // pages gives 333. Larger blocks are split when counting, so one order-11 block is 4 blocks of
    // order 9.
    int64_t frag, unusable, blocks;
  };
  // {4, 2, 1}: 12 free pages in 7 blocks.
  const Case cases[] = {
      {{4, 2, 1}, 0, -1000, 0, 12},
      {{4, 2, 1}, 1, -1000, 333, 4},
      {{4, 2, 1}, 2, -1000, 666, 1},
      {{4, 2, 1}, 3, 643, 1000, 0},  // 1000 - (1000 + 12000/8) / 7
      {{0, 0, 0}, 1, 0, 0, 0},       // no free memory at all
      {{8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 9, 874, 1000, 0},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 9, -1000, 0, 4},
  };
  // The list of eight single pages at order 9 works out as 8000 / 512 = 15, (1000 + 15) / 8 = 126
  // and 1000 - 126 = 874. The tree tests further down meet the same 874 on node1's Normal zone.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << " of " << c.free.size());
    EXPECT_EQ(fragmentation_index(c.free, c.order), c.frag);
    EXPECT_EQ(unusable_index(c.free, c.order), c.unusable);
    EXPECT_EQ(blocks_of_order(c.free, c.order), c.blocks);
  }
  // index_text only places the decimal point and keeps three digits, so the sign and trailing
  // zeros survive.
  EXPECT_EQ(index_text(-1000), "-1.000");
  EXPECT_EQ(index_text(874), "0.874");
  EXPECT_EQ(index_text(1000), "1.000");
}

// Runs the three parsers over one ZoneFiles in turn. Buddyinfo goes first and sets the zones and
// their positions; the other two add figures to zones that are already there, which is why
// zones[2] stays Normal throughout.
TEST(ReadinessParse, ThisMachinesCaptures) {
  ZoneFiles zf;
  ASSERT_TRUE(parse_buddyinfo_text(read_text(kData + "x86_64-7.3.buddyinfo"), &zf.zones));
  // An assertion that stops the test, because the lines below index into the vector.
  ASSERT_EQ(zf.zones.size(), 3u);
  EXPECT_EQ(zf.zones[0].name, "DMA");
  EXPECT_EQ(zf.zones[2].name, "Normal");
  // Eleven counts, orders 0 to 10. They add up to 3470885 pages, near but not equal to the 3471176
  // free pages zoneinfo reports, so the two files of one capture can't be checked against each
  // other exactly.
  EXPECT_EQ(zf.zones[2].free_blocks, (std::vector<int64_t>{17329, 7070, 32392, 33539, 24456, 16546,
                                                           8745, 4056, 1104, 645, 419}));
  ASSERT_TRUE(parse_zoneinfo_text(read_text(kData + "x86_64-7.3.zoneinfo"), &zf));
  // Taken only after zoneinfo is parsed: that parser may append zones, and a vector that grows
  // would leave an earlier reference dangling. For the same reason n is not used after the next
  // parse.
  const Zone& n = zf.zones[2];
  EXPECT_EQ(n.free_pages.n, 3471176);
  EXPECT_EQ(n.min.n, 14770);
  EXPECT_EQ(n.low.n, 20163);
  EXPECT_EQ(n.high.n, 25556);  // not a per-cpu "high:" further down
  EXPECT_EQ(n.managed.n, 5393474);
  EXPECT_GE(zf.zones.size(), 3u);  // zoneinfo's empty zones (Movable, Device) join after
  ASSERT_TRUE(parse_pagetypeinfo_text(read_text(kData + "x86_64-7.3.pagetypeinfo"), &zf));
  EXPECT_EQ(zf.pageblock_order.n, 9);
  EXPECT_EQ(zf.zones[2].pageblocks.at("Movable"), 10390);
  EXPECT_EQ(zf.zones[2].pageblocks.at("Unmovable"), 198);
  // One movable count for each order, the same eleven as in buddyinfo; the readiness figures set
  // the two lists against each other order by order or as sums.
  ASSERT_EQ(zf.zones[2].movable_free.size(), 11u);
}

// The parsers differ in what a bad line costs. Buddyinfo gives up everything, since a partial free
// list would look like a real one, while zoneinfo and pagetypeinfo return false but mark just the
// bad value as unreadable.
TEST(ReadinessParse, MalformedLinesAreRefusedWhole) {
  // The second and third inputs begin with a line that is good on its own, so they also show that
  // zones already parsed are not handed back once a later line fails. The third repeats a node and
  // zone pair.
  const char* bad_buddy[] = {
      "Node 0, zone Normal 1 2 x\n",
      "Node 0, zone DMA 1 2 3\nNode 0, zone Normal 1 2\n",  // orders differ
      "Node 0, zone Normal 1 2 3\nNode 0, zone Normal 1 2 3\n",
      "Node x, zone Normal 1 2 3\n",
      "Node 0, zone Normal\n",
      "Node 0, zone Normal -1 2 3\n",
      "Node 0, zone Nor\x1b[2Jmal 1 2 3\n",  // a control byte in the name
      "Node 0, zone Norm\xc3\xa9 1 2 3\n",
  };
  for (const char* t : bad_buddy) {
    std::vector<Zone> z;
    EXPECT_FALSE(parse_buddyinfo_text(t, &z)) << t;
    EXPECT_TRUE(z.empty()) << t;
  }
  ZoneFiles zf;
  // The bad free count does not stop the parse: the zone is still created and the low watermark on
  // the next line is still read, while the false return tells the caller that something was
  // malformed.
  EXPECT_FALSE(
      parse_zoneinfo_text("Node 0, zone   Normal\n  pages free     x\n        low 5\n", &zf));
  ASSERT_EQ(zf.zones.size(), 1u);
  EXPECT_EQ(zf.zones[0].free_pages.state, Value::State::unreadable);
  EXPECT_EQ(zf.zones[0].low.n, 5);
  EXPECT_FALSE(parse_pagetypeinfo_text("Page block order: x\n", &zf));
  EXPECT_EQ(zf.pageblock_order.state, Value::State::unreadable);
  // The heading names two block types but the row carries one count, so the counts could not be
  // matched to their types.
  EXPECT_FALSE(parse_pagetypeinfo_text(
      "Number of blocks type     Unmovable      Movable\nNode 0, zone Normal 1\n", &zf));
}

// Covers the two steps of finding reservations: a cheap look at maps that says whether a process
// may hold hugetlb mappings, then the parse of smaps that gives their sizes, touched pages and
// flags.
TEST(ReservationParse, MapsAndSmapsOfHugetlbMappings) {
  // Each mount is its path and its page size in kB.
  const std::vector<HugetlbMount> mounts{{"/dev/hugepages", 2048}};
  const char kLib[] = "7f00-7f10 r-xp 00000000 08:01 1234 /usr/lib/libc.so.6\n";
  EXPECT_FALSE(maps_may_hold_hugetlb(kLib, mounts));
  // The mount path is a plain string prefix of this file's path, so the comparison has to end at a
  // path separator; otherwise /dev/hugepagesX would count as being inside /dev/hugepages.
  EXPECT_FALSE(maps_may_hold_hugetlb("7f00-7f10 rw-s 00000000 00:0f 77 /dev/hugepagesX/f\n",
                                     mounts));  // not under it
  // The SYSV and memfd names are also used for shared memory of ordinary pages, so maps can only
  // say that these may be hugetlb. Each line follows an ordinary library mapping, which must not
  // end the search early.
  for (const char* line : {"7e00-7f00 rw-p 00000000 00:0f 2048 /anon_hugepage (deleted)\n",
                           "7e00-7f00 rw-s 00000000 00:0f 3 /SYSV00000000 (deleted)\n",
                           "7e00-7f00 rw-s 00000000 00:2a 88 /dev/hugepages/db\n",
                           "7e00-7f00 rw-s 00000000 00:0f 9 /memfd:pool (deleted)\n"})
    EXPECT_TRUE(maps_may_hold_hugetlb(std::string(kLib) + line, mounts)) << line;

  // Four mappings: a private one partly touched, a private one flagged nr, a shared file with an
  // offset, and one of 4 kB pages without the ht flag. The last must not appear in the result, so
  // three are expected.
  const std::string smaps =
      "7e00000000-7e06000000 rw-p 00000000 00:0f 2048 /anon_hugepage (deleted)\n"
      "Size:              98304 kB\nKernelPageSize:     2048 kB\nPrivate_Hugetlb:   40960 kB\n"
      "Shared_Hugetlb:        0 kB\nVmFlags: rd wr mr mw me de ht\n"
      "7f00000000-7f02000000 rw-p 00000000 00:0f 2049 /anon_hugepage (deleted)\n"
      "Size:              32768 kB\nKernelPageSize:     2048 kB\nPrivate_Hugetlb:       0 kB\n"
      "VmFlags: rd wr mr mw me nr ht\n"
      "7f10000000-7f10100000 rw-s 00a00000 00:2a 88 /dev/hugepages/db\n"
      "Size:              20480 kB\nKernelPageSize:     2048 kB\nShared_Hugetlb:     8192 kB\n"
      "VmFlags: rd wr sh mr mw me ms ht\n"
      "7f20000000-7f20001000 rw-p 00000000 00:00 0\n"
      "Size:                  4 kB\nKernelPageSize:        4 kB\nVmFlags: rd wr mr mw me ac\n";
  // The second argument lists the huge page sizes in kB. The 4 kB mapping matches neither of them.
  std::vector<HugetlbMapping> m = parse_smaps_hugetlb(smaps, {2048, 1048576});
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].size_kb, 98304);
  // Touched memory comes from Private_Hugetlb here and from Shared_Hugetlb for m[2]. What a
  // mapping still reserves is its size less this: 98304 - 40960 = 57344 kB, or 28 pages of 2048
  // kB.
  EXPECT_EQ(m[0].touched_kb, 40960);
  EXPECT_TRUE(m[0].reserves);
  EXPECT_FALSE(m[0].shared);
  EXPECT_FALSE(m[1].reserves);  // nr: MAP_NORESERVE
  EXPECT_TRUE(m[2].shared);
  EXPECT_EQ(m[2].range, "7f10000000-7f10100000");
  // The offset column is hexadecimal: 00a00000 is 10 MiB, the start of the sixth 2 MiB page of the
  // file. Offset, device and inode together say which pages of which file are mapped.
  EXPECT_EQ(m[2].offset, 0xa00000);
  EXPECT_EQ(m[2].device, "00:2a");
  EXPECT_EQ(m[2].inode, 88);
  EXPECT_EQ(m[2].touched_kb, 8192);
}

// Repeated scans take a process's reservations again while the pools' counts stand still (its
// files are not read: here they are gone), read a new process at once, and read every process
// again once a count moves or the refresh interval has passed.
TEST(ReservationScan, RepeatedScansReadAgainWhenThePoolsMove) {
  qtest::TempDir dir;
  // Writes a process that still reserves pages - touched huge pages. There is no status file, so
  // no parentage is known, and the two pids' mappings are both counted although address, device
  // and inode are the same.
  auto holder = [&](int pid, int64_t pages, int64_t touched) {
    std::string d = "proc/" + std::to_string(pid) + "/";
    ASSERT_TRUE(qtest::write_file(
        dir.file(d + "maps"), "7e00000000-7e06000000 rw-p 00000000 00:0f 2048 /anon_hugepage\n"));
    ASSERT_TRUE(qtest::write_file(
        dir.file(d + "smaps"),
        "7e00000000-7e06000000 rw-p 00000000 00:0f 2048 /anon_hugepage\nSize: " +
            std::to_string(pages * 2048) + " kB\nKernelPageSize: 2048 kB\nPrivate_Hugetlb: " +
            std::to_string(touched * 2048) + " kB\nVmFlags: rd wr mr mw me de ht\n"));
  };
  // Shared by all the scans below, so each result depends on the ones before it; the scans can't
  // be reordered or dropped without working the numbers out again.
  ReservationMemo memo;
  memo.refresh_ns = 60;
  // Every call builds a new Picture, so anything carried from one scan to the next travels through
  // memo. Moving free or rsvd is how a caller makes the pool's counts change.
  auto scan = [&](int64_t now, int64_t free, int64_t rsvd, std::vector<int> pids) {
    Picture pic;
    pic.mounts_ok = true;
    Pool p;
    p.size_kb = 2048;
    p.total = Value::known_as(100);
    p.free = Value::known_as(free);
    p.reserved = Value::known_as(rsvd);
    pic.pools.push_back(p);
    Source src = source_at(dir.path());
    // The clock is set by hand, which makes the age of a kept entry exact and independent of how
    // fast the test runs.
    memo.now_ns = now;
    std::map<int, std::map<int64_t, int64_t>> reserved;
    scan_reservations(src, pids, &pic, &reserved, &memo);
    std::map<int, int64_t> pages;
    // The scan reports kB by page size within each pid. at() throws if a pid is listed without the
    // 2048 kB size, so an empty entry would fail the test instead of reading as zero.
    for (const auto& [pid, by_size] : reserved) pages[pid] = by_size.at(2048) / 2048;
    // Slot 0 can't collide with a scanned process, as the pids given are all positive; it holds
    // the reserved pages left over once the processes' shares are taken off.
    pages[0] = pic.unexplained_reserved_pages[2048];
    return pages;
  };
  using Pages = std::map<int, int64_t>;
  holder(4242, 48, 20);
  // 48 pages less 20 touched is 28, exactly the pool's reserved count, so nothing is left
  // unexplained.
  EXPECT_EQ(scan(1, 80, 28, {4242}), (Pages{{4242, 28}, {0, 0}}));
  // With the files deleted, the next scan can give 28 again only from memo.
  std::filesystem::remove_all(dir.file("proc/4242"));
  EXPECT_EQ(scan(2, 80, 28, {4242}), (Pages{{4242, 28}, {0, 0}}));
  holder(5000, 4, 0);
  // Reserved went from 28 to 32, so 4242 is looked at again; its files are gone and its 28 pages
  // move to the unexplained slot, 32 - 4.
  EXPECT_EQ(scan(3, 80, 32, {4242, 5000}), (Pages{{5000, 4}, {0, 28}}));  // the count moved
  holder(4242, 48, 10);
  // Both counts moved, so both processes are read: 48 - 10 = 38 for 4242 and 4 for 5000, together
  // the 42 reserved.
  EXPECT_EQ(scan(4, 70, 42, {4242, 5000}), (Pages{{4242, 38}, {5000, 4}, {0, 0}}));
  // The pool's counts stay as they were, so this change on disk goes unseen at time 5 and 5000 is
  // still given 4 pages.
  holder(5000, 4, 2);
  EXPECT_EQ(scan(5, 70, 42, {4242, 5000}), (Pages{{4242, 38}, {5000, 4}, {0, 0}}));
  // Both entries were read at time 4, and 64 - 4 is exactly refresh_ns, so an age equal to the
  // interval already counts as passed. 5000 now shows 4 - 2 = 2, leaving 42 - 40 = 2 unexplained.
  EXPECT_EQ(scan(64, 70, 42, {4242, 5000}), (Pages{{4242, 38}, {5000, 2}, {0, 2}}));  // 5000's aged
  // 4242 still has its files but is not in the pid list, so its 38 pages are no longer credited to
  // it: 42 - 2 = 40.
  EXPECT_EQ(scan(65, 70, 42, {5000}), (Pages{{5000, 2}, {0, 40}}));  // 4242 has gone
  // An entry whose pid is missing from the list is dropped, so the memo does not grow as processes
  // come and go.
  EXPECT_EQ(memo.kept.size(), 1u);
}

// A tree of processes with hugetlb mappings, scanned with the likely holders given first.
class ReservationTree : public ::testing::Test {
 protected:
  // One mapping, from which both the maps and the smaps text are built.
  struct Map {
    const char* head;  // the maps line: range, perms, offset, dev, inode, path
    int64_t pages, touched;
  };
  // Writes maps, smaps and status for one process. The ASSERT macros need a void function and on
  // failure leave only this helper, not the test that called it. PPid in status is what lets a
  // scan find a parent the caller did not name.
  void process(int pid, int ppid, const std::vector<Map>& maps) {
    std::string d = "proc/" + std::to_string(pid) + "/", m, sm;
    for (const Map& x : maps) {
      m += std::string(x.head) + "\n";
      sm += std::string(x.head) + "\nSize: " + std::to_string(x.pages * 2048) +
            " kB\nKernelPageSize: 2048 kB\n" +
            (strstr(x.head, " rw-s ") ? "Shared_Hugetlb: " : "Private_Hugetlb: ") +
            std::to_string(x.touched * 2048) + " kB\nVmFlags: rd wr mr mw me ht\n";
    }
    ASSERT_TRUE(qtest::write_file(dir_.file(d + "maps"), m));
    ASSERT_TRUE(qtest::write_file(dir_.file(d + "smaps"), sm));
    ASSERT_TRUE(qtest::write_file(
        dir_.file(d + "status"),
        "Name:\tdb\nPid:\t" + std::to_string(pid) + "\nPPid:\t" + std::to_string(ppid) + "\n"));
  }
  // Reserved pages by pid, and 0: those no process explains.
  std::map<int, int64_t> scan(int64_t rsvd, const std::vector<int>& pids,
                              const std::vector<std::pair<int, int>>& likely) {
    Picture pic;
    pic.mounts_ok = true;
    // Needed by the shared file case: /dev/hugepages/db is recognised by lying under this mount.
    pic.mounts = {{"/dev/hugepages", 2048}};
    Pool p;
    p.size_kb = 2048;
    p.total = Value::known_as(100);
    p.free = Value::known_as(50);
    p.reserved = Value::known_as(rsvd);
    pic.pools.push_back(p);
    Source src = source_at(dir_.path());
    std::map<int, std::map<int64_t, int64_t>> reserved;
    // The null memo makes every scan read the files afresh, so the calls in a test don't influence
    // each other.
    scan_reservations(src, pids, &pic, &reserved, nullptr, likely);
    std::map<int, int64_t> pages;
    for (const auto& [pid, by_size] : reserved) pages[pid] = by_size.at(2048) / 2048;
    pages[0] = pic.unexplained_reserved_pages[2048];
    return pages;
  }
  qtest::TempDir dir_;
};

// A fork's copy of a private mapping (same addresses, same file, in the child of its mapper)
// reserves nothing; the likely holders and their parents are read first, and the others only
// when those leave some reserved page unexplained or hold a shared mapping.
TEST_F(ReservationTree, ForkedCopiesAndTheLikelyHoldersFirst) {
  // The range is 0x1400000 bytes, 20 MiB, which is the 10 pages given to each process below. The
  // copies have to repeat this line exactly, since address and file are what identify a fork's
  // copy.
  const char kAnon[] = "7e00000000-7e01400000 rw-p 00000000 00:0f 7 /anon_hugepage (deleted)";
  process(100, 1, {{kAnon, 10, 4}});
  process(101, 100, {{kAnon, 10, 4}});  // forked after 4 pages were touched
  // Nothing is touched here, so counted by itself this process would claim all 10 pages. Its
  // parent is 101, itself a copy, so the check has to hold along a chain of forks.
  process(102, 101, {{kAnon, 10, 0}});  // and again
  process(300, 1, {{"7f00000000-7f00400000 rw-p 00000000 00:0f 9 /anon_hugepage (deleted)", 2, 0}});
  // An ordinary program file outside the mount; pid 400 is expected in none of the results.
  process(400, 1, {{"7f00000000-7f00001000 r-xp 00000000 08:01 5 /usr/bin/db", 1, 0}});
  using Pages = std::map<int, int64_t>;
  const std::vector<int> all{100, 101, 102, 300, 400};
  // With no likely holders every process is read: 10 - 4 = 6 for pid 100 and 2 for pid 300 make up
  // the 8 reserved. The copies are absent from the map, not listed with zero.
  EXPECT_EQ(scan(8, all, {}), (Pages{{100, 6}, {300, 2}, {0, 0}}));
  // The second number of each pair is the parent, or 0 when the caller does not know it. For 102
  // the scan then takes 101 from its status file.
  EXPECT_EQ(scan(8, all, {{101, 100}, {102, 0}, {300, 1}}),
            (Pages{{100, 6}, {300, 2}, {0, 0}}));  // parents read, from status or known
  // 100's six are every reserved page: 300 is never read (here it would claim two more).
  EXPECT_EQ(scan(6, all, {{101, 0}}), (Pages{{100, 6}, {0, 0}}));
  EXPECT_EQ(scan(9, all, {{101, 0}}), (Pages{{100, 6}, {300, 2}, {0, 1}}));  // one left: all read

  // A shared file: its other mappers must be found, so every process is read. Its pages one
  // mapper touched are no longer reserved, whoever else maps them untouched.
  const char kFile[] = "7d00000000-7d01400000 rw-s 00000000 00:2a 88 /dev/hugepages/db";
  // The same file and offset at another address, so mappers of a shared file have to be matched by
  // file and not by address as forked copies are.
  const char kFileThere[] = "7c00000000-7c01400000 rw-s 00000000 00:2a 88 /dev/hugepages/db";
  process(500, 1, {{kFile, 10, 0}});
  process(501, 1, {{kFileThere, 10, 3}});
  // 501 touched 3 of the file's 10 pages, so both mappers show 7. The file counts once against the
  // pool, 6 + 2 + 7 = 15, although the figures by pid add up to 22; adding shared mappings twice
  // would overstate what is explained.
  EXPECT_EQ(scan(15, {100, 300, 500, 501}, {{500, 1}}),
            (Pages{{100, 6}, {300, 2}, {500, 7}, {501, 7}, {0, 0}}));
}

// Two nodes, DMA, DMA32, Normal and Movable zones, largest order 11; pools of 2 MiB and 1 GiB.
const char kBuddy[] =
    "Node 0, zone      DMA      1      0      0      0      0      0      0      0      0      0 "
    "     0      1 \n"
    "Node 0, zone    DMA32      0      0      0      0      0      0      0      0      0      2 "
    "     1      0 \n"
    "Node 0, zone   Normal    100     50      0      0      0      0      0      0      0      1 "
    "     0      0 \n"
    "Node 1, zone   Normal      8      0      0      0      0      0      0      0      0      0 "
    "     0      0 \n"
    "Node 1, zone  Movable      0      0      0      0      0      0      0      0      0      3 "
    "     0      0 \n";

// One zone in the layout of zoneinfo. The free count is given twice and the pagesets part has its
// own "high:" line, so the parser has to tell the zone's watermarks from the values of each cpu.
// Callers pass a free count that agrees with kBuddy.
std::string zone_block(int node, const char* name, int free, int low) {
  return "Node " + std::to_string(node) + ", zone " + name + "\n  pages free     " +
         std::to_string(free) + "\n        boost    0\n        min      " +
         std::to_string(low / 2) + "\n        low      " + std::to_string(low) +
         "\n        high     " + std::to_string(low + 1) +
         "\n        managed  100000\n      nr_free_pages " + std::to_string(free) +
         "\n  pagesets\n    cpu: 0\n              count:    0\n              high:     7\n";
}

// Only the Movable row takes the caller's counts; the others are twelve zeros, orders 0 to 11.
// Free pages that buddyinfo shows but the Movable row lacks therefore count as lying outside the
// movable lists.
std::string pagetype_lines(int node, const char* zone, const std::string& movable) {
  std::string out;
  for (const char* t : {"Unmovable", "Movable", "Reclaimable"})
    out += "Node    " + std::to_string(node) + ", zone " + zone + ", type " + t + " " +
           (std::string(t) == "Movable" ? movable : "0 0 0 0 0 0 0 0 0 0 0 0") + " \n";
  return out;
}

// Fills dir with the whole derived tree and returns its root, which is usable only while dir
// lives. It uses EXPECT because the ASSERT macros can't be used in a function that returns a
// value.
std::string write_tree(const qtest::TempDir& dir) {
  // The files must agree with each other: zoneinfo's free counts are the sums of kBuddy, such as
  // 100 + 2 * 50 + 512 = 712 for node0 Normal and 2 * 512 + 1024 = 2048 for DMA32. The ">100000"
  // is a capped count, which the parser must accept as a number.
  std::map<std::string, std::string> f{
      {"proc/buddyinfo", kBuddy},
      {"proc/zoneinfo", zone_block(0, "DMA", 2049, 2049) + zone_block(0, "DMA32", 2048, 1000) +
                            zone_block(0, "Normal", 712, 100) + zone_block(1, "Normal", 8, 4) +
                            zone_block(1, "Movable", 1536, 0)},
      {"proc/pagetypeinfo",
       "Page block order: 9\nPages per block:  512\n\nFree pages count per migrate type at "
       "order       0      1      2      3      4      5      6      7      8      9     10     "
       "11 \n" +
           pagetype_lines(0, "DMA", "0 0 0 0 0 0 0 0 0 0 0 0") +
           pagetype_lines(0, "DMA32", "0 0 0 0 0 0 0 0 0 2 1 0") +
           pagetype_lines(0, "Normal", ">100000 0 0 0 0 0 0 0 0 1 0 0") +
           pagetype_lines(1, "Normal", "0 0 0 0 0 0 0 0 0 0 0 0") +
           pagetype_lines(1, "Movable", "0 0 0 0 0 0 0 0 0 3 0 0") +
           "\nNumber of blocks type     Unmovable      Movable  Reclaimable \n"
           "Node 0, zone      DMA            4            0            0 \n"
           "Node 0, zone    DMA32            0            4            0 \n"
           "Node 0, zone   Normal            2           10            0 \n"
           "Node 1, zone   Normal            1            0            0 \n"
           "Node 1, zone  Movable            0            3            0 \n"},
      {"proc/meminfo", "MemTotal:       16000000 kB\nHugePages_Total:       0\n"},
      {"proc/sys/vm/compaction_proactiveness", "0\n"},
      {"proc/sys/vm/extfrag_threshold", "500\n"},
      {"proc/sys/vm/watermark_scale_factor", "10\n"},
      {"proc/sys/vm/watermark_boost_factor", "15000\n"},
      {"proc/sys/vm/min_free_kbytes", "67584\n"},
      {"sys/kernel/mm/hugepages/hugepages-2048kB/nr_hugepages", "0\n"},
      {"sys/kernel/mm/hugepages/hugepages-2048kB/nr_overcommit_hugepages", "8\n"},
      {"sys/kernel/mm/hugepages/hugepages-2048kB/surplus_hugepages", "0\n"},
      {"sys/kernel/mm/hugepages/hugepages-2048kB/free_hugepages", "0\n"},
      {"sys/kernel/mm/hugepages/hugepages-2048kB/resv_hugepages", "0\n"},
      {"sys/kernel/mm/hugepages/hugepages-1048576kB/nr_hugepages", "0\n"},
      {"sys/kernel/mm/transparent_hugepage/enabled", "always [madvise] never\n"},
      {"sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "2097152\n"},
  };
  for (const auto& [rel, bytes] : f) EXPECT_TRUE(qtest::write_file(dir.file(rel), bytes)) << rel;
  return dir.path();
}

ReadOptions tree_options(const std::string& root) {
  ReadOptions o;
  o.root = root;
  o.top = 0;
  return o;
}

// Follows the tree from the files through read_picture and compute_readiness to the findings. With
// twelve orders the buddy allocator reaches 8 MiB, so 2 MiB pages are answered from the free lists
// and 1 GiB pages are not.
TEST(ReadinessTree, TwoNodesLargestOrderEleven) {
  qtest::TempDir dir;
  Picture pic = read_picture(tree_options(write_tree(dir)));
  EXPECT_TRUE(pic.errors.empty());
  Readiness r = compute_readiness(pic, 4);
  ASSERT_TRUE(r.present);
  EXPECT_EQ(r.max_order, 11);
  ASSERT_EQ(r.sizes.size(), 2u);
  const SizeReadiness& m2 = r.sizes[0];
  EXPECT_EQ(m2.size_kb, 2048);
  // 2048 kB is 512 pages of 4 kB, and 512 is 2^9.
  EXPECT_EQ(m2.order, 9);
  EXPECT_EQ(size_kinds(m2), "hugetlb+THP");
  ASSERT_EQ(m2.nodes.size(), 2u);
  // node0: DMA's order-11 block holds 4, DMA32 2 + 2, Normal 1; above low: 0 + 2 + 1
  EXPECT_EQ(m2.nodes[0].free_blocks.n, 9);
  // Each zone may give only what it has above its low watermark. DMA has 2049 - 2049 = 0 pages to
  // spare despite its 4 blocks, DMA32 has 1048, which is 2 blocks, and Normal has 612, which is 1.
  EXPECT_EQ(m2.nodes[0].above_low.n, 3);
  // free pages outside movable free lists plus movable pageblocks: DMA 2049, DMA32 2048,
  // Normal 712 - 100000 capped (none left) + 10 blocks of 512
  EXPECT_EQ(m2.nodes[0].compaction_bound.n, (2049 + 2048 + 5120) >> 9);
  EXPECT_EQ(m2.nodes[1].free_blocks.n, 3);
  EXPECT_EQ(m2.nodes[1].above_low.n, 3);
  // 1544 pages make 3 blocks; the 8 loose pages of the Normal zone are too few for another.
  EXPECT_EQ(m2.nodes[1].compaction_bound.n, (8 + 1536) >> 9);
  ASSERT_EQ(m2.nodes[1].zones.size(), 2u);
  EXPECT_EQ(m2.nodes[1].zones[0].fragmentation_index, 874);
  EXPECT_EQ(m2.nodes[1].zones[0].unusable_index, 1000);
  EXPECT_EQ(m2.nodes[1].zones[1].fragmentation_index, -1000);
  const SizeReadiness& g1 = r.sizes[1];
  // 1 GiB is 2^18 pages, far above order 11, so no free list can describe it. Its free count is
  // absent, not zero, and the bound falls back to free memory: node0's 4809 free pages are less
  // than one page of 262144.
  EXPECT_TRUE(g1.beyond_buddy);
  EXPECT_TRUE(g1.nodes[0].free_blocks.absent());
  EXPECT_EQ(g1.nodes[0].compaction_bound.n, 0);

  std::vector<Finding> f;
  readiness_findings(pic, &f);
  std::vector<std::string> texts;
  for (const Finding& x : f) texts.push_back(x.id + ": " + x.text);
  // The pool findings use the figure above the low watermark, 3 on node0, not the 9 free blocks.
  // Node1 Normal is the one zone with no free 2 MiB block, hence the third finding. Comparing
  // vectors fixes the order and rules out any extra finding.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "pool_cannot_grow: 2048kB: node0 has 3 free 2 MiB blocks; growing the pool "
                       "beyond 3 pages there needs compaction",
                       "pool_cannot_grow: 2048kB: node1 has 3 free 2 MiB blocks; growing the pool "
                       "beyond 3 pages there needs compaction",
                       "proactive_compaction_off: node1 Normal: compaction_proactiveness 0 with "
                       "fragmentation index 0.874 at 2 MiB",
                   }));
}

// The first kept reading makes the plan and the second goes through it. The files changed in
// between show that the plan keeps where to read, not what was read.
TEST(ReadinessTree, EveryFileBoundAndKeptReadingAsFresh) {
  qtest::TempDir dir;
  const std::string root = write_tree(dir);
  ReadOptions o = tree_options(root);
  KeptReading k;
  read_picture_kept(o, &k);
  // A file read without a step in the plan would go stale in later readings without notice.
  EXPECT_TRUE(k.unbound.empty());
  // pagetypeinfo is read on its own schedule, beside the plan, as the process scan
  bool saw = false;
  for (const ReadPlan::Step& st : k.plan.steps) saw |= st.rel == "proc/pagetypeinfo";
  EXPECT_FALSE(saw);
  ASSERT_TRUE(k.planned);
  // the kernel's lists change between scrapes; the kept reading follows them
  ASSERT_TRUE(qtest::write_file(dir.file("proc/buddyinfo"),
                                "Node 0, zone   Normal 5 0 0 0 0 0 0 0 0 0 0 2\n"));
  ASSERT_TRUE(qtest::write_file(dir.file("proc/sys/vm/compaction_proactiveness"), "20\n"));
  const Picture& kept = read_picture_kept(o, &k);
  // Shows that the second call reread through the plan; without this, a full reading would pass
  // the comparison below just as well.
  EXPECT_EQ(k.rereadings, 1);
  Picture fresh = read_picture(o);
  // The section's JSON is compared as text, so any difference in a figure or in the order shows.
  EXPECT_EQ(readiness_json(kept).dump(), readiness_json(fresh).dump());
  // Guards the comparison above, which would also hold if both pictures were stale: 20 and the two
  // order-11 blocks exist only in the rewritten files.
  EXPECT_EQ(fresh.zones.compaction_proactiveness.n, 20);
  ASSERT_FALSE(fresh.zones.zones.empty());
  EXPECT_EQ(fresh.zones.zones[0].free_blocks.back(), 2);
}

TEST(ReadinessTree, WhatTheSectionSaysWhenFilesAreMissingOrBroken) {
  // A row spoils one file of an otherwise whole tree. The bytes field has three meanings: null
  // puts a folder there, an empty string leaves the file missing, and anything else is its new
  // content.
  struct Case {
    const char* what;
    const char* rel;
    const char* bytes;  // null: a folder in the file's place
    const char* line;   // a line of the section
    const char* error;  // the noted error, or ""
  };
  const Case cases[] = {
      {"pagetypeinfo unreadable", "proc/pagetypeinfo", nullptr,
       "  pagetypeinfo: unreadable (could not be read): no compaction bound\n",
       "proc/pagetypeinfo: Is a directory"},
      {"pagetypeinfo malformed", "proc/pagetypeinfo", "Page block order: x\n",
       "  pagetypeinfo: unreadable (malformed): no compaction bound\n",
       "proc/pagetypeinfo: malformed"},
      {"zoneinfo gone", "proc/zoneinfo", "", "  zoneinfo: not present: no watermarks\n", ""},
      {"buddyinfo malformed", "proc/buddyinfo", "Node 0, zone Normal 1 x\n",
       "  buddyinfo: unreadable: nothing can be said about the next allocation\n",
       "proc/buddyinfo: malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qtest::TempDir dir;
    const std::string root = write_tree(dir);
    const std::string path = dir.file(c.rel);
    // The old file goes first in every case: mkdir fails on a name already in use, and for the
    // missing file case this is the whole change.
    std::remove(path.c_str());
    // Null has to be tested before the first byte is looked at. A folder makes the read itself
    // fail even for root, whom permission bits would not stop.
    if (!c.bytes)
      mkdir(path.c_str(), 0755);
    else if (*c.bytes) {
      ASSERT_TRUE(qtest::write_file(path, c.bytes));
    }
    Picture pic = read_picture(tree_options(root));
    std::string out;
    readiness_section(pic, kReportColumns, &out);
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    std::string errors;
    // Joined without a separator, so a second error would break the equality below; a file that is
    // merely missing must add none.
    for (const ReadError& e : pic.errors) errors += e.path + ": " + e.what;
    EXPECT_EQ(errors, c.error);
  }
}

// The lines of text holding needle.
std::vector<std::string> lines_with(const std::string& text, const std::string& needle) {
  std::vector<std::string> out;
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find('\n', b);
    // A last line without a newline ends at the end of the text; b then becomes size + 1 and the
    // loop stops.
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(b, e - b);
    if (line.find(needle) != std::string::npos) out.push_back(line);
    b = e + 1;
  }
  return out;
}

// Checks the exported samples against the figures of the tree test. Sizes are labelled in bytes,
// unlike the kB used elsewhere.
TEST(ReadinessTree, TheMetricFamilies) {
  qtest::TempDir dir;
  const std::string root = write_tree(dir);
  std::string text = prometheus_text(read_picture(tree_options(root)), 0);
  // Without a brace the needle also finds the HELP and TYPE lines. No sample for 1 GiB is
  // expected: its free count is absent, and a 0 would claim more than is known.
  EXPECT_EQ(lines_with(text, "olvix_allocatable_pages"),
            (std::vector<std::string>{
                "# HELP olvix_allocatable_pages Pages of each huge page size the buddy allocator "
                "could hand out now on each node without compaction, keeping its zones above the "
                "low watermark.",
                "# TYPE olvix_allocatable_pages gauge",
                "olvix_allocatable_pages{node=\"0\",size=\"2097152\"} 3",
                "olvix_allocatable_pages{node=\"1\",size=\"2097152\"} 3"}));
  EXPECT_EQ(
      lines_with(text, "olvix_compaction_bound_pages{"),
      (std::vector<std::string>{"olvix_compaction_bound_pages{node=\"0\",size=\"2097152\"} 18",
                                "olvix_compaction_bound_pages{node=\"1\",size=\"2097152\"} 3",
                                "olvix_compaction_bound_pages{node=\"0\",size=\"1073741824\"} 0",
                                "olvix_compaction_bound_pages{node=\"1\",size=\"1073741824\"} 0"}));
  EXPECT_EQ(lines_with(text, "olvix_fragmentation_index{node=\"1\""),
            (std::vector<std::string>{
                "olvix_fragmentation_index{node=\"1\",zone=\"Normal\",size=\"2097152\"} 0.874",
                "olvix_fragmentation_index{node=\"1\",zone=\"Movable\",size=\"2097152\"} -1"}));
  EXPECT_TRUE(lines_with(text, "olvix_scrape_errors{").empty());
  // without pagetypeinfo: no bound below the largest order, and the scrape says why
  std::remove(dir.file("proc/pagetypeinfo").c_str());
  // A folder in the file's place makes the read fail, which is reported as a scrape error; the
  // test of missing files shows the same failure in the section.
  mkdir(dir.file("proc/pagetypeinfo").c_str(), 0755);
  text = prometheus_text(read_picture(tree_options(root)), 0);
  // The two left are the 1 GiB ones, whose bound needs only free memory and so does not depend on
  // pagetypeinfo.
  EXPECT_EQ(lines_with(text, "olvix_compaction_bound_pages{").size(), 2u);
  EXPECT_EQ(lines_with(text, "olvix_scrape_errors{"),
            (std::vector<std::string>{"olvix_scrape_errors{source=\"proc/pagetypeinfo\"} 1"}));
}

// Runs the program as a monitoring check, where the status is 0 for OK, 1 for warning, 2 for
// critical and 3 for unknown.
TEST(ReadinessTree, TheGrowCheck) {
  qtest::TempDir dir;
  const std::string root = write_tree(dir);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::string avail = "2048kB 0 of 0 pages available";
  // without available thresholds the shipped rules' 10 % applies: 0 of a pool of 0
  const std::string perf = " | 'available_2048kB'=0;0;;0;0 ";
  // Without --node the nodes are added up, 3 + 3 = 6 pages. A threshold trips only when the figure
  // is below it: 6 against 6 is OK, 6 against 7 warns, and node1's 3 against 4 is critical. The
  // part that decided the status is named first.
  const Case cases[] = {
      {{"--warn-grow", "6"},
       0,
       "HUGEPAGES OK - " + avail + ", 2048kB 6 pages allocatable without compaction" + perf +
           "'allocatable_2048kB'=6;6;;0;\n"},
      {{"--warn-grow", "7", "--crit-grow", "2"},
       1,
       "HUGEPAGES WARNING - 2048kB 6 pages allocatable without compaction, " + avail + perf +
           "'allocatable_2048kB'=6;7;2;0;\n"},
      {{"--crit-grow", "4", "--node", "1"},
       2,
       "HUGEPAGES CRITICAL - 2048kB 3 pages allocatable on node1 without compaction, " + avail +
           perf + "'allocatable_2048kB'=3;;4;0;\n"},
      {{"--crit-grow", "1", "--node", "2"},
       3,
       "HUGEPAGES UNKNOWN - allocatable 2048kB pages on node2 unknown: no node2 in "
       "proc/buddyinfo, " +
           avail + perf.substr(0, perf.size() - 1) + "\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--root", root, "--top", "0", "--check", "--size", "2048kB"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_stat(args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, c.out);
  }
  // Above the largest order nothing can be said about the next allocation, so the check answers
  // unknown; a 0 there would raise a critical alarm without grounds.
  RunResult g = run_stat({"--root", root, "--check", "--size", "1048576kB", "--crit-grow", "1"});
  EXPECT_EQ(g.status, 3);
  EXPECT_NE(g.out.find("allocatable 1048576kB pages unknown: above the buddy allocator's largest "
                       "order; only an allocation can tell"),
            std::string::npos)
      << g.out;
  const std::pair<std::vector<std::string>, std::string> usage[] = {
      {{"--warn-grow", "3"}, "--warn-grow and --crit-grow belong to --check"},
      {{"--check", "--crit-grow", "3"}, "--warn-grow and --crit-grow need --size"},
      {{"--check", "--size", "2048kB", "--node", "0"},
       "--node goes with --warn-grow or --crit-grow"},
  };
  for (const auto& [args, message] : usage) {
    RunResult r = run_stat(args);
    // A monitoring system reads 2 as critical, so a usage error under --check exits with 3
    // instead. The test looks only at the first argument, so rows that use --check must put it
    // first.
    EXPECT_EQ(r.status, args[0] == "--check" ? 3 : 2) << message;  // UNKNOWN as a check
    // Only the first line of the error output is compared, so whatever follows it may change
    // freely.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "error: " + message);
  }
}

// First the command line, to see which reports read pagetypeinfo, then the library, to see how
// long a reading of it is kept.
TEST(ReadinessTree, PagetypeinfoOnlyWhereTheBoundIsShownAndAtMostOnceAMinute) {
  qtest::TempDir dir;
  const std::string root = write_tree(dir);
  // the plain report: no compaction column, a line saying where the bound is
  RunResult plain = run_stat({"--root", root, "--top", "0"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  // The two spaces after the word matter: the note under the table says "compaction bound" with a
  // single space and must not match.
  EXPECT_EQ(plain.out.find("compaction  "), std::string::npos) << plain.out;
  EXPECT_NE(
      plain.out.find("  size       kind         node   free now  above low    frag  unusable\n"
                     "  2048kB     hugetlb+THP  node0         9          3  -1.000     0.000\n"),
      std::string::npos)
      << plain.out;
  EXPECT_NE(
      plain.out.find("watermark; the compaction bound (pagetypeinfo) in --explain and --json"),
      std::string::npos)
      << plain.out;
  // a pagetypeinfo that cannot be read tells nothing to a report that does not read it
  std::remove(dir.file("proc/pagetypeinfo").c_str());
  mkdir(dir.file("proc/pagetypeinfo").c_str(), 0755);
  RunResult broken = run_stat({"--root", root, "--top", "0"});
  // Equal output, byte for byte, shows that the plain report does not depend on pagetypeinfo at
  // all, while --explain on the same tree reports the failure.
  EXPECT_EQ(broken.out, plain.out);
  RunResult explain = run_stat({"--root", root, "--top", "0", "--explain"});
  EXPECT_NE(explain.out.find("  pagetypeinfo: unreadable (could not be read): no compaction bound"),
            std::string::npos)
      << explain.out;
  // The folder has to go before write_tree can put the file back under that name.
  rmdir(dir.file("proc/pagetypeinfo").c_str());
  write_tree(dir);
  explain = run_stat({"--root", root, "--top", "0", "--explain"});
  EXPECT_NE(explain.out.find("  size               node   compaction\n"
                             "  2048kB (2 MiB)     node0       <= 18\n"
                             "  2048kB (2 MiB)     node1        <= 3\n"),
            std::string::npos)
      << explain.out;

  // a repeated reading serves the last figures for a minute, then reads the file again
  ReadOptions o = tree_options(root);
  // Passed by pointer through the options, so it has to outlive every reading made with o.
  PagetypeinfoMemo memo;
  o.pagetypeinfo_memo = &memo;
  KeptReading k;
  auto bound = [](const Picture& pic) {
    return compute_readiness(pic).sizes[0].nodes[0].compaction_bound.n;
  };
  EXPECT_EQ(bound(read_picture_kept(o, &k)), 18);
  // Now the file has no counts or pageblocks. A reading that took it in could not arrive at 18, so
  // the two checks that follow prove the kept figures are used.
  ASSERT_TRUE(qtest::write_file(dir.file("proc/pagetypeinfo"), "Page block order: 9\n"));
  EXPECT_EQ(bound(read_picture_kept(o, &k)), 18);
  // A fresh reading shares the memo through o, so the limit holds for it too and not just for the
  // kept reading.
  EXPECT_EQ(bound(read_picture(o)), 18);
  // Moves the time of the last read back by the full allowed age, so the next reading finds the
  // figures expired without the test having to wait.
  memo.read_ns -= kPagetypeinfoMaxAgeNs;
  const Picture& later = read_picture_kept(o, &k);
  EXPECT_EQ(later.zones.pageblock_order.n, 9);
  EXPECT_NE(bound(later), 18);
}

// Fixes the whole text of the section, column widths and wrapped notes included, so any change of
// wording or layout has to be made here as well.
TEST(ReadinessTree, TheSection) {
  qtest::TempDir dir;
  Picture pic = read_picture(tree_options(write_tree(dir)));
  std::string out;
  readiness_section(pic, kReportColumns, &out);
  // The index columns describe one zone per node. Node1 shows Movable with 1536 free pages, not
  // Normal with 8, so the 0.874 does not appear here. On node0, DMA leads with 2049 pages, of
  // which 1 lies outside large blocks: 1000 / 2049 truncates to 0.000.
  EXPECT_EQ(out,
            "\nReadiness\n"
            "  size       kind         node   free now  above low  compaction    frag  unusable\n"
            "  2048kB     hugetlb+THP  node0         9          3       <= 18  -1.000     0.000\n"
            "  2048kB     hugetlb+THP  node1         3          3        <= 3  -1.000     0.000\n"
            "  1048576kB  hugetlb      node0         -          -        <= 0       -         -\n"
            "  1048576kB  hugetlb      node1         -          -        <= 0       -         -\n"
            "  free now: free blocks of the size; above low: of them, what keeps the zone above "
            "its low\n"
            "    watermark; compaction: at most this many after compaction (free pages and "
            "movable\n"
            "    pageblocks), an upper bound, not a promise\n"
            "  1048576kB (1 GiB): above the buddy allocator's largest order (11): the bound is\n"
            "    free memory alone; only an allocation attempt can tell\n"
            "  frag, unusable: the indexes of the node's zone with the most free memory; each "
            "zone in\n"
            "    --explain and --json\n");
  // a kernel without buddyinfo: no section, as before
  Picture none;
  std::string empty;
  // A Picture with nothing read must add no text, not even the heading.
  readiness_section(none, kReportColumns, &empty);
  EXPECT_EQ(empty, "");
}

}  // namespace
