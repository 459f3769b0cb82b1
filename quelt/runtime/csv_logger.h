// The CSV log of --logging: a header line, one row per sample and a final shutdown row,
// appended only to a file that is new, empty or carries this program's own header, each
// line written whole or not at all. Also the parent-directory creation shared with the PNG
// writer.
#pragma once
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

struct QueltCsvLogger {
  FILE* file = nullptr;              // open for appending; null when not open
  std::string app;                   // application name written into every row
  std::vector<std::string> columns;  // the extra columns, in order
  bool closed = true;                // false between a successful open and the shutdown row
  std::string path;                  // as given to open, for the write-failure message
  bool failing = false;              // the last row could not be written (already reported)

  QueltCsvLogger() = default;
  QueltCsvLogger(const QueltCsvLogger&) = delete;
  QueltCsvLogger& operator=(const QueltCsvLogger&) = delete;
  // Writes the shutdown row when the log is still open (no locking: static destruction).
  ~QueltCsvLogger();

  // Opens `path` for appending; false with the reason in `error` when refused or failed
  // (also when the header cannot be written).
  bool open(const std::string& path, const std::string& app, const std::vector<std::string>& columns,
            std::string& error);
  // One row: timestamp, app, event, then values[i] for each column (empty past the end),
  // in one write. A row that cannot be written whole (a full disk, the file size limit) is
  // cut off again, and the first such row after a written one prints "error: cannot write
  // logging file PATH: REASON" on standard error. True when the row was written.
  bool log(const std::vector<std::string>& values, const char* event);
  std::string header() const;
  // Writes the shutdown row and closes the stream, once.
  void close();
};

// The program's log and the mutex around every use of it.
extern QueltCsvLogger g_logger;
extern std::mutex g_log_mu;

// Under g_log_mu: the shutdown row and close, only the first time. Any thread, any number of times.
void quelt_close_logger();

// The application's values of its extra columns, as decimal strings in column order.
// Defined by the application (olvix: olvix/log_values.cpp).
std::vector<std::string> quelt_log_values();

// Creates the directories leading to `path` (not "." and not the root); failures are ignored.
void quelt_create_parent_dirs(const std::string& path);
