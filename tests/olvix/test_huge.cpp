// The meminfo and pool readers on files the tests write, the captured meminfo files of
// tests/data, this machine's own kernel files, the path settings and the synthetic readings.
#include "olvix/huge.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/olvix/kernel_tree.h"
#include "tests/support/env.h"
#include "tests/support/tempdir.h"

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string data_file(const std::string& name) { return std::string(QUELT_TEST_DATA_DIR) + "/" + name; }

// The nine counters and the flag, in field order, for whole-record comparisons.
std::vector<long> fields(const Huge& h) {
  return {h.total, h.free, h.rsvd, h.surp, h.size_kb, h.hugetlb_kb,
          h.anon_kb, h.shmem_kb, h.file_kb, (long)h.valid};
}

// ---- read_huge on the captured files

struct FixtureCase {
  const char* file;
  int rc;
  std::vector<long> fields;  // total free rsvd surp size hugetlb anon shmem file valid
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

class MeminfoFixtures : public testing::TestWithParam<FixtureCase> {};

TEST_P(MeminfoFixtures, ReadsTheCounters) {
  const FixtureCase& c = GetParam();
  KernelPaths saved = kernel_paths();
  kernel_paths().meminfo = data_file(c.file);
  Huge h;
  int rc = read_huge(&h);
  kernel_paths() = saved;
  EXPECT_EQ(rc, c.rc);
  EXPECT_EQ(fields(h), c.fields);
}

INSTANTIATE_TEST_SUITE_P(
    Captured, MeminfoFixtures,
    testing::Values(
        FixtureCase{"x86_64-6.18-no-pool.meminfo", 0, {0, 0, 0, 0, 2048, 0, 0, 0, 0, 1}},
        FixtureCase{"x86_64-6.18-pool-in-use.meminfo", 0, {16, 13, 0, 0, 2048, 32768, 0, 0, 0, 1}},
        FixtureCase{"derived-no-hugetlb.meminfo", -1, {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        FixtureCase{"derived-no-thp.meminfo", 0, {16, 13, 0, 0, 2048, 32768, 0, 0, 0, 1}},
        FixtureCase{"derived-before-4.16.meminfo", 0, {16, 13, 0, 0, 2048, 0, 0, 0, 0, 1}},
        FixtureCase{"derived-arm64-64k.meminfo", 0, {8, 6, 0, 0, 524288, 4194304, 0, 0, 0, 1}},
        FixtureCase{"derived-surplus.meminfo", 0, {20, 2, 10, 4, 2048, 40960, 0, 0, 0, 1}}));

// ---- read_huge on written files

struct ContentCase {
  const char* name;
  std::string bytes;
  int rc;
  std::vector<long> fields;
};

const std::string kLongMax = std::to_string(LONG_MAX);
const std::string kLongMin = std::to_string(LONG_MIN);
// One past the range of long, whatever its width (32 bits on Windows).
const std::string kLongMaxPlus1 = [] {
  std::string s = kLongMax;
  s.back() += 1;  // ...807 -> ...808, ...647 -> ...648
  return s;
}();
const std::string kLongMinMinus1 = [] {
  std::string s = kLongMin;
  s.back() += 1;
  return s;
}();

// A line of exactly n bytes before its newline: prefix, padding spaces, suffix.
std::string line_of(size_t n, const std::string& prefix, const std::string& suffix) {
  return prefix + std::string(n - prefix.size() - suffix.size(), ' ') + suffix + "\n";
}

// The whole literal, NUL bytes included.
template <size_t N>
std::string with_nuls(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// Deterministic bytes of every value, NUL, ^Z and newlines included.
std::string garbage(size_t n) {
  std::string s(n, '\0');
  unsigned x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = (char)(x >> 16);
  }
  return s;
}

void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class ReadHuge : public KernelTree, public testing::WithParamInterface<ContentCase> {};

TEST_P(ReadHuge, Parses) {
  const ContentCase& c = GetParam();
  Huge h;
  EXPECT_EQ(read_meminfo(c.bytes, &h), c.rc);
  EXPECT_EQ(fields(h), c.fields);
}

const std::string kAllNine =
    "HugePages_Total:      16\nHugePages_Free:       13\nHugePages_Rsvd:        1\n"
    "HugePages_Surp:        2\nHugepagesize:       2048 kB\nHugetlb:           32768 kB\n"
    "AnonHugePages:      4096 kB\nShmemHugePages:     2048 kB\nFileHugePages:      6144 kB\n";
const std::vector<long> kAllNineFields = {16, 13, 1, 2, 2048, 32768, 4096, 2048, 6144, 1};

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadHuge,
    testing::Values(
        ContentCase{"AllNineKeys", kAllNine, 0, kAllNineFields},
        ContentCase{"NoHugetlbSupport", "MemTotal: 100 kB\nAnonHugePages: 2048 kB\n", -1,
                    {-1, 0, 0, 0, 0, 0, 2048, 0, 0, 0}},
        ContentCase{"OnlyTotalZero", "HugePages_Total: 0\n", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        ContentCase{"KeyCaseMatters",
                    "HugePages_Total: 1\nHugePageSize: 4096 kB\nhugepagesize: 8 kB\n"
                    "HUGEPAGESIZE: 9 kB\nhugepages_total: 7\n",
                    0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        ContentCase{"Hugepagesize", "HugePages_Total: 1\nHugepagesize: 2048 kB\n", 0,
                    {1, 0, 0, 0, 2048, 0, 0, 0, 0, 1}},
        ContentCase{"RepeatedKeyOverwrites", "HugePages_Total: 3\nHugePages_Total: 5\n", 0,
                    {5, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        ContentCase{"NumberSyntax",
                    "HugePages_Total:7\nHugePages_Free:\t -2\nHugePages_Rsvd: +3 pages\n"
                    "HugePages_Surp: 12abc\nHugepagesize: x 4\nHugetlb: - 5\n",
                    0, {7, -2, 3, 12, 0, 0, 0, 0, 0, 1}},
        ContentCase{"KeyMustBeExact",
                    "HugePages_Total : 1\n HugePages_Total: 2\nHugePages_Totals: 3\n"
                    ":HugePages_Total: 4\nHugePages_Free: 5\n",
                    -1, {-1, 5, 0, 0, 0, 0, 0, 0, 0, 0}},
        ContentCase{"NegativeTotalIsInvalid", "HugePages_Total: -1\nHugePages_Free: 3\n", -1,
                    {-1, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
        ContentCase{"CrLfAndNoFinalNewline", "HugePages_Free: 4\r\nHugePages_Total: 9", 0,
                    {9, 4, 0, 0, 0, 0, 0, 0, 0, 1}},
        ContentCase{"EmptyFile", "", -1, {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Keys of 63 characters still parse; 64 and more fail and the line is skipped.
        ContentCase{"LongKeys",
                    std::string(63, 'K') + ": 1\n" + std::string(64, 'K') + ": 2\n" +
                        std::string(200, 'K') + ": 3\nHugePages_Total: 6\n",
                    0, {6, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        ContentCase{"LimitsOfLong",
                    "HugePages_Total: " + kLongMax + "\nHugePages_Free: " + kLongMin + "\n", 0,
                    {LONG_MAX, LONG_MIN, 0, 0, 0, 0, 0, 0, 0, 1}},
        // A number outside long makes the line skipped: the earlier value stays.
        ContentCase{"OverflowSkipsLine",
                    "HugePages_Total: 4\nHugePages_Total: " + kLongMaxPlus1 +
                        "\nHugePages_Free: " + kLongMinMinus1 +
                        "\nHugePages_Rsvd: 99999999999999999999999999999\n",
                    0, {4, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        ContentCase{"OverflowingTotalIsNoReading", "HugePages_Total: " + kLongMaxPlus1 + "\n",
                    -1, {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // A line of exactly 255 bytes still fits the buffer whole.
        ContentCase{"LineFillingTheBuffer", line_of(255, "HugePages_Total:", "42"), 0,
                    {42, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        // The tail of an over-long line is not a line of its own.
        ContentCase{"OverlongLineTail", line_of(300, "Junk:", "HugePages_Total: 5") + "HugePages_Free: 1\n",
                    -1, {-1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        ContentCase{"OverlongLineTailAfter255",
                    std::string(255, 'x') + "HugePages_Total: 5\nHugePages_Free: 1\n", -1,
                    {-1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The start of an over-long line is read as usual...
        ContentCase{"OverlongLineHead", line_of(400, "HugePages_Total: 8 ", "tail") , 0,
                    {8, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        // ...but a number cut by the buffer's end is not taken (it could be 123 or 1234...).
        ContentCase{"NumberCutByBuffer",
                    line_of(257, "HugePages_Total:", "1234") + "HugePages_Free: 1\n", -1,
                    {-1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        // A NUL ends the line as far as parsing goes.
        ContentCase{"NulBytes",
                    with_nuls("HugePages_Total: 5\0HugePages_Free: 9\n"
                              "Huge\0Pages_Rsvd: 3\nHugePages_Surp: 1\n\0\0\0\n"),
                    0, {5, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
        ContentCase{"BinaryGarbageAround", garbage(70000) + "\n" + kAllNine + garbage(5000), 0,
                    kAllNineFields},
        ContentCase{"OnlyGarbage", garbage(100000), -1, {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const testing::TestParamInfo<ContentCase>& i) { return std::string(i.param.name); });

TEST_F(KernelTree, ReadHugeLeavesRecordAloneWhenFileIsMissing) {
  Huge h = selftest_reading();
  h.valid = 7;
  EXPECT_EQ(read_huge(&h), -1);
  Huge expected = selftest_reading();
  expected.valid = 7;
  EXPECT_EQ(fields(h), fields(expected));
}

// ---- read_pools

// The "hugepages-" entries of dir in the order the directory yields them.
std::vector<std::string> directory_order(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (struct dirent* e = readdir(d))
    if (std::string(e->d_name).rfind("hugepages-", 0) == 0) names.push_back(e->d_name);
  closedir(d);
  return names;
}

TEST_F(KernelTree, PoolsInDirectoryOrder) {
  ASSERT_TRUE(qtest::make_hugepages_tree(kernel_paths().hugepages,
                                         {{"hugepages-2048kB", "16\n", "13\n"},
                                          {"hugepages-1048576kB", "2\n", "1\n"}}));
  std::vector<PoolInfo> pools;
  ASSERT_EQ(read_pools(&pools), 0);
  std::vector<PoolInfo> expected;
  for (const std::string& name : directory_order(kernel_paths().hugepages))
    expected.push_back(name == "hugepages-2048kB" ? PoolInfo{name, 16, 13} : PoolInfo{name, 2, 1});
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(pools, expected);
}

TEST_F(KernelTree, PoolEntriesAndFiles) {
  const std::string big = "99999999999999999999999";
  ASSERT_TRUE(qtest::make_hugepages_tree(
      kernel_paths().hugepages,
      {{"hugepages-1kB", std::nullopt, "5\n"},   // no nr_hugepages: left out
       {"hugepages-2kB", "7\n", std::nullopt},   // no free_hugepages: free -1
       {"hugepages-3kB", "abc\n", "1\n"},        // nr not numeric: left out
       {"hugepages-4kB", "-3\n", "1\n"},         // negative nr: left out
       {"hugepages-5kB", "8\n", "none\n"},       // free not numeric: -1
       {"hugepages-6kB", big, "1\n"},            // nr outside long: left out
       {"hugepages-7kB", "9\n", big},            // free outside long: -1
       {"hugepages-8kB", "  \n 0\n", "\t-2\n"},  // white space first; a negative free stays
       {"hugepages-9kB", "", ""},                // empty files
       {"hugepages-10kB", std::string(300, ' ') + "1", "2"},  // white space longer than a buffer
       {"hugepages-11kB", std::string(254, '0') + "3", "4"},  // a number filling the buffer
       {"hugepages-12kB", std::string(255, '0') + "3", "4"},  // a number longer than it
       {"hugepages", "1\n", "1\n"},              // names must begin "hugepages-"
       {"other-2048kB", "1\n", "1\n"},
       {"Hugepages-2048kB", "1\n", "1\n"}}));
  ASSERT_TRUE(qtest::write_file(kernel_paths().hugepages + "/hugepages-file", "1\n"));
  std::vector<PoolInfo> pools;
  ASSERT_EQ(read_pools(&pools), 0);
  std::vector<PoolInfo> expected;
  for (const std::string& name : directory_order(kernel_paths().hugepages)) {
    if (name == "hugepages-2kB") expected.push_back({name, 7, -1});
    if (name == "hugepages-5kB") expected.push_back({name, 8, -1});
    if (name == "hugepages-7kB") expected.push_back({name, 9, -1});
    if (name == "hugepages-8kB") expected.push_back({name, 0, -2});
    if (name == "hugepages-10kB") expected.push_back({name, 1, 2});
    if (name == "hugepages-11kB") expected.push_back({name, 3, 4});
  }
  EXPECT_EQ(pools, expected);
}

// Pool file paths go into a 512-byte buffer: a path of 511 bytes is read, a longer one counts
// as unreadable (never opened cut short).
TEST_F(KernelTree, PoolPathsAtTheBufferSize) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows paths end at 260 characters";
#else
  std::string base = kernel_paths().hugepages;
  while (base.size() < 300) base += "/deeper-folder";
  kernel_paths().hugepages = base;
  const size_t room = 511 - base.size() - 2;  // base + "/" + name + "/" + file
  const std::string fits = "hugepages-" + std::string(room - 10 - 12, 'a');   // nr_hugepages: 511
  const std::string longer = "hugepages-" + std::string(room - 10 - 11, 'b');  // nr_hugepages: 512
  ASSERT_TRUE(qtest::make_hugepages_tree(base, {{fits, "4\n", "3\n"}, {longer, "6\n", "5\n"}}));
  ASSERT_EQ((base + "/" + fits + "/nr_hugepages").size(), 511u);
  std::vector<PoolInfo> pools;
  ASSERT_EQ(read_pools(&pools), 0);
  // free_hugepages is two bytes longer than nr_hugepages: 513, unreadable.
  EXPECT_EQ(pools, (std::vector<PoolInfo>{{fits, 4, -1}}));
#endif
}

TEST_F(KernelTree, EmptyPoolsDirectory) {
  ASSERT_TRUE(qtest::make_hugepages_tree(kernel_paths().hugepages, {}));
  std::vector<PoolInfo> pools;
  EXPECT_EQ(read_pools(&pools), 0);
  EXPECT_TRUE(pools.empty());
}

TEST_F(KernelTree, MissingPoolsDirectoryLeavesListAlone) {
  std::vector<PoolInfo> pools = {{"keep", 1, 1}};
  EXPECT_EQ(read_pools(&pools), -1);
  EXPECT_EQ(pools, (std::vector<PoolInfo>{{"keep", 1, 1}}));
}

TEST_F(KernelTree, ReadPoolsAppends) {
  ASSERT_TRUE(qtest::make_hugepages_tree(kernel_paths().hugepages, {{"hugepages-2048kB", "3", "2"}}));
  std::vector<PoolInfo> pools = {{"earlier", 1, 0}};
  ASSERT_EQ(read_pools(&pools), 0);
  EXPECT_EQ(pools, (std::vector<PoolInfo>{{"earlier", 1, 0}, {"hugepages-2048kB", 3, 2}}));
}

// The captured pool listings, rebuilt as trees: every pool comes back with its numbers.
TEST_F(KernelTree, CapturedPoolListings) {
  for (const char* listing : {"x86_64-6.18-pool-in-use.pools", "derived-arm64-64k.pools"}) {
    SCOPED_TRACE(listing);
    qtest::TempDir tree;
    kernel_paths().hugepages = tree.path();
    std::istringstream in(read_text(data_file(listing)));
    std::vector<qtest::FakePool> fake;
    std::vector<PoolInfo> listed;
    std::string name;
    long nr, fr;
    while (in >> name >> nr >> fr) {
      fake.push_back({name, std::to_string(nr) + "\n", std::to_string(fr) + "\n"});
      listed.push_back({name, nr, fr});
    }
    ASSERT_FALSE(listed.empty());
    ASSERT_TRUE(qtest::make_hugepages_tree(tree.path(), fake));
    std::vector<PoolInfo> pools;
    ASSERT_EQ(read_pools(&pools), 0);
    std::vector<PoolInfo> expected;
    for (const std::string& n : directory_order(tree.path()))
      for (const PoolInfo& p : listed)
        if (p.name == n) expected.push_back(p);
    EXPECT_EQ(pools, expected);
  }
}

// ---- this machine's kernel files

TEST(KernelFiles, RealMeminfoAndPools) {
#ifdef _WIN32
  GTEST_SKIP() << "no kernel files on Windows";
#else
  ASSERT_EQ(kernel_paths().meminfo, "/proc/meminfo");
  std::string text = read_text("/proc/meminfo");
  ASSERT_FALSE(text.empty()) << "/proc/meminfo unreadable";
  Huge h;
  int rc = read_huge(&h);
  if (text.find("\nHugePages_Total:") == std::string::npos) {
    EXPECT_EQ(rc, -1) << "kernel without hugetlb";
  } else {
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(h.valid, 1);
    EXPECT_GE(h.total, 0);
    EXPECT_GE(h.free, 0);
    EXPECT_LE(h.free, h.total);
    EXPECT_GT(h.size_kb, 0);
  }
  std::vector<PoolInfo> pools;
  const char* dir = "/sys/kernel/mm/hugepages";
  DIR* d = opendir(dir);
  if (!d) {
    EXPECT_EQ(read_pools(&pools), -1);
    return;
  }
  closedir(d);
  ASSERT_EQ(read_pools(&pools), 0);
  std::vector<std::string> names;
  for (const PoolInfo& p : pools) {
    names.push_back(p.name);
    EXPECT_GE(p.total, 0) << p.name;
    EXPECT_GE(p.free, 0) << p.name;
    EXPECT_LE(p.free, p.total) << p.name;
  }
  EXPECT_EQ(names, directory_order(dir));
#endif
}

// ---- paths from the environment

using qtest::set_env;

TEST(KernelPathsTest, DefaultsAndEnvironment) {
  KernelPaths saved = kernel_paths();
  EXPECT_EQ(saved.meminfo, "/proc/meminfo");
  EXPECT_EQ(saved.hugepages, "/sys/kernel/mm/hugepages");

  set_env("OLVIX_MEMINFO", nullptr);
  set_env("OLVIX_HUGEPAGES", nullptr);
  kernel_paths_from_env();
  EXPECT_EQ(kernel_paths().meminfo, "/proc/meminfo");
  EXPECT_EQ(kernel_paths().hugepages, "/sys/kernel/mm/hugepages");

  set_env("OLVIX_MEMINFO", "/tmp/replay/meminfo");
  set_env("OLVIX_HUGEPAGES", "/tmp/replay/hugepages");
  kernel_paths_from_env();
  EXPECT_EQ(kernel_paths().meminfo, "/tmp/replay/meminfo");
  EXPECT_EQ(kernel_paths().hugepages, "/tmp/replay/hugepages");

  // An empty value keeps what is set.
  kernel_paths() = saved;
  set_env("OLVIX_MEMINFO", "");
  set_env("OLVIX_HUGEPAGES", "/elsewhere");
  kernel_paths_from_env();
  EXPECT_EQ(kernel_paths().meminfo, "/proc/meminfo");
  EXPECT_EQ(kernel_paths().hugepages, "/elsewhere");

  set_env("OLVIX_MEMINFO", nullptr);
  set_env("OLVIX_HUGEPAGES", nullptr);
  kernel_paths() = saved;
}

// The readers follow the environment's paths once applied.
TEST_F(KernelTree, ReadersUseEnvironmentPaths) {
  ASSERT_TRUE(qtest::write_file(dir_.file("replay/mi"), "HugePages_Total: 3\nHugePages_Free: 1\n"));
  ASSERT_TRUE(qtest::make_hugepages_tree(dir_.file("replay/hp"), {{"hugepages-64kB", "3", "1"}}));
  set_env("OLVIX_MEMINFO", dir_.file("replay/mi").c_str());
  set_env("OLVIX_HUGEPAGES", dir_.file("replay/hp").c_str());
  kernel_paths_from_env();
  set_env("OLVIX_MEMINFO", nullptr);
  set_env("OLVIX_HUGEPAGES", nullptr);
  Huge h;
  ASSERT_EQ(read_huge(&h), 0);
  EXPECT_EQ(h.total, 3);
  EXPECT_EQ(h.free, 1);
  std::vector<PoolInfo> pools;
  ASSERT_EQ(read_pools(&pools), 0);
  EXPECT_EQ(pools, (std::vector<PoolInfo>{{"hugepages-64kB", 3, 1}}));
}

// ---- synthetic readings

TEST(SyntheticReadings, ExampleSteps) {
  const long used[] = {128, 256, 384, 512, 768, 640, 512, 384};
  const long anon[] = {0, 2048, 8192, 16384, 32768, 24576, 16384, 8192};
  const long shmem[] = {0, 0, 2048, 4096, 4096, 2048, 0, 0};
  const long file[] = {196608, 192512, 188416, 184320, 180224, 184320, 188416, 192512};
  ASSERT_EQ(kExampleSteps, 8);
  for (int i = 0; i < kExampleSteps; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fields(example_reading(i)),
              (std::vector<long>{1024, 1024 - used[i], 32, 0, 2048, 2097152, anon[i], shmem[i],
                                 file[i], 1}));
    EXPECT_EQ(example_pools(i), (std::vector<PoolInfo>{{"hugepages-2048kB", 1024, 1024 - used[i]},
                                                       {"hugepages-1048576kB", 2, 2}}));
  }
  Huge h4 = example_reading(4);
  EXPECT_EQ(h4.free, 256);
  EXPECT_EQ(h4.anon_kb, 32768);
  EXPECT_EQ(h4.shmem_kb, 4096);
  EXPECT_EQ(h4.file_kb, 180224);
  EXPECT_EQ(example_pools(4)[0].free, 256);
}

TEST(SyntheticReadings, Selftest) {
  EXPECT_EQ(fields(selftest_reading()),
            (std::vector<long>{8, 5, 1, 0, 2048, 16384, 4096, 0, 2048, 1}));
}

TEST(Derived, UsedAndThpSaturate) {
  Huge h;
  h.total = 10;
  h.free = 4;
  h.anon_kb = 1;
  h.shmem_kb = 2;
  h.file_kb = 3;
  EXPECT_EQ(huge_used(h), 6);
  EXPECT_EQ(huge_thp_kb(h), 6);
  h.total = LONG_MAX;
  h.free = -1;
  h.anon_kb = LONG_MAX;
  EXPECT_EQ(huge_used(h), LONG_MAX);
  EXPECT_EQ(huge_thp_kb(h), LONG_MAX);
  h.total = LONG_MIN;
  h.free = 1;
  h.anon_kb = LONG_MIN;
  h.shmem_kb = -1;
  h.file_kb = -1;
  EXPECT_EQ(huge_used(h), LONG_MIN);
  EXPECT_EQ(huge_thp_kb(h), LONG_MIN);
}

}  // namespace
