// The readers of the hugetlb pools and their per-node counts.
#include "olvix_stat/read/hugetlb.h"

#include <algorithm>
#include <utility>

const char kHugepages[] = "sys/kernel/mm/hugepages";
const char kNodes[] = "sys/devices/system/node";
const FileField<Pool, Value> kPoolFiles[5] = {{"nr_hugepages", &Pool::total},
                                              {"free_hugepages", &Pool::free},
                                              {"resv_hugepages", &Pool::reserved},
                                              {"surplus_hugepages", &Pool::surplus},
                                              {"nr_overcommit_hugepages", &Pool::overcommit}};
const FileField<NodePool, Value> kNodeFiles[3] = {{"nr_hugepages", &NodePool::total},
                                                  {"free_hugepages", &NodePool::free},
                                                  {"surplus_hugepages", &NodePool::surplus}};

namespace {

Pool* pool_of(Picture* pic, int64_t size_kb) {
  for (Pool& p : pic->pools)
    if (p.size_kb == size_kb) return &p;
  pic->pools.push_back(Pool{});
  pic->pools.back().size_kb = size_kb;
  return &pic->pools.back();
}

}  // namespace

void read_pools(Source& src, Picture* pic) {
  std::vector<std::string> names;
  Value::State s = list_folder(src, kHugepages, &names);
  pic->hugepages_present = s != Value::State::absent;
  for (const std::string& n : names) {
    int64_t kb = parse_size_folder(n);
    if (kb < 0) continue;
    std::string dir = std::string(kHugepages) + "/" + n + "/";
    Pool* p = pool_of(pic, kb);
    for (const auto& f : kPoolFiles) p->*f.field = read_number(src, dir + f.name);
  }
}

int node_number(const std::string& name) {
  if (name.size() < 5 || name.size() > 9 || name.compare(0, 4, "node") != 0) return -1;
  int v = 0;
  for (size_t i = 4; i < name.size(); i++) {
    if (name[i] < '0' || name[i] > '9') return -1;
    v = v * 10 + (name[i] - '0');
  }
  return v;
}

void read_nodes(Source& src, Picture* pic) {
  std::vector<std::string> names;
  pic->nodes_present = list_folder(src, kNodes, &names) != Value::State::absent;
  std::vector<std::pair<int, std::string>> nodes;
  for (const std::string& n : names)
    if (int k = node_number(n); k >= 0) nodes.push_back({k, n});
  std::sort(nodes.begin(), nodes.end());
  for (const auto& [k, n] : nodes) {
    std::string base = std::string(kNodes) + "/" + n + "/hugepages";
    std::vector<std::string> sizes;
    if (list_folder(src, base, &sizes) != Value::State::known) continue;
    for (const std::string& sz : sizes) {
      int64_t kb = parse_size_folder(sz);
      if (kb < 0) continue;
      std::string dir = base + "/" + sz + "/";
      NodePool np;
      np.node = k;
      for (const auto& f : kNodeFiles) np.*f.field = read_number(src, dir + f.name);
      pool_of(pic, kb)->nodes.push_back(np);
    }
  }
}
