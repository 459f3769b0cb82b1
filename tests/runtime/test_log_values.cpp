// olvix's CSV columns: the three meminfo keys read from a file the test writes (exact keys,
// later lines win, negatives kept, over-long lines and overflowing numbers refused), zeros
// without the file, and the rows they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "olvix/huge.h"
#include "olvix/log_values.h"
#include "quelt/runtime/csv_logger.h"
#include "tests/runtime/runtime_test_util.h"
#include "tests/support/tempdir.h"

namespace {

using Values = std::vector<std::string>;

// Points the meminfo path elsewhere for the scope.
class MeminfoAt {
 public:
  explicit MeminfoAt(const std::string& path) : old_(kernel_paths().meminfo) {
    kernel_paths().meminfo = path;
  }
  ~MeminfoAt() { kernel_paths().meminfo = old_; }

 private:
  std::string old_;
};

TEST(LogValues, NameAndColumns) {
  EXPECT_STREQ(kOlvixAppName, "olvix");
  EXPECT_EQ(olvix_log_columns(), (Values{"mem_available_kb", "mem_free_kb", "swap_free_kb"}));
}

TEST(LogValues, ReadsTheThreeKeys) {
  qtest::TempDir dir;
  struct Case {
    const char* title;
    std::string meminfo;
    Values values;
  };
  const Case cases[] = {
      {"a real layout",
       "MemTotal:       16318412 kB\nMemFree:          813552 kB\nMemAvailable:   11927000 kB\n"
       "Buffers:          402396 kB\nSwapTotal:       2097148 kB\nSwapFree:        2097148 kB\n",
       {"11927000", "813552", "2097148"}},
      {"keys are exact and case-sensitive",
       "MemAvailableX: 5 kB\nmemfree: 6 kB\n MemFree: 7 kB\nSwapFree : 8 kB\nMemFree: 9 kB\n",
       {"0", "9", "0"}},
      {"the last line of a key wins; negatives keep their sign",
       "SwapFree: 1 kB\nSwapFree: -42 kB\nMemAvailable:12\n",
       {"12", "0", "-42"}},
      {"lines without a number are skipped",
       "MemFree: kB\nMemFree:\nMemAvailable 5\nMemFree: 3\n",
       {"0", "3", "0"}},
      {"empty file", "", {"0", "0", "0"}},
      // Lines are read as the huge-page reader reads them (256-byte buffer).
      {"the tail of an over-long line is not a line of its own",
       "MemFree: 5 kB\n" + std::string(255, 'x') +
           "SwapFree: 7 kB\nMemAvailable: " + std::string(300, ' ') + "8 kB\n",
       {"0", "5", "0"}},
      {"a line of 255 bytes still fits",
       "MemFree:" + std::string(244, ' ') + "123\n",
       {"0", "123", "0"}},
      {"a number cut by the buffer's end is refused",
       "MemFree: 4\nMemFree:" + std::string(245, ' ') + "1234 kB\n",
       {"0", "4", "0"}},
      {"numbers outside long are refused",
       "MemAvailable: 3 kB\nMemAvailable: 99999999999999999999 kB\n"
       "SwapFree: -99999999999999999999 kB\n",
       {"3", "0", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string path = dir.file("meminfo");
    qtest::write_file(path, c.meminfo);
    MeminfoAt at(path);
    EXPECT_EQ(olvix_log_values(), c.values);
  }
}

TEST(LogValues, ZerosWithoutMeminfo) {
  qtest::TempDir dir;
  MeminfoAt at(dir.file("no-such-file"));
  EXPECT_EQ(olvix_log_values(), (Values{"0", "0", "0"}));
}

TEST(LogValues, RowsOfTheLog) {
  qtest::TempDir dir;
  qtest::write_file(dir.file("meminfo"), "MemFree: 64 kB\nMemAvailable: 812 kB\nSwapFree: 0 kB\n");
  MeminfoAt at(dir.file("meminfo"));
  const std::string path = dir.file("log/olvix.csv");
  {
    QueltCsvLogger log;
    std::string error;
    ASSERT_TRUE(log.open(path, kOlvixAppName, olvix_log_columns(), error)) << error;
    log.log(olvix_log_values(), "sample");
  }
  const std::string eol = rtest::kTextEol;
  const std::string bytes = rtest::read_file(path);
  const std::string header = "timestamp,app,event,mem_available_kb,mem_free_kb,swap_free_kb" + eol;
  ASSERT_EQ(bytes.compare(0, header.size(), header), 0) << bytes;
  EXPECT_NE(bytes.find("Z,olvix,sample,812,64,0" + eol), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("Z,olvix,shutdown,,," + eol), std::string::npos) << bytes;
}

}  // namespace
