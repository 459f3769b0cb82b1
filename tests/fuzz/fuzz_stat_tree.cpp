// Fuzz target: read_picture on generated kernel trees (any bytes or no file for meminfo, the
// five pool files of two sizes, a node's files, the THP settings and a stats counter, a
// folder where a file should be), then every output. Each pool value must be what a model of
// one number per file gives, absent exactly when the file is, and the text, the JSON
// document and the check line must come out whole.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <filesystem>
#include <optional>
#include <string>

#include "olvix_stat/report/check.h"
#include "olvix_stat/report/json_report.h"
#include "olvix_stat/read/common.h"
#include "olvix_stat/read/picture.h"
#include "olvix_stat/report/text_report.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

enum class Kind { none, folder, bytes };

struct Planted {
  Kind kind = Kind::none;
  std::string bytes;
};

Planted plant(FuzzedDataProvider& in, const std::string& path) {
  Planted p;
  int pick = in.ConsumeIntegralInRange(0, 9);
  if (pick == 0) return p;
  std::error_code ec;
  std::filesystem::create_directories(path.substr(0, path.rfind('/')), ec);
  if (pick == 1) {
    p.kind = Kind::folder;
    qfuzz::check(mkdir(path.c_str(), 0755) == 0, "cannot make a folder");
    return p;
  }
  p.kind = Kind::bytes;
  p.bytes = pick < 5 ? std::to_string(in.ConsumeIntegral<int64_t>()) + "\n"
                     : in.ConsumeRandomLengthString(40);
  qfuzz::check(qfuzz::write_file(path, p.bytes), "cannot write a file");
  return p;
}

// What a value read from a planted file must be.
void expect(const Value& got, const Planted& p, const char* what) {
  if (p.kind == Kind::none) return qfuzz::check(got.absent(), std::string(what) + ": absent");
  if (p.kind == Kind::folder)
    return qfuzz::check(got.state == Value::State::unreadable, std::string(what) + ": folder");
  Value want = parse_number_text(p.bytes);
  qfuzz::check(got.state == want.state && (!got.known() || got.n == want.n),
               std::string(what) + ": number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string root = qfuzz::scratch_dir() + "/tree";
  qfuzz::remove_tree(root);
  qfuzz::check(mkdir(root.c_str(), 0755) == 0, "cannot make the root");
  plant(in, root + "/proc/meminfo");
  static const char* const kFiles[] = {"nr_hugepages", "free_hugepages", "resv_hugepages",
                                       "surplus_hugepages", "nr_overcommit_hugepages"};
  static const char* const kSizes[] = {"hugepages-2048kB", "hugepages-1048576kB"};
  Planted planted[2][5];
  for (int s = 0; s < 2; s++)
    for (int f = 0; f < 5; f++)
      planted[s][f] = plant(in, root + "/sys/kernel/mm/hugepages/" + kSizes[s] + "/" + kFiles[f]);
  Planted node_free =
      plant(in, root + "/sys/devices/system/node/node0/hugepages/hugepages-2048kB/free_hugepages");
  plant(in, root + "/sys/kernel/mm/transparent_hugepage/enabled");
  plant(in, root + "/sys/kernel/mm/transparent_hugepage/defrag");
  plant(in, root + "/sys/kernel/mm/transparent_hugepage/hugepages-64kB/stats/anon_fault_alloc");
  plant(in, root + "/proc/vmstat");
  plant(in, root + "/proc/mounts");

  ReadOptions opts;
  opts.root = root;
  opts.top = 0;
  Picture pic = read_picture(opts);
  for (int s = 0; s < 2; s++) {
    const int64_t kb = s == 0 ? 2048 : 1048576;
    const Pool* pool = nullptr;
    for (const Pool& p : pic.pools)
      if (p.size_kb == kb) pool = &p;
    struct stat st;
    // A size appears with its global folder, or with a node's folder alone.
    bool folder =
        stat((root + "/sys/kernel/mm/hugepages/" + kSizes[s]).c_str(), &st) == 0 ||
        (s == 0 &&
         stat((root + "/sys/devices/system/node/node0/hugepages/" + kSizes[s]).c_str(), &st) == 0);
    qfuzz::check((pool != nullptr) == folder, "a pool exactly for each size folder");
    if (!pool) continue;
    const Value* v[5] = {&pool->total, &pool->free, &pool->reserved, &pool->surplus,
                         &pool->overcommit};
    for (int f = 0; f < 5; f++) expect(*v[f], planted[s][f], kFiles[f]);
    if (s == 0 && !pool->nodes.empty()) expect(pool->nodes[0].free, node_free, "node free");
  }
  const auto findings = find_findings(pic, nullptr);
  std::string text = text_report(pic, nullptr, findings, 0);
  qfuzz::check(text.find("\nFindings\n") != std::string::npos, "the text report is whole");
  std::string line = json_line(picture_json(pic, nullptr, findings));
  nlohmann::json back = nlohmann::json::parse(line, nullptr, false);
  qfuzz::check(!back.is_discarded() && back["schema"] == 1, "the JSON document parses");
  StatOptions so;
  CheckResult c = run_check(pic, nullptr, so);
  qfuzz::check(c.line.rfind("HUGEPAGES ", 0) == 0 && c.line.back() == '\n' &&
                   c.line.find('\n') == c.line.size() - 1,
               "one check line");
  return 0;
}
