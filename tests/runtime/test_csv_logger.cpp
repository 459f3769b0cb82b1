// The CSV logger on real files: new trees, empty files, headers accepted and refused (the
// file left as it was), open failures with the system's reason, short and long value lists,
// the single shutdown row, the timestamp of each row, and rows that do not fit.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "quelt/runtime/csv_logger.h"
#include "tests/runtime/runtime_test_util.h"
#include "tests/support/capture.h"
#include "tests/support/tempdir.h"

namespace {

using rtest::kTextEol;
const std::vector<std::string> kCols = {"mem_available_kb", "mem_free_kb", "swap_free_kb"};
const char kHeader[] = "timestamp,app,event,mem_available_kb,mem_free_kb,swap_free_kb";

std::string now_stamp() {
  char s[32];
  const std::time_t t = std::time(nullptr);
  std::strftime(s, sizeof s, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return s;
}

// The file's lines with their timestamps checked (format, and taken while the test ran) and
// replaced by "T".
std::vector<std::string> rows_of(const std::string& bytes, const std::string& before,
                                 const std::string& after) {
  static const std::regex stamp("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ,");
  std::vector<std::string> rows;
  const std::string eol = kTextEol;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find(eol, at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated line: " << bytes.substr(at);
      break;
    }
    std::string line = bytes.substr(at, end - at);
    at = end + eol.size();
    if (line.rfind("timestamp,", 0) != 0) {
      EXPECT_TRUE(std::regex_search(line, stamp)) << line;
      const std::string t = line.substr(0, 20);
      EXPECT_LE(before, t);
      EXPECT_LE(t, after);
      line = "T" + line.substr(20);
    }
    rows.push_back(line);
  }
  return rows;
}

TEST(CsvLogger, NewFileInANewTree) {
  qtest::TempDir dir;
  const std::string path = dir.file("a/b/c.csv");
  const std::string before = now_stamp();
  {
    QueltCsvLogger log;
    std::string error;
    ASSERT_TRUE(log.open(path, "olvix", kCols, error)) << error;
    EXPECT_TRUE(rtest::is_directory(dir.file("a")));
    EXPECT_TRUE(rtest::is_directory(dir.file("a/b")));
    EXPECT_FALSE(log.closed);
    log.log({"812", "64", "0"}, "sample");
    log.log({"1", "2"}, "sample");            // short: the missing value is empty
    log.log({"1", "2", "3", "4"}, "sample");  // long: the surplus is dropped
    // Rows reach the file at once (flushed per line).
    EXPECT_EQ(rows_of(rtest::read_file(path), before, now_stamp()).size(), 4u);
  }  // destruction writes the shutdown row
  EXPECT_EQ(rows_of(rtest::read_file(path), before, now_stamp()),
            (std::vector<std::string>{kHeader, "T,olvix,sample,812,64,0", "T,olvix,sample,1,2,",
                                      "T,olvix,sample,1,2,3", "T,olvix,shutdown,,,"}));
}

TEST(CsvLogger, HeaderWithoutColumns) {
  QueltCsvLogger log;
  log.columns = {};
  EXPECT_EQ(log.header(), "timestamp,app,event");
  log.columns = {"x", "y"};
  EXPECT_EQ(log.header(), "timestamp,app,event,x,y");
}

TEST(CsvLogger, EmptyFileGetsTheHeader) {
  qtest::TempDir dir;
  const std::string path = dir.file("empty.csv");
  qtest::write_file(path, "");
  const std::string before = now_stamp();
  QueltCsvLogger log;
  std::string error;
  ASSERT_TRUE(log.open(path, "olvix", kCols, error)) << error;
  log.log({"5", "6", "7"}, "sample");
  log.close();
  EXPECT_EQ(rows_of(rtest::read_file(path), before, now_stamp()),
            (std::vector<std::string>{kHeader, "T,olvix,sample,5,6,7", "T,olvix,shutdown,,,"}));
}

// Opens the existing log at path, writes the sample row 1,2,3, closes it and returns the
// file's bytes ("" when it would not open).
std::string append_one_sample(const std::string& path) {
  QueltCsvLogger log;
  std::string error;
  if (!log.open(path, "olvix", kCols, error)) {
    ADD_FAILURE() << error;
    return "";
  }
  log.log({"1", "2", "3"}, "sample");
  log.close();
  return rtest::read_file(path);
}

TEST(CsvLogger, OwnHeaderEndedByCrLfIsAppendedTo) {
  qtest::TempDir dir;
  const std::string path = dir.file("crlf.csv");
  const std::string old = std::string(kHeader) + "\r\n2024-05-01T10:00:00Z,olvix,shutdown,,,\r\n";
  qtest::write_file(path, old);
  const std::string bytes = append_one_sample(path);
  ASSERT_EQ(bytes.compare(0, old.size(), old), 0) << bytes;
  EXPECT_EQ(rows_of(bytes.substr(old.size()), "2000", "9999"),
            (std::vector<std::string>{"T,olvix,sample,1,2,3", "T,olvix,shutdown,,,"}));
}

TEST(CsvLogger, ForeignHeaderIsRefusedAndTheFileKept) {
  qtest::TempDir dir;
  struct Case {
    std::string first_line;
    std::string content;
  };
  // A NUL byte after the own header makes a different first line too.
  const std::string nul_first = std::string(kHeader) + std::string("\0,rows", 6);
  const Case cases[] = {
      {"timestamp,app,event,rows", "timestamp,app,event,rows\n2024-05-01T10:00:00Z,other,sample,3\n"},
      {"timestamp,app,event,mem_available_kb,mem_free_kb",
       "timestamp,app,event,mem_available_kb,mem_free_kb\r\n"},
      {"hello", "hello"},
      {"", "\n\nx"},
      {nul_first, nul_first + "\n2024-05-01T10:00:00Z,other,sample,1,2,3,4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    const std::string path = dir.file("foreign.csv");
    qtest::write_file(path, c.content);
    QueltCsvLogger log;
    std::string error;
    EXPECT_FALSE(log.open(path, "olvix", kCols, error));
    EXPECT_EQ(error, "logging file " + path + " exists with different header '" + c.first_line +
                         "', expected '" + kHeader + "'; refusing to append/truncate");
    EXPECT_EQ(log.file, nullptr);
    EXPECT_TRUE(log.closed);
    EXPECT_EQ(log.app, "olvix");  // stored whatever the outcome
    EXPECT_EQ(log.columns, kCols);
    log.log({"1", "2", "3"}, "sample");  // not open: nothing happens
    log.close();
    EXPECT_EQ(rtest::read_file(path), c.content);
  }
}

// An accepted file whose last line has no line end (a crash mid-row, or a header written
// without one) keeps that line; the new rows start on lines of their own.
TEST(CsvLogger, CutOffLastLineIsEndedBeforeNewRows) {
  qtest::TempDir dir;
  const std::string cut_row = "2024-05-01T10:00:00Z,olvix,sam";
  for (const std::string& old :
       {std::string(kHeader), std::string(kHeader) + kTextEol + cut_row}) {
    SCOPED_TRACE(old);
    const std::string path = dir.file("cut.csv");
    qtest::write_file(path, old);
    const std::string bytes = append_one_sample(path);
    ASSERT_EQ(bytes.compare(0, old.size(), old), 0) << bytes;
    EXPECT_EQ(rows_of(bytes.substr(old.size() + std::strlen(kTextEol)), "2000", "9999"),
              (std::vector<std::string>{"T,olvix,sample,1,2,3", "T,olvix,shutdown,,,"}))
        << bytes;
    EXPECT_EQ(bytes.substr(old.size(), std::strlen(kTextEol)), kTextEol);
    // The log still opens next time: its first line is the header.
    QueltCsvLogger again;
    std::string error;
    EXPECT_TRUE(again.open(path, "olvix", kCols, error)) << error;
  }
}

TEST(CsvLogger, OpenFailureGivesTheSystemReason) {
  qtest::TempDir dir;
  qtest::write_file(dir.file("plain"), "x");
  for (const std::string& path : {dir.file("plain/log.csv"), dir.path()}) {
    SCOPED_TRACE(path);
    errno = 0;
    FILE* probe = std::fopen(path.c_str(), "a");
    ASSERT_EQ(probe, nullptr);
    const std::string reason = std::strerror(errno);
    QueltCsvLogger log;
    std::string error;
    EXPECT_FALSE(log.open(path, "olvix", kCols, error));
    EXPECT_EQ(error, "cannot open logging file " + path + ": " + reason);
    EXPECT_EQ(log.file, nullptr);
    EXPECT_TRUE(log.closed);
  }
#ifndef _WIN32
  std::string error;
  QueltCsvLogger log;
  EXPECT_FALSE(log.open(dir.file("plain/log.csv"), "olvix", kCols, error));
  EXPECT_EQ(error, "cannot open logging file " + (dir.file("plain/log.csv")) + ": Not a directory");
#endif
}

TEST(CsvLogger, CloseTwiceWritesOneShutdownRow) {
  qtest::TempDir dir;
  const std::string path = dir.file("g.csv");
  std::string error;
  {
    std::lock_guard<std::mutex> lock(g_log_mu);
    ASSERT_TRUE(g_logger.open(path, "olvix", kCols, error)) << error;
    g_logger.log({"1", "2", "3"}, "sample");
  }
  quelt_close_logger();
  quelt_close_logger();
  EXPECT_EQ(g_logger.file, nullptr);
  EXPECT_TRUE(g_logger.closed);
  {
    std::lock_guard<std::mutex> lock(g_log_mu);
    g_logger.log({"4", "5", "6"}, "sample");  // closed: nothing is written
  }
  EXPECT_EQ(rows_of(rtest::read_file(path), "2000", "9999"),
            (std::vector<std::string>{kHeader, "T,olvix,sample,1,2,3", "T,olvix,shutdown,,,"}));
}

TEST(CsvLogger, RelativePathsAndDotComponents) {
  qtest::TempDir dir;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  QueltCsvLogger plain, nested;
  std::string error;
  EXPECT_TRUE(plain.open("plain.csv", "app", {}, error)) << error;
  EXPECT_TRUE(nested.open("./x/../y/z.csv", "app", {}, error)) << error;
  plain.close();
  nested.close();
  std::filesystem::current_path(old);
  EXPECT_TRUE(rtest::file_exists(dir.file("plain.csv")));
  EXPECT_TRUE(rtest::is_directory(dir.file("x")));
  EXPECT_TRUE(rtest::is_directory(dir.file("y")));
  EXPECT_EQ(rows_of(rtest::read_file(dir.file("y/z.csv")), "2000", "9999"),
            (std::vector<std::string>{"timestamp,app,event", "T,app,shutdown"}));
}

TEST(CsvLogger, ParentDirectoriesOfAbsolutePaths) {
  qtest::TempDir dir;
  quelt_create_parent_dirs(dir.file("p/q//r/file"));
  EXPECT_TRUE(rtest::is_directory(dir.file("p/q/r")));
  EXPECT_FALSE(rtest::file_exists(dir.file("p/q/r/file")));
  quelt_create_parent_dirs("/");         // only "/": nothing to create
  quelt_create_parent_dirs("file.csv");  // no "/": nothing to create
}

#ifndef _WIN32
// Rows that do not fit (the file size limit; a full disk fails the same way) are cut off
// again: the file ends in whole lines. The first failure after a written row is told once.
TEST(CsvLogger, RowThatDoesNotFitIsCutOffAndToldOnce) {
  qtest::TempDir dir;
  const std::string path = dir.file("limited.csv");
  std::string old = std::string(kHeader) + "\n";
  for (int i = 0; i < 20; ++i) old += "2024-05-01T10:00:00Z,olvix,sample,1,2,3\n";
  qtest::write_file(path, old);
  QueltCsvLogger log;
  std::string error;
  ASSERT_TRUE(log.open(path, "olvix", kCols, error)) << error;
  const std::string told = "error: cannot write logging file " + path + ": File too large\n";
  bool first = true, second = true;
  {
    rtest::FileSizeLimit limit(old.size() + 30);  // a row takes 43 bytes
    EXPECT_EQ(qtest::capture_stderr([&] {
                first = log.log({"812", "64", "0"}, "sample");
                second = log.log({"812", "64", "0"}, "sample");
              }),
              told);
  }
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(rtest::read_file(path), old);

  EXPECT_EQ(qtest::capture_stderr([&] { first = log.log({"5", "6", "7"}, "sample"); }), "");
  EXPECT_TRUE(first);
  const std::string grown = rtest::read_file(path);
  EXPECT_EQ(rows_of(grown.substr(old.size()), "2000", "9999"),
            (std::vector<std::string>{"T,olvix,sample,5,6,7"}));

  // A new run of failures is told again; the shutdown row (39 bytes) follows the same rule.
  {
    rtest::FileSizeLimit limit(grown.size() + 30);
    EXPECT_EQ(qtest::capture_stderr([&] {
                log.log({"8", "9", "10"}, "sample");
                log.close();
              }),
              told);
  }
  EXPECT_TRUE(log.closed);
  EXPECT_EQ(rtest::read_file(path), grown);
}

TEST(CsvLogger, HeaderThatDoesNotFitRefusesTheLog) {
  qtest::TempDir dir;
  const std::string path = dir.file("new.csv");
  QueltCsvLogger log;
  std::string error;
  {
    rtest::FileSizeLimit limit(10);
    EXPECT_FALSE(log.open(path, "olvix", kCols, error));
  }
  EXPECT_EQ(error, "cannot write logging file " + path + ": File too large");
  EXPECT_EQ(log.file, nullptr);
  EXPECT_TRUE(log.closed);
  EXPECT_EQ(rtest::read_file(path), "");
}
#endif

}  // namespace
