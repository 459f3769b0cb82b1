// olvix-stat --textfile: the file node_exporter's textfile collector reads is never seen
// partial while it is rewritten every 10 ms, is readable by the collector's user, leaves no
// temporary file behind, a folder it cannot write to is a clear error with status 1, a watch
// goes on through a full disk, and a new run removes what killed writers left.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/olvix_stat/run_stat.h"
#include "tests/stat_exporter/exposition.h"
#include "tests/stat_exporter/stat_process.h"
#include "tests/stat_exporter/stat_tree.h"
#include "tests/support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;

bool read_whole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Textfile, OnceWritesTheMetricsReadableByAll) {
  qtest::TempDir tree, out;
  stat_test::TreeValues v;
  ASSERT_TRUE(stat_test::write_tree(tree.path(), v));
  std::string path = out.file("olvix.prom");
  RunResult f = run_stat({"--textfile", path, "--root", tree.path()});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.out + f.err, "");
  std::string text;
  ASSERT_TRUE(read_whole(path, &text));
  auto series = stat_test::parse_exposition(text);
  EXPECT_EQ(stat_test::erase_timings(&series), 3u);
  EXPECT_EQ(series, stat_test::canonical(stat_test::expected_series(v)));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"olvix.prom"});
}

TEST(Textfile, AReaderNeverSeesAPartialFileWhileItIsRewrittenEvery10ms) {
  qtest::TempDir tree, out;
  stat_test::TreeValues v;
  ASSERT_TRUE(stat_test::write_tree(tree.path(), v));
  const auto want = stat_test::canonical(stat_test::expected_series(v));
  std::string path = out.file("olvix.prom");
  stat_test::Child writer(stat_binary(),
                          {"--textfile", path, "--watch", "0.01", "--root", tree.path()});
  auto start = Clock::now();
  while (!std::ifstream(path) && Clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  long reads = 0, partial = 0;
  std::set<double> versions;  // each writing has its own scrape duration
  std::string first_bad;
  start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(10)) {
    std::string text;
    if (!read_whole(path, &text)) {
      ++partial;  // the file must always be there
      continue;
    }
    ++reads;
    auto series = stat_test::parse_exposition(text);
    versions.insert(series["olvix_scrape_duration_seconds{}"]);
    bool whole = !text.empty() && text.back() == '\n' && stat_test::erase_timings(&series) == 3 &&
                 series == want;
    if (!whole && partial++ == 0) first_bad = text;
  }
  EXPECT_EQ(writer.stop(), 0) << writer.err();
  EXPECT_EQ(partial, 0) << "first partial read:\n" << first_bad;
  EXPECT_GT(reads, 1000);
  EXPECT_GT(versions.size(), 100u) << "rewrites seen";
  EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"olvix.prom"});
  EXPECT_EQ(writer.err(), "");
}

TEST(Textfile, AFolderThatCannotBeWrittenIsAClearErrorAndTheOldFileStays) {
  qtest::TempDir top;
  ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
  std::string dir = top.file("textfiles");
  ASSERT_TRUE(qtest::write_file(dir + "/olvix.prom", "old\n"));
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  // As nobody (the folder belongs to root).
  RunResult f = run_program({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                             stat_binary(), "--textfile", dir + "/olvix.prom", "--top", "0"});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err, "olvix-stat: cannot write " + dir + "/olvix.prom: Permission denied\n");
  std::string text;
  ASSERT_TRUE(read_whole(dir + "/olvix.prom", &text));
  EXPECT_EQ(text, "old\n");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"olvix.prom"});

  RunResult missing = run_stat({"--textfile", top.file("none/olvix.prom"), "--top", "0"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "olvix-stat: cannot write " + top.file("none/olvix.prom") +
                             ": No such file or directory\n");

  RunResult folder = run_stat({"--textfile", dir, "--top", "0"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "olvix-stat: cannot write " + dir + ": Is a directory\n");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"olvix.prom"});
}

// A small tmpfs over dir in this process's own mount namespace (so nothing of the machine
// changes), unmounted at the end.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& dir) : dir_(dir) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      why_ = std::string("no private mount namespace: ") + std::strerror(errno);
    else if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0)
      why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    else
      mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  const std::string& why_not() const { return why_; }
  // Writes file until the disk is full.
  bool fill(const std::string& file) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    bool full = errno == ENOSPC;
    close(fd);
    return full;
  }

 private:
  std::string dir_, why_;
  bool mounted_ = false;
};

std::map<std::string, double> series_of(const std::string& path) {
  std::string text;
  if (!read_whole(path, &text)) return {};
  auto series = stat_test::parse_exposition(text);
  stat_test::erase_timings(&series);
  return series;
}

TEST(Textfile, AWatchGoesOnThroughAFullDiskAndTheOldFileStaysWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "a tmpfs in a private mount namespace needs root";
  qtest::TempDir tree, top;
  SmallDisk disk(top.path());
  if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
  stat_test::TreeValues v;
  ASSERT_TRUE(stat_test::write_tree(tree.path(), v));
  std::string path = top.file("olvix.prom"), filler = top.file("filler");
  stat_test::Child writer(stat_binary(),
                          {"--textfile", path, "--watch", "0.05", "--root", tree.path()});
  auto start = Clock::now();
  auto want = stat_test::canonical(stat_test::expected_series(v));
  while (series_of(path) != want && Clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(series_of(path), want);

  ASSERT_TRUE(disk.fill(filler));
  std::string before;
  ASSERT_TRUE(read_whole(path, &before));
  v.pages_2m_free = 5;  // what the next good writing must show
  ASSERT_TRUE(stat_test::write_tree(tree.path(), v));
  const std::string full = "olvix-stat: cannot write " + path + ": No space left on device\n";
  ASSERT_TRUE(writer.wait_err(full, 5000)) << writer.err();
  std::this_thread::sleep_for(std::chrono::seconds(1));  // twenty more failed writings
  EXPECT_EQ(writer.err(), full) << "one message for the whole run of failures";
  std::string during;
  ASSERT_TRUE(read_whole(path, &during));
  EXPECT_EQ(during, before);
  EXPECT_EQ(names_in(top.path()), (std::vector<std::string>{"filler", "olvix.prom"}));
  EXPECT_FALSE(writer.exited());

  ASSERT_EQ(unlink(filler.c_str()), 0);
  const std::string again = "olvix-stat: writing " + path + " again\n";
  ASSERT_TRUE(writer.wait_err(full + again, 5000)) << writer.err();
  EXPECT_EQ(series_of(path), stat_test::canonical(stat_test::expected_series(v)));

  ASSERT_TRUE(disk.fill(filler));  // a second run of failures is told again
  EXPECT_TRUE(writer.wait_err(full + again + full, 5000)) << writer.err();
  EXPECT_EQ(writer.stop(), 0);
  EXPECT_EQ(writer.err(), full + again + full);
  EXPECT_EQ(names_in(top.path()), (std::vector<std::string>{"filler", "olvix.prom"}));
}

bool set_age(const std::string& path, int seconds) {
  timespec t[2];
  clock_gettime(CLOCK_REALTIME, &t[0]);
  t[0].tv_sec -= seconds;
  t[1] = t[0];
  return utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW) == 0;
}

bool is_temporary(const std::string& name) {
  return name.size() == 18 && name.rfind(".olvix.prom.", 0) == 0;
}

TEST(Textfile, ANewRunRemovesTheStaleTemporariesOfKilledWritersAndNothingElse) {
  qtest::TempDir tree, out;
  ASSERT_TRUE(stat_test::write_tree(tree.path(), stat_test::TreeValues{}));
  std::string path = out.file("olvix.prom");
  const std::vector<std::string> args = {"--textfile", path,     "--watch",
                                         "0.001",      "--root", tree.path()};
  // How long a writer takes to its first file here (a sanitizer build starts slower), so that
  // the kills below fall while it writes, not before it has begun.
  auto started = std::chrono::steady_clock::now();
  {
    stat_test::Child first(stat_binary(), args);
    while (access(path.c_str(), F_OK) != 0 &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(first.pid(), SIGKILL);
  }
  const auto start_us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
  for (const std::string& name : names_in(out.path()))
    if (is_temporary(name)) unlink(out.file(name).c_str());
  // Writers killed at random moments: some die between their temporary file and its rename.
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    stat_test::Child writer(stat_binary(), args);
    std::this_thread::sleep_for(std::chrono::microseconds(start_us / 2 + random() % 20000));
    kill(writer.pid(), SIGKILL);
  }
  std::vector<std::string> left;
  for (const std::string& name : names_in(out.path()))
    if (is_temporary(name)) left.push_back(name);
  EXPECT_GT(left.size(), 0u) << "no writer was killed between its temporary file and its rename";
  for (const std::string& name : left) ASSERT_TRUE(set_age(out.file(name), 120));

  // One more such file, and beside them names that are not its own temporaries, and one that
  // is but is young.
  ASSERT_TRUE(qtest::write_file(out.file(".olvix.prom.Ab3dE9"), "olvix_build_info"));
  ASSERT_TRUE(set_age(out.file(".olvix.prom.Ab3dE9"), 61));
  ASSERT_TRUE(qtest::write_file(out.file(".olvix.prom.Zz9Yy8"), "a writer still going\n"));
  const char* others[] = {".olvix.prom.abc12",  ".olvix.prom.abc1234", ".olvix.prom.ab-d12",
                          ".other.prom.Ab3dE9", "olvix.prom.Ab3dE9",   "sub/.olvix.prom.Ab3dE9"};
  for (const char* name : others) {
    ASSERT_TRUE(qtest::write_file(out.file(name), "not olvix-stat's\n"));
    ASSERT_TRUE(set_age(out.file(name), 120));
  }
  ASSERT_EQ(mkdir(out.file(".olvix.prom.Dir123").c_str(), 0755), 0);
  ASSERT_TRUE(set_age(out.file(".olvix.prom.Dir123"), 120));
  ASSERT_EQ(symlink(out.file("olvix.prom").c_str(), out.file(".olvix.prom.Lnk123").c_str()), 0);
  ASSERT_TRUE(set_age(out.file(".olvix.prom.Lnk123"), 120));

  RunResult f = run_stat({"--textfile", path, "--root", tree.path()});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.err, "");
  EXPECT_EQ(
      names_in(out.path()),
      (std::vector<std::string>{".olvix.prom.Dir123", ".olvix.prom.Lnk123", ".olvix.prom.Zz9Yy8",
                                ".olvix.prom.ab-d12", ".olvix.prom.abc12", ".olvix.prom.abc1234",
                                ".other.prom.Ab3dE9", "olvix.prom", "olvix.prom.Ab3dE9", "sub"}));
  EXPECT_EQ(names_in(out.file("sub")), std::vector<std::string>{".olvix.prom.Ab3dE9"});
  std::printf("temporary files left by 300 killed writers: %zu\n", left.size());
}

}  // namespace
