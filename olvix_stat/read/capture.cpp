// The capture stamp: three lines, "olvix-stat capture", "time <ISO 8601 UTC>" and
// "kernel <release>" (left out when the release is not known).
#include "olvix_stat/read/capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "olvix_stat/read/common.h"

namespace {

const char kFirstLine[] = "olvix-stat capture\n";

bool write_whole(const std::string& path, const std::string& bytes, std::string* error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return *error = strerror(errno), false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? strerror(errno) : "short write";
      close(fd);
      return false;
    }
    done += (size_t)n;
  }
  if (close(fd) != 0) return *error = strerror(errno), false;
  return true;
}

}  // namespace

bool prepare_capture(const std::string& dir, std::string* error) {
  for (size_t i = 1; i <= dir.size(); i++)
    if (i == dir.size() || dir[i] == '/') {
      std::string part = dir.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST && i == dir.size())
        return *error = strerror(errno), false;
    }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return *error = strerror(errno), false;
  if (!S_ISDIR(st.st_mode)) return *error = strerror(ENOTDIR), false;
  return write_whole(join_root(dir, kCaptureStamp), "", error);
}

std::string kernel_release(Source& src) {
  std::string text;
  if (read_file_text(src, "proc/sys/kernel/osrelease", &text) != Value::State::known) return "";
  text = trim_blank(text);
  return text.find('\n') == std::string::npos ? text : "";
}

bool write_capture_stamp(const std::string& dir, const Picture& pic, std::string* error) {
  std::string kernel = pic.kernel;
  if (!pic.captured) {
    Source src = source_at(pic.root);
    kernel = kernel_release(src);
  }
  std::string text = std::string(kFirstLine) + "time " + iso_time(pic.time_unix) + "\n";
  if (!kernel.empty()) text += "kernel " + kernel + "\n";
  return write_whole(join_root(dir, kCaptureStamp), text, error);
}

void read_capture_stamp(Source& src, Picture* pic) {
  ReadPlan* plan = src.plan;
  bool capture = src.capture;
  src.plan = nullptr;
  src.capture = false;
  std::string text;
  Value::State s = read_file_text(src, kCaptureStamp, &text);
  src.plan = plan;
  src.capture = capture;
  if (s != Value::State::known || text.compare(0, sizeof kFirstLine - 1, kFirstLine) != 0) return;
  for_each_line(std::string_view(text).substr(sizeof kFirstLine - 1), [&](std::string_view view) {
    std::string line(view);
    if (line.compare(0, 5, "time ") == 0) {
      struct tm tm = {};
      const char* end = strptime(line.c_str() + 5, "%Y-%m-%dT%H:%M:%SZ", &tm);
      if (end && !*end) {
        pic->time_unix = (int64_t)timegm(&tm);
        pic->captured = true;
      }
    } else if (line.compare(0, 7, "kernel ") == 0) {
      pic->kernel = line.substr(7);
    }
  });
  if (!pic->captured) pic->kernel.clear();  // a stamp without its time is no stamp
}
