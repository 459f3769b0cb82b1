// The CSV logger: header check before appending, rows with a UTC timestamp written whole
// or cut off again, the shutdown row written exactly once (by quelt_close_logger or,
// failing that, at static destruction).
#include "quelt/runtime/csv_logger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

QueltCsvLogger g_logger;
std::mutex g_log_mu;

namespace {

// Appends `bytes` with one write on the unbuffered stream. A short or failed write (no
// space, the file size limit) is cut off again, so the file keeps ending in a whole line;
// false with the system's reason.
bool append_whole(FILE* file, const std::string& bytes, std::string& reason) {
  const int fd = fileno(file);
  struct stat before;
  const bool sized = fstat(fd, &before) == 0;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0)
    return true;
  reason = std::strerror(errno ? errno : EIO);
  if (sized && ftruncate(fd, before.st_size) != 0) {
    // Nothing more can be done here; the next line starts after what is there.
  }
  std::clearerr(file);
  return false;
}

}  // namespace

void quelt_create_parent_dirs(const std::string& path) {
  const size_t last = path.rfind('/');
  if (last == std::string::npos || last == 0) return;
  std::string prefix;
  auto create = [&prefix] {
    if (prefix.empty() || prefix == ".") return;
    std::error_code ignored;
    std::filesystem::create_directory(prefix, ignored);
  };
  for (size_t i = 0; i < last; ++i) {
    if (path[i] == '/') {
      create();
      prefix += '/';
    } else {
      prefix += path[i];
    }
  }
  create();
}

std::string QueltCsvLogger::header() const {
  std::string h = "timestamp,app,event";
  for (const std::string& c : columns) h += "," + c;
  return h;
}

bool QueltCsvLogger::open(const std::string& path, const std::string& app_name,
                          const std::vector<std::string>& extra_columns, std::string& error) {
  app = app_name;
  columns = extra_columns;
  this->path = path;
  failing = false;
  quelt_create_parent_dirs(path);

  bool has_header = false;
  bool ends_with_newline = true;
  if (FILE* in = std::fopen(path.c_str(), "rb")) {
    // The first line byte for byte (a NUL byte must not end the comparison early), at most
    // 4095 characters; the line end, also "\r\n", is removed below.
    std::string first;
    for (int c; first.size() < 4095 && (c = std::getc(in)) != EOF;) {
      first += static_cast<char>(c);
      if (c == '\n') break;
    }
    if (!first.empty()) {
      while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
      if (first != header()) {
        error = "logging file " + path + " exists with different header '" + first +
                "', expected '" + header() + "'; refusing to append/truncate";
        std::fclose(in);
        return false;
      }
      has_header = true;
      // A last line cut off (by a crash, or a header written without its line end) must not
      // swallow the first new row.
      ends_with_newline = std::fseek(in, -1, SEEK_END) == 0 && std::getc(in) == '\n';
    }
    std::fclose(in);
  }

  file = std::fopen(path.c_str(), "a");
  if (!file) {
    error = "cannot open logging file " + path + ": " + std::strerror(errno);
    return false;
  }
  // Each line goes out in one write of its own: nothing of it waits in a buffer.
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::string reason;
  if ((!has_header && !append_whole(file, header() + "\n", reason)) ||
      (has_header && !ends_with_newline && !append_whole(file, "\n", reason))) {
    error = "cannot write logging file " + path + ": " + reason;
    std::fclose(file);
    file = nullptr;
    return false;
  }
  closed = false;
  return true;
}

bool QueltCsvLogger::log(const std::vector<std::string>& values, const char* event) {
  if (!file) return false;
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  if (const std::tm* utc = std::gmtime(&now)) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", utc);
  std::string row = std::string(stamp) + "," + app + "," + event;
  for (size_t i = 0; i < columns.size(); ++i) row += "," + (i < values.size() ? values[i] : std::string());
  row += "\n";
  std::string reason;
  if (append_whole(file, row, reason)) {
    failing = false;
    return true;
  }
  // Once per run of failed rows: the next interval tries again without a message.
  if (!failing) std::fprintf(stderr, "error: cannot write logging file %s: %s\n", path.c_str(), reason.c_str());
  failing = true;
  return false;
}

void QueltCsvLogger::close() {
  if (!file || closed) return;
  log({}, "shutdown");
  std::fclose(file);
  file = nullptr;
  closed = true;
}

QueltCsvLogger::~QueltCsvLogger() { close(); }

void quelt_close_logger() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_logger.close();
}
