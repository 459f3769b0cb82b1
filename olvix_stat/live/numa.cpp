// read_process_nodes: numa_maps lines look like
// "7f3a00000000 default file=/dev/hugepages/x huge dirty=4 N0=3 N1=1 kernelpagesize_kB=2048";
// the word "huge" marks a hugetlb mapping.
#include "olvix_stat/live/numa.h"

#include <cstring>
#include <map>
#include <sstream>

#include "olvix_stat/read/source.h"

ProcessNodes parse_numa_maps(const std::string& text) {
  ProcessNodes out;
  out.read = true;
  std::map<int, int64_t> kb;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string w;
    bool huge = false;
    int64_t page_kb = 0;
    std::map<int, int64_t> pages;
    while (words >> w) {
      if (w == "huge")
        huge = true;
      else if (w.compare(0, 18, "kernelpagesize_kB=") == 0)
        page_kb = strtoll(w.c_str() + 18, nullptr, 10);
      else if (w.size() > 3 && w[0] == 'N' && isdigit((unsigned char)w[1])) {
        size_t eq = w.find('=');
        if (eq != std::string::npos)
          pages[atoi(w.c_str() + 1)] += strtoll(w.c_str() + eq + 1, nullptr, 10);
      }
    }
    if (!huge || page_kb <= 0) continue;
    for (const auto& [node, n] : pages) kb[node] += n * page_kb;
  }
  for (const auto& [node, v] : kb) out.hugetlb_kb.push_back({node, v});
  return out;
}

ProcessNodes read_process_nodes(const std::string& root, int pid) {
  Source src;
  src.root = root;
  std::string text;
  std::string rel = "proc/" + std::to_string(pid) + "/numa_maps";
  Value::State st = read_file_text(src, rel, &text);
  if (st == Value::State::known) return parse_numa_maps(text);
  ProcessNodes out;
  out.error = st == Value::State::absent ? "not present (the process exited, or no NUMA)"
                                         : "unreadable (run as root for every process)";
  return out;
}
