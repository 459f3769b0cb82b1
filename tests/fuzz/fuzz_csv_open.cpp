// Fuzz target: QueltCsvLogger::open on arbitrary existing file contents (or no file, or a
// file or folder in the way), then a few rows and the shutdown row. A refused file must keep
// every byte; an accepted one may only grow, and what it grows by must be whole rows, each on
// a line of its own, after the header when the file had none.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quelt/runtime/csv_logger.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

constexpr size_t kFirstLineChars = 4095;

const std::vector<std::string> kColumnSets[] = {
    {"mem_available_kb", "mem_free_kb", "swap_free_kb"},
    {},
    {"a"},
    {"x,y", ""},
};

// The first line as the logger reads it: at most 4095 bytes up to a line feed, with every
// trailing line feed and carriage return removed.
std::string first_line(const std::string& content) {
  std::string line = content.substr(0, kFirstLineChars);
  const size_t lf = line.find('\n');
  if (lf != std::string::npos) line.resize(lf + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "YYYY-MM-DDTHH:MM:SSZ,app,event" then one "," + value per column, then "\n".
bool is_row(const std::string& text, size_t* at, const std::string& app, const char* event,
            const std::vector<std::string>& values, size_t columns) {
  const char* const shape = "dddd-dd-ddTdd:dd:ddZ";
  size_t i = *at;
  for (size_t k = 0; shape[k]; k++, i++) {
    if (i >= text.size()) return false;
    if (shape[k] == 'd' ? !is_digit(text[i]) : text[i] != shape[k]) return false;
  }
  std::string rest = "," + app + "," + event;
  for (size_t c = 0; c < columns; c++)
    rest += "," + (c < values.size() ? values[c] : std::string());
  rest += "\n";
  if (text.compare(i, rest.size(), rest) != 0) return false;
  *at = i + rest.size();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::vector<std::string>& columns = kColumnSets[in.ConsumeIntegralInRange(0, 3)];
  const std::string app = in.ConsumeBool() ? "olvix" : "app";
  const std::string root = qfuzz::scratch_dir() + "/csv";
  qfuzz::remove_tree(root);
  qfuzz::check(mkdir(root.c_str(), 0755) == 0, "cannot create the scratch folder");

  // What stands at the path: nothing, a file with the input's bytes, a folder; or a file
  // where a parent folder should be.
  enum { kNone, kFile, kFolder, kFileAsParent } what = kFile;
  switch (in.ConsumeIntegralInRange(0, 15)) {
    case 0: what = kNone; break;
    case 1: what = kFolder; break;
    case 2: what = kFileAsParent; break;
    default: break;
  }
  const bool nested = what == kFileAsParent || in.ConsumeBool();
  const std::string parent = root + (nested ? "/a/b" : "");
  const std::string path = parent + "/log.csv";
  std::vector<std::vector<std::string>> rows(in.ConsumeIntegralInRange(0, 3));
  for (auto& row : rows) {
    const int n = in.ConsumeIntegralInRange(0, 4);
    for (int k = 0; k < n; k++) row.push_back(std::to_string(in.ConsumeIntegral<long>()));
  }
  const std::string content = in.ConsumeRemainingBytesAsString();

  std::string blocker;  // the file standing where a folder is wanted
  if (what == kFileAsParent) {
    qfuzz::check(mkdir((root + "/a").c_str(), 0755) == 0, "mkdir a");
    blocker = root + "/a/b";
    qfuzz::check(qfuzz::write_file(blocker, content), "cannot write the blocking file");
  } else if (nested && (what != kNone || in.ConsumeBool())) {
    qfuzz::check(mkdir((root + "/a").c_str(), 0755) == 0 && mkdir(parent.c_str(), 0755) == 0,
                 "cannot create the parent folders");
  }
  if (what == kFile) qfuzz::check(qfuzz::write_file(path, content), "cannot write the log file");
  if (what == kFolder) qfuzz::check(mkdir(path.c_str(), 0755) == 0, "cannot create the folder");

  QueltCsvLogger logger;
  std::string error;
  const bool ok = logger.open(path, app, columns, error);
  qfuzz::check(logger.app == app && logger.columns == columns, "app and columns not stored");

  std::string header = "timestamp,app,event";
  for (const std::string& c : columns) header += "," + c;
  qfuzz::check(logger.header() == header, "header differs");

  bool want_ok = true;
  std::string want_error;
  if (what == kFolder || what == kFileAsParent) {
    want_ok = false;
    want_error = "cannot open logging file " + path + ": " +
                 std::strerror(what == kFolder ? EISDIR : ENOTDIR);
  } else if (what == kFile && !content.empty() && first_line(content) != header) {
    want_ok = false;
    want_error = "logging file " + path + " exists with different header '" + first_line(content) +
                 "', expected '" + header + "'; refusing to append/truncate";
  }
  qfuzz::check(ok == want_ok,
               "accepted or refused against the header rule: " + qfuzz::quoted(content));

  if (!ok) {
    qfuzz::check(error == want_error, "error text differs: " + qfuzz::quoted(error));
    qfuzz::check(logger.file == nullptr && logger.closed, "a refused log is left open");
    if (what == kFile)
      qfuzz::check(qfuzz::read_file(path) == content, "a refused file was changed");
    if (what == kFileAsParent)
      qfuzz::check(qfuzz::read_file(blocker) == content, "the blocking file was changed");
    logger.close();
    return 0;
  }

  qfuzz::check(logger.file != nullptr && !logger.closed, "an accepted log is not open");
  for (const auto& row : rows) logger.log(row, "sample");
  logger.close();
  logger.close();
  qfuzz::check(logger.file == nullptr && logger.closed, "the log is still open after close");

  const auto now = qfuzz::read_file(path);
  qfuzz::check(now.has_value(), "the log file is gone");
  const std::string& text = *now;
  const std::string old = what == kFile ? content : std::string();
  qfuzz::check(text.compare(0, old.size(), old) == 0 && text.size() > old.size(),
               "an accepted file did not only grow: " + qfuzz::quoted(content));
  size_t at = old.size();
  if (old.empty()) {
    qfuzz::check(text.compare(0, header.size() + 1, header + "\n") == 0,
                 "the header was not written first");
    at = header.size() + 1;
  } else if (old.back() != '\n') {
    // The last line of the file was cut off: the new rows start on a line of their own.
    qfuzz::check(at < text.size() && text[at] == '\n',
                 "a new row was glued to the last line: " + qfuzz::quoted(text));
    at++;
  }
  for (const auto& row : rows)
    qfuzz::check(is_row(text, &at, app, "sample", row, columns.size()),
                 "a sample row is malformed: " + qfuzz::quoted(text));
  qfuzz::check(is_row(text, &at, app, "shutdown", {}, columns.size()),
               "the shutdown row is malformed");
  qfuzz::check(at == text.size(), "bytes after the shutdown row");
  return 0;
}
