// Fuzz target: read_pools on generated hugepages trees. The input decides the entries (names
// with and without the "hugepages-" prefix, long names that overflow the path buffer, plain
// files in place of folders) and the bytes of each nr_hugepages and free_hugepages file, or
// their absence; the records must be exactly those a model of the reader expects.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "olvix/huge.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

constexpr size_t kPathBytes = 512;    // the reader's path buffer, terminator included
constexpr size_t kNumberChars = 255;  // what the reader keeps of a pool file after blanks

// The number at the start of a pool file as "%ld" scans it: -1 for no digit or a value that
// does not fit in long, also when the digits reach the end of the kept text of a longer file.
long model_number(const std::string& file) {
  size_t blanks = 0;
  while (blanks < file.size() && std::isspace(static_cast<unsigned char>(file[blanks]))) blanks++;
  size_t at = blanks;
  long v;
  bool fits;
  if (!qfuzz::scan_decimal(file, &at, &v, &fits) || !fits) return -1;
  if (at - blanks >= kNumberChars && file.size() - blanks > kNumberChars) return -1;
  return v;
}

std::string pick_name(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: return "hugepages-2048kB";
    case 1: return "hugepages-1048576kB";
    case 2: return "hugepages-";
    case 3: return "hugepages-" + std::string(in.ConsumeIntegralInRange<size_t>(200, 245), 'k');
    case 4: return in.ConsumeBool() ? "hugepages" : "Hugepages-64kB";
    default: return "hugepages-" + in.ConsumeRandomLengthString(40);
  }
}

// A name a directory entry can have: not empty, no '/', no NUL, not "." or "..".
bool valid_name(const std::string& n) {
  return !n.empty() && n.size() <= 255 && n.find('/') == std::string::npos &&
         n.find('\0') == std::string::npos && n != "." && n != "..";
}

std::optional<std::string> pick_content(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: return std::nullopt;
    case 1: return std::to_string(in.ConsumeIntegral<long>()) + (in.ConsumeBool() ? "\n" : "");
    case 2: return std::string(in.ConsumeIntegralInRange<size_t>(0, 300), '0') + "7\n";
    default: return in.ConsumeRandomLengthString(300);
  }
}

using Record = std::tuple<std::string, long, long>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // A base folder whose length moves the path buffer's limit across the entry names.
  const std::string base =
      qfuzz::scratch_dir() + "/" + std::string(in.ConsumeIntegralInRange<size_t>(1, 200), 'd');
  const std::string dir = base + "/hugepages";
  qfuzz::remove_tree(base);
  qfuzz::check(mkdir(base.c_str(), 0755) == 0, "cannot create the base folder");

  const bool dir_exists = in.ConsumeIntegralInRange(0, 15) != 0;
  std::multiset<Record> expected;
  if (dir_exists) {
    qfuzz::check(mkdir(dir.c_str(), 0755) == 0, "cannot create the pools folder");
    const int entries = in.ConsumeIntegralInRange(0, 6);
    std::set<std::string> used;
    for (int e = 0; e < entries; e++) {
      const std::string name = pick_name(in);
      const bool as_file = in.ConsumeIntegralInRange(0, 9) == 0;
      const std::optional<std::string> nr = pick_content(in);
      const std::optional<std::string> fr = pick_content(in);
      if (!valid_name(name) || !used.insert(name).second) continue;
      const std::string entry = dir + "/" + name;
      if (as_file) {
        qfuzz::check(qfuzz::write_file(entry, "1\n"), "cannot write an entry file");
        continue;  // entry/nr_hugepages cannot be opened under a file
      }
      qfuzz::check(mkdir(entry.c_str(), 0755) == 0, "cannot create a pool folder");
      // The longer of the two paths decides nothing: each file is judged on its own.
      auto value = [&](const std::optional<std::string>& content, const char* file) -> long {
        const std::string path = entry + "/" + file;
        if (content) qfuzz::check(qfuzz::write_file(path, *content), "cannot write a pool file");
        if (path.size() >= kPathBytes || !content) return -1;
        return model_number(*content);
      };
      const long total = value(nr, "nr_hugepages");
      const long free = value(fr, "free_hugepages");
      if (name.compare(0, 10, "hugepages-") == 0 && total >= 0)
        expected.insert({name, total, free});
    }
  }

  kernel_paths().hugepages = dir;
  std::vector<PoolInfo> pools;
  if (in.ConsumeBool()) pools.push_back(PoolInfo{"sentinel", 1, 1});  // never cleared
  const std::vector<PoolInfo> before = pools;
  const int r = read_pools(&pools);

  if (!dir_exists) {
    qfuzz::check(r == -1, "read_pools of a missing folder must give -1");
    qfuzz::check(pools.size() == before.size(), "read_pools touched the vector on failure");
  } else {
    qfuzz::check(r == 0, "read_pools of an existing folder must give 0");
    qfuzz::check(pools.size() == before.size() + expected.size(),
                 "record count differs from the model");
    qfuzz::check(std::equal(before.begin(), before.end(), pools.begin(),
                            [](const PoolInfo& a, const PoolInfo& b) {
                              return a.name == b.name && a.total == b.total && a.free == b.free;
                            }),
                 "read_pools changed the records already in the vector");
    std::multiset<Record> got;
    for (size_t i = before.size(); i < pools.size(); i++) {
      qfuzz::check(pools[i].total >= 0, "a stored pool has a negative total");
      got.insert({pools[i].name, pools[i].total, pools[i].free});
    }
    qfuzz::check(got == expected, "pool records differ from the model");
  }
  qfuzz::remove_tree(base);
  return 0;
}
