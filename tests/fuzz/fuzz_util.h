// What the fuzz targets share: a private scratch folder for the files they feed the code,
// exact file reads and writes, and the check that ends the run with a message when an
// invariant breaks (libFuzzer then keeps the input as a crash file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qfuzz {

// A folder of this process (tmpfs when there is one), removed at exit.
const std::string& scratch_dir();

// Writes the bytes exactly; false on failure.
bool write_file(const std::string& path, const std::string& bytes);
// The whole file, or nothing when it cannot be opened.
std::optional<std::string> read_file(const std::string& path);
// Removes path and everything below it; a missing path is fine.
void remove_tree(const std::string& path);

// Ends the process with the message when `ok` is false.
void check(bool ok, const char* what);
void check(bool ok, const std::string& what);

// A signed decimal number at s[*at] after white space, as "%ld" reads it. False when there
// is no digit; else *at is past the digits and *fits says whether the value fits in long.
bool scan_decimal(const std::string& s, size_t* at, long* value, bool* fits);

// The bytes as a printable C literal, for messages.
std::string quoted(const std::string& bytes);

}  // namespace qfuzz
