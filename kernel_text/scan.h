// The scanners of the kernel's text files that olvix and olvix-stat share: a number with the
// syntax of "%ld" that refuses what does not fit in long, and the "key: number" line scanner
// of /proc/meminfo and its per-node copies. Plain C library calls only (no X, no Quelt).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// White space as isspace() in the C locale sees it.
bool is_c_space(char c);

// Reads the meminfo file at `path` line by line and calls fn(key, value) for every line of
// the form "%63[^:]: %ld" (a key of 1 to 63 characters other than ':', the ':', a number).
// Lines are read into a 256-byte buffer: the rest of a longer line is dropped, never taken
// for a line of its own, and a number cut by the buffer's end or outside long is refused.
// False when the file cannot be opened (fn is not called).
bool scan_meminfo(const std::string& path,
                  const std::function<void(const char* key, long value)>& fn);

// The same scan over bytes in memory. `malformed` (when set) is called with the key of every
// line that has a key and its ':' but no number scan_meminfo would accept, so that a caller
// can tell a broken value from a missing key.
void scan_meminfo_text(const char* data, size_t size,
                       const std::function<void(const char* key, long value)>& fn,
                       const std::function<void(const char* key)>& malformed = nullptr);

// A number with the syntax of "%ld" at p: white space, an optional sign, decimal digits.
// False for no digit, a value outside long, or digits that run up to `cut` (the end of a
// buffer holding only the start of the text); *end (when given) points past the digits.
bool scan_long(const char* p, const char* cut, long* out, const char** end = nullptr);
