// Fuzz target: read_huge on arbitrary meminfo bytes (any line length, NUL bytes, a missing
// final newline, numbers beyond long), compared field by field with a model of the reader
// written here from the file format, and the saturating derived quantities.
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "olvix/huge.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

constexpr size_t kLineChars = 255;  // a line buffer of 256 bytes
constexpr size_t kKeyChars = 63;

// The number after the colon, or nothing when there is none or it does not fit in long.
// `truncated`: the text was cut from a longer line, so digits that reach its end may go on
// and are refused.
bool model_number(const std::string& s, size_t at, bool truncated, long* out) {
  bool fits;
  if (!qfuzz::scan_decimal(s, &at, out, &fits)) return false;
  return fits && !(truncated && at == s.size());
}

struct Model {
  long fields[9];
  int result;
};

const char* const kKeys[9] = {"HugePages_Total", "HugePages_Free", "HugePages_Rsvd",
                              "HugePages_Surp",  "Hugepagesize",   "Hugetlb",
                              "AnonHugePages",   "ShmemHugePages", "FileHugePages"};

Model model_read(const std::string& bytes) {
  Model m{{-1, 0, 0, 0, 0, 0, 0, 0, 0}, -1};
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    pos = end + 1;
    const bool truncated = line.size() > kLineChars;
    if (truncated) line.resize(kLineChars);
    line = line.substr(0, std::strlen(line.c_str()));  // the text ends at a NUL byte
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || colon > kKeyChars) continue;
    long value;
    // Cut before the NUL only counts as cut when nothing was dropped before it.
    const bool cut = truncated && line.size() == kLineChars;
    if (!model_number(line, colon + 1, cut, &value)) continue;
    const std::string key = line.substr(0, colon);
    for (int i = 0; i < 9; i++)
      if (key == kKeys[i]) m.fields[i] = value;
  }
  m.result = m.fields[0] >= 0 ? 0 : -1;
  return m;
}

long clamp(__int128 v) {
  return v > LONG_MAX ? LONG_MAX : v < LONG_MIN ? LONG_MIN : static_cast<long>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static const std::string path = qfuzz::scratch_dir() + "/meminfo";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  qfuzz::check(qfuzz::write_file(path, bytes), "cannot write the meminfo file");
  kernel_paths().meminfo = path;

  Huge h;
  h.valid = 77;
  const int r = read_huge(&h);
  const Model m = model_read(bytes);
  qfuzz::check(r == m.result, "read_huge result differs from the model");
  const long got[9] = {h.total,      h.free,    h.rsvd,     h.surp,   h.size_kb,
                       h.hugetlb_kb, h.anon_kb, h.shmem_kb, h.file_kb};
  for (int i = 0; i < 9; i++)
    qfuzz::check(got[i] == m.fields[i], std::string("field differs from the model: ") + kKeys[i]);
  qfuzz::check(h.valid == (r == 0 ? 1 : 0), "valid flag does not follow the result");

  qfuzz::check(huge_used(h) == clamp(static_cast<__int128>(h.total) - h.free), "huge_used");
  qfuzz::check(huge_thp_kb(h) == clamp(clamp(static_cast<__int128>(h.anon_kb) + h.shmem_kb) +
                                       static_cast<__int128>(h.file_kb)),
               "huge_thp_kb");
  return 0;
}
