// olvix-stat --textfile: the file node_exporter's textfile collector reads is never seen
// partial while it is rewritten every 10 ms, is readable by the collector's user, leaves no
// temporary file behind, and a folder it cannot write to is a clear error with status 1.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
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
  EXPECT_EQ(series.erase("olvix_scrape_duration_seconds{}"), 1u);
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
    bool whole = !text.empty() && text.back() == '\n' &&
                 series.erase("olvix_scrape_duration_seconds{}") == 1 && series == want;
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

}  // namespace
