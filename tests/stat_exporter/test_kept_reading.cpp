// The exporter's picture kept between scrapes: after any change of a tree, the next reading
// is exactly the picture a fresh reading of it gives (its metrics and its JSON, byte for byte),
// reading only the same files again when no folder lists otherwise and no file has gone bad,
// both by path and through kept descriptors of the tree's files, every file read bound to its
// field; on this machine the scrapes do that, and see a kernel value changed as root at once.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>
#include <vector>

#include "olvix_stat/export/metrics.h"
#include "olvix_stat/report/json_report.h"
#include "tests/stat_exporter/stat_tree.h"
#include "tests/support/tempdir.h"

namespace {

using stat_test::TreeValues;

// As the exporter reads: only what the metrics show, the top processes.
ReadOptions exporter_options(const std::string& root) {
  ReadOptions r;
  r.root = root;
  r.top = 10;
  r.metrics_only = true;
  return r;
}

// The whole picture as --json shows it, at one time so that two readings can be compared.
std::string picture_text(Picture pic) {
  pic.time_unix = 0;
  return json_line(picture_json(pic, nullptr, {}));
}

// How many files and folders of the table are kept open.
size_t kept_open(const KernelFileCache& cache) {
  size_t n = 0;
  for (const auto& kv : cache.files) n += kv.second.fd >= 0;
  for (const auto& kv : cache.folders) n += kv.second.fd >= 0;
  return n;
}

struct KeptCase {
  const char* what;
  std::function<bool(const std::string& root)> change;
  bool again;  // the same files read again, rather than a whole reading
};

const char kPool[] = "sys/kernel/mm/hugepages/hugepages-2048kB/";
const char kThp[] = "sys/kernel/mm/transparent_hugepage/";

bool put(const std::string& root, const std::string& rel, const std::string& text) {
  return qtest::write_file(root + "/" + rel, text);
}
bool remove(const std::string& root, const std::string& rel) {
  return std::filesystem::remove_all(root + "/" + rel) > 0;
}
bool values(const std::string& root, void (*edit)(TreeValues*)) {
  TreeValues v;
  edit(&v);
  return stat_test::write_tree(root, v);
}

// The case, and whether the tree's files are kept open as the kernel's are.
class KeptReadings : public testing::TestWithParam<std::tuple<KeptCase, bool>> {};

TEST_P(KeptReadings, AreWhatAFreshReadingGives) {
  const KeptCase& c = std::get<0>(GetParam());
  const bool keep_tree = std::get<1>(GetParam());
  qtest::TempDir dir;
  ASSERT_TRUE(stat_test::write_tree(dir.path(), TreeValues{}));
  KeptReading kept;
  kept.files.any_filesystem = keep_tree;
  ReadOptions opts = exporter_options(dir.path());
  read_picture_kept(opts, &kept);
  ASSERT_TRUE(kept.planned);
  EXPECT_EQ(kept.unbound, std::vector<std::string>{});
  if (keep_tree) {
    EXPECT_GT(kept_open(kept.files), 20u);
  } else {
    EXPECT_EQ(kept_open(kept.files), 0u) << "a tree's files are not the kernel's";
  }
  ASSERT_TRUE(c.change(dir.path())) << c.what;
  const Picture fresh_pic = read_picture(opts);
  const std::string fresh = prometheus_text(fresh_pic, 0.25);
  const std::string fresh_json = picture_text(fresh_pic);
  for (int i = 0; i < 2; ++i) {
    const Picture& pic = read_picture_kept(opts, &kept);
    EXPECT_EQ(prometheus_text(pic, 0.25), fresh) << c.what << ", " << i;
    EXPECT_EQ(picture_text(pic), fresh_json) << c.what << ", " << i;
    EXPECT_EQ(kept.unbound, std::vector<std::string>{}) << c.what << ", " << i;
  }
  // after a whole reading, a plan again, unless that reading met an error
  bool error = fresh.find("olvix_scrape_errors{") != std::string::npos;
  EXPECT_EQ(kept.rereadings, c.again ? 2 : error ? 0 : 1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Tree, KeptReadings,
    testing::Combine(
        testing::Values(
            KeptCase{"nothing changed", [](const std::string&) { return true; }, true},
            KeptCase{"a pool's free count",
                     [](const std::string& r) {
                       return put(r, std::string(kPool) + "free_hugepages", "7\n");
                     },
                     true},
            KeptCase{"a node's pages",
                     [](const std::string& r) {
                       return put(
                           r,
                           "sys/devices/system/node/node1/hugepages/hugepages-2048kB/nr_hugepages",
                           "9\n");
                     },
                     true},
            KeptCase{"meminfo, vmstat, a multi-size THP counter and the process",
                     [](const std::string& r) {
                       return values(r, [](TreeValues* v) {
                         v->anon_kb = 8192;
                         v->fault_alloc = 1234;
                         v->compact_fail = 3;
                         v->mthp64_fault_alloc = 301;
                         v->process_hugetlb_kb = 4096;
                       });
                     },
                     true},
            KeptCase{"the chosen word of a setting",
                     [](const std::string& r) {
                       return put(r, std::string(kThp) + "enabled", "[always] madvise never\n");
                     },
                     true},
            KeptCase{"a size's enabled file appears",
                     [](const std::string& r) {
                       return put(r, std::string(kThp) + "hugepages-8kB/enabled",
                                  "always inherit madvise [never]\n");
                     },
                     true},
            KeptCase{"a line gone from vmstat",
                     [](const std::string& r) {
                       return put(r, "proc/vmstat", "compact_stall 1\nthp_fault_alloc 5\n");
                     },
                     true},
            KeptCase{"vmstat gone", [](const std::string& r) { return remove(r, "proc/vmstat"); },
                     true},
            KeptCase{"a new hugetlb size",
                     [](const std::string& r) {
                       return put(r, "sys/kernel/mm/hugepages/hugepages-32768kB/nr_hugepages",
                                  "1\n");
                     },
                     false},
            KeptCase{"a new counter file",
                     [](const std::string& r) {
                       return put(r, std::string(kThp) + "hugepages-64kB/stats/split", "4\n");
                     },
                     false},
            KeptCase{"a file of a folder never listed removed",
                     [](const std::string& r) {
                       return remove(r, std::string(kPool) + "nr_overcommit_hugepages");
                     },
                     true},
            KeptCase{"a counter file removed",
                     [](const std::string& r) {
                       return remove(r, std::string(kThp) + "hugepages-64kB/stats/nr_anon");
                     },
                     false},
            KeptCase{
                "a node gone",
                [](const std::string& r) { return remove(r, "sys/devices/system/node/node1"); },
                false},
            KeptCase{"a malformed count",
                     [](const std::string&
                            r) { return put(r, std::string(kPool) + "resv_hugepages", "three\n"); },
                     false}),
        testing::Bool()));

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return (bool)out;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const Pool* pool(const Picture& pic, int64_t size_kb) {
  for (const Pool& p : pic.pools)
    if (p.size_kb == size_kb) return &p;
  return nullptr;
}

// Writes a kernel value back when the test ends, however it ends.
struct PutBack {
  std::string path, text;
  ~PutBack() {
    if (!text.empty()) write_text(path, text);
  }
};

// The kernel's own folders list the same entries scrape after scrape, so the scrapes read the
// kept files again; values changed as root show in the next one.
TEST(KeptReading, OnThisMachineScrapesReadTheSameFilesAgainAndSeeChanges) {
  KeptReading kept;
  ReadOptions opts = exporter_options("/");
  opts.top = 0;
  read_picture_kept(opts, &kept);
  ASSERT_TRUE(kept.planned);
  read_picture_kept(opts, &kept);
  EXPECT_EQ(kept.rereadings, 1);

  if (geteuid() != 0) GTEST_SKIP() << "changing kernel values needs root";
  const PutBack overcommit{"/sys/kernel/mm/hugepages/hugepages-2048kB/nr_overcommit_hugepages",
                           read_text("/sys/kernel/mm/hugepages/hugepages-2048kB/"
                                     "nr_overcommit_hugepages")};
  // THP's enabled file shows every word with the chosen one bracketed, and takes the word
  const PutBack enabled{"/sys/kernel/mm/transparent_hugepage/enabled", kept.pic.thp.enabled.text};
  ASSERT_FALSE(overcommit.text.empty());
  ASSERT_FALSE(enabled.text.empty());
  const long was = std::stol(overcommit.text);
  const std::string other = enabled.text == "never" ? "madvise" : "never";
  ASSERT_TRUE(write_text(overcommit.path, std::to_string(was + 3)));
  ASSERT_TRUE(write_text(enabled.path, other));
  const Picture& pic = read_picture_kept(opts, &kept);
  EXPECT_EQ(kept.rereadings, 2);
  ASSERT_NE(pool(pic, 2048), nullptr);
  EXPECT_EQ(pool(pic, 2048)->overcommit.n, was + 3);
  EXPECT_EQ(pic.thp.enabled.text, other);
}

// The repeated report readings (--watch, --live) read the mount table only when the kernel
// says it changed: a hugetlbfs mounted or unmounted shows in the next reading.
TEST(KeptReading, OnThisMachineAMountShowsInTheNextReading) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a hugetlbfs needs root";
  qtest::TempDir dir;
  const std::string mnt = dir.file("huge");
  std::filesystem::create_directories(mnt);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mnt};
  KeptReading kept;
  ReadOptions opts;
  opts.top = 0;
  auto mounted = [&](const Picture& pic) {
    for (const HugetlbMount& m : pic.mounts)
      if (m.path == mnt) return true;
    return false;
  };
  EXPECT_FALSE(mounted(read_picture_kept(opts, &kept)));
  ASSERT_TRUE(kept.planned);
  EXPECT_FALSE(mounted(read_picture_kept(opts, &kept)));
  ASSERT_EQ(mount("none", mnt.c_str(), "hugetlbfs", 0, "pagesize=2M"), 0);
  const Picture& pic = read_picture_kept(opts, &kept);
  EXPECT_TRUE(mounted(pic));
  EXPECT_EQ(kept.rereadings, 2);
  ASSERT_EQ(umount(mnt.c_str()), 0);
  EXPECT_FALSE(mounted(read_picture_kept(opts, &kept)));
  EXPECT_EQ(kept.rereadings, 3);
}

}  // namespace
