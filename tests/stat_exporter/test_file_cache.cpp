// The kernel files the exporter keeps open between scrapes: each reading still comes fresh
// from the kernel (a value changed as root is seen at once, through the cache and through a
// scrape), arrives whole, and files that are not the kernel's are read the usual way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "olvix_stat/read/file_cache.h"
#include "tests/olvix_stat/run_stat.h"
#include "tests/stat_exporter/exposition.h"
#include "tests/stat_exporter/http_client.h"
#include "tests/stat_exporter/stat_process.h"
#include "tests/support/tempdir.h"

namespace {

const char kOvercommit[] = "/sys/kernel/mm/hugepages/hugepages-2048kB/nr_overcommit_hugepages";
const char kPagesToScan[] = "/sys/kernel/mm/transparent_hugepage/khugepaged/pages_to_scan";

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return (bool)out;
}

// Changes one kernel value as root for the test (none that takes memory) and puts it back.
template <const char* kPath>
class KernelValueChange : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = read_text(kPath);
    if (saved_.empty() || !write_text(kPath, saved_)) GTEST_SKIP() << "cannot write " << kPath;
  }
  void TearDown() override {
    if (!saved_.empty()) write_text(kPath, saved_);
  }
  long saved() const { return std::stol(saved_); }
  std::string saved_;
};
using ScanChange = KernelValueChange<kPagesToScan>;
using OvercommitChange = KernelValueChange<kOvercommit>;

TEST_F(ScanChange, AKeptFileIsReadAfreshEachTime) {
  KernelFileCache cache;
  std::string text;
  ASSERT_TRUE(read_cached(cache, kPagesToScan, 1 << 20, &text));
  EXPECT_EQ(text, saved_);
  ASSERT_GE(cache.files.at(kPagesToScan).fd, 0) << "kept open";
  ASSERT_TRUE(write_text(kPagesToScan, std::to_string(saved() + 8)));
  ASSERT_TRUE(read_cached(cache, kPagesToScan, 1 << 20, &text));
  EXPECT_EQ(text, std::to_string(saved() + 8) + "\n");
}

TEST_F(OvercommitChange, EachScrapeSeesTheKernelsCurrentValue) {
  int port = 0;
  auto server = stat_test::start_listening({"--top", "0"}, &port);
  ASSERT_GT(port, 0) << server->err();
  const std::string key =
      stat_test::canonical_key("olvix_hugetlb_overcommit_pages{size=\"2097152\"}");
  auto before = stat_test::parse_exposition(stat_test::http_request(port, "GET", "/metrics").body);
  EXPECT_EQ(before[key], saved());
  ASSERT_TRUE(write_text(kOvercommit, std::to_string(saved() + 5)));
  auto after = stat_test::parse_exposition(stat_test::http_request(port, "GET", "/metrics").body);
  EXPECT_EQ(after[key], saved() + 5);
}

TEST(FileCache, ProcfsFilesArriveWhole) {
  KernelFileCache cache;
  std::string cached;
  auto keys = [](const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> k;
    for (std::string line; std::getline(in, line);)
      k.push_back(line.substr(0, line.find_first_of(" :")));
    return k;
  };
  // zoneinfo: several pages
  for (const char* path : {"/proc/vmstat", "/proc/meminfo", "/proc/zoneinfo"}) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(read_cached(cache, path, 1 << 20, &cached)) << path;
    EXPECT_EQ(keys(cached), keys(read_text(path))) << path;
  }
  EXPECT_GT(cached.size(), 8192u);
}

bool lists(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A kept folder is listed afresh each time: /proc gains and loses a child process's folder.
TEST(FileCache, AKeptFolderIsListedAfresh) {
  KernelFileCache cache;
  std::vector<std::string> names;
  ASSERT_TRUE(list_cached(cache, "/proc", &names));
  ASSERT_GE(cache.folders.at("/proc").fd, 0) << "kept open";
  EXPECT_TRUE(lists(names, std::to_string(getpid())));
  EXPECT_FALSE(lists(names, ".")) << "no dot entries";
  EXPECT_FALSE(lists(names, ".."));
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  ASSERT_TRUE(list_cached(cache, "/proc", &names));
  EXPECT_TRUE(lists(names, std::to_string(child)));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(list_cached(cache, "/proc", &names));
  EXPECT_FALSE(lists(names, std::to_string(child)));

  // sysfs: the same names as a fresh listing, read after read
  std::vector<std::string> fresh;
  for (const auto& e : std::filesystem::directory_iterator("/sys/kernel/mm/hugepages"))
    fresh.push_back(e.path().filename());
  std::sort(fresh.begin(), fresh.end());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(list_cached(cache, "/sys/kernel/mm/hugepages", &names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, fresh);
  }
}

TEST(FileCache, OtherFilesAreReadTheUsualWay) {
  qtest::TempDir dir;
  ASSERT_TRUE(qtest::write_file(dir.file("nr_hugepages"), "4\n"));
  KernelFileCache cache;
  std::string text;
  EXPECT_FALSE(read_cached(cache, dir.file("nr_hugepages"), 1 << 20, &text));
  EXPECT_EQ(cache.files.at(dir.file("nr_hugepages")).fd, -1);
  EXPECT_FALSE(read_cached(cache, dir.file("missing"), 1 << 20, &text));
  EXPECT_EQ(cache.files.count(dir.file("missing")), 0u) << "a missing file may appear later";
  EXPECT_FALSE(read_cached(cache, "/sys/kernel/mm", 1 << 20, &text)) << "a folder";
  std::vector<std::string> names;
  EXPECT_FALSE(list_cached(cache, dir.path(), &names)) << "a folder not the kernel's";
  EXPECT_EQ(cache.folders.at(dir.path()).fd, -1);
  EXPECT_FALSE(list_cached(cache, dir.file("nr_hugepages"), &names)) << "a file";
}

// The tests' seam: a tree's files kept open like the kernel's, read afresh from the start, and
// failing once removed, as a removed kernel file does (a test tree's file would still read).
TEST(FileCache, AnyFilesystemKeepsATreesFilesAsTheKernelsAreKept) {
  qtest::TempDir dir;
  ASSERT_TRUE(qtest::write_file(dir.file("nr_hugepages"), "4\n"));
  KernelFileCache cache;
  cache.any_filesystem = true;
  std::string text;
  KernelFileCache::Kept* kept = nullptr;
  ASSERT_TRUE(read_cached(cache, dir.file("nr_hugepages"), 1 << 20, &text, nullptr, &kept));
  ASSERT_NE(kept, nullptr);
  EXPECT_GE(kept->fd, 0);
  EXPECT_EQ(text, "4\n");
  ASSERT_TRUE(write_text(dir.file("nr_hugepages"), "12\n"));
  ASSERT_TRUE(read_kept(*kept, 1 << 20, &text));
  EXPECT_EQ(text, "12\n");
  std::vector<std::string> names;
  ASSERT_TRUE(list_cached(cache, dir.path(), &names));
  EXPECT_EQ(names, std::vector<std::string>{"nr_hugepages"});
  ASSERT_TRUE(std::filesystem::remove(dir.file("nr_hugepages")));
  EXPECT_FALSE(read_kept(*kept, 1 << 20, &text)) << "removed";
  EXPECT_EQ(kept->fd, -1);
  EXPECT_FALSE(list_cached(cache, dir.path(), &names)) << "an empty folder, as a removed one";
}

}  // namespace
