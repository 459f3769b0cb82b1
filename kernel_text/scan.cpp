// The kernel-text scanners: numbers scanned by hand with the syntax of "%ld", so that a value
// that does not fit in long is refused instead of clamped or wrapped, and the meminfo line
// scanner over a file or bytes in memory.
#include "kernel_text/scan.h"

#include <climits>
#include <cstdio>
#include <cstring>

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// White space, an optional sign, then at least one decimal digit, as "%ld" accepts them.
bool scan_long(const char* p, const char* cut, long* out, const char** end) {
  while (is_c_space(*p)) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  long v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    int d = *p - '0';
    if (negative ? v < (LONG_MIN + d) / 10 : v > (LONG_MAX - d) / 10) return false;
    v = negative ? v * 10 - d : v * 10 + d;
  }
  if (p == cut) return false;
  *out = v;
  if (end) *end = p;
  return true;
}

namespace {

constexpr size_t kLineSize = 256;  // one /proc/meminfo line, terminator included
constexpr size_t kKeyMax = 63;     // key characters before the ':'

// One line into buf (newline dropped, NUL-terminated) from next(), which gives a byte or
// EOF. Bytes beyond the buffer are read and dropped so that the tail of an over-long line is
// never taken for a line of its own.
template <class Next>
bool read_line(Next&& next, char* buf, size_t size, size_t* len, bool* overlong) {
  size_t n = 0;
  bool any = false;
  *overlong = false;
  int c;
  while ((c = next()) != EOF) {
    any = true;
    if (c == '\n') break;
    if (n + 1 < size)
      buf[n++] = static_cast<char>(c);
    else
      *overlong = true;
  }
  buf[n] = '\0';
  *len = n;
  return any;
}

// "%63[^:]: %ld": a key of 1 to 63 characters other than ':', the ':', a number. *has_key
// tells whether the key and its ':' were there, whatever became of the number.
bool parse_counter_line(const char* line, const char* cut, char* key, long* value, bool* has_key) {
  size_t k = 0;
  while (line[k] && line[k] != ':' && k < kKeyMax) k++;
  *has_key = k > 0 && line[k] == ':';
  if (!*has_key) return false;
  memcpy(key, line, k);
  key[k] = '\0';
  return scan_long(line + k + 1, cut, value);
}

template <class Next>
void scan_lines(Next&& next, const std::function<void(const char* key, long value)>& fn,
                const std::function<void(const char* key)>& malformed) {
  char line[kLineSize];
  size_t len;
  bool overlong;
  while (read_line(next, line, sizeof line, &len, &overlong)) {
    char key[kKeyMax + 1];
    long value;
    bool has_key;
    if (parse_counter_line(line, overlong ? line + len : nullptr, key, &value, &has_key))
      fn(key, value);
    else if (has_key && malformed)
      malformed(key);
  }
}

}  // namespace

void scan_meminfo_text(const char* data, size_t size,
                       const std::function<void(const char* key, long value)>& fn,
                       const std::function<void(const char* key)>& malformed) {
  const unsigned char* p = (const unsigned char*)data;
  const unsigned char* end = p + size;
  scan_lines([&p, end]() -> int { return p < end ? *p++ : EOF; }, fn, malformed);
}

bool scan_meminfo(const std::string& path,
                  const std::function<void(const char* key, long value)>& fn) {
  // Binary mode: a stray ^Z must not end the reading on Windows; '\r' ends a number anyway.
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  scan_lines([f] { return getc(f); }, fn, nullptr);
  fclose(f);
  return true;
}