// The reader of the hugetlb pools and their per-node counts: the folders are listed first, so
// that every pool and node entry has its place before its files are read into it.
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

int node_number(const std::string& name) {
  if (name.size() < 5 || name.size() > 9 || name.compare(0, 4, "node") != 0) return -1;
  int v = 0;
  for (size_t i = 4; i < name.size(); i++) {
    if (name[i] < '0' || name[i] > '9') return -1;
    v = v * 10 + (name[i] - '0');
  }
  return v;
}

namespace {

Pool* pool_of(Picture* pic, int64_t size_kb) {
  for (Pool& p : pic->pools)
    if (p.size_kb == size_kb) return &p;
  return nullptr;
}

// One node's hugepages folder: what listing it noted, and its size folders.
struct NodeFolder {
  std::vector<ReadError> errors;
  struct Size {
    int node;
    int64_t kb;
    std::string dir;
  };
  std::vector<Size> sizes;
};

}  // namespace

void read_hugetlb(Source& src, Picture* pic) {
  std::vector<std::string> names;
  pic->hugepages_present = list_folder(src, kHugepages, &names) != Value::State::absent;

  // Every folder is listed before any file is read, so that the pools and their nodes have
  // their places when the files are bound to their fields; what the listings note goes to
  // the errors where a reading folder by folder notes it.
  std::vector<ReadError>* errors = src.errors;
  std::vector<ReadError> nodes_errors;
  src.errors = errors ? &nodes_errors : nullptr;
  std::vector<std::string> node_names;
  pic->nodes_present = list_folder(src, kNodes, &node_names) != Value::State::absent;
  std::vector<std::pair<int, std::string>> nodes;
  for (const std::string& n : node_names)
    if (int k = node_number(n); k >= 0) nodes.push_back({k, n});
  std::sort(nodes.begin(), nodes.end());
  std::vector<NodeFolder> node_folders(nodes.size());
  for (size_t i = 0; i < nodes.size(); i++) {
    NodeFolder& nf = node_folders[i];
    src.errors = errors ? &nf.errors : nullptr;
    std::string base = std::string(kNodes) + "/" + nodes[i].second + "/hugepages";
    std::vector<std::string> sizes;
    if (list_folder(src, base, &sizes) != Value::State::known) continue;
    for (const std::string& sz : sizes)
      if (int64_t kb = parse_size_folder(sz); kb >= 0)
        nf.sizes.push_back({nodes[i].first, kb, base + "/" + sz + "/"});
  }
  src.errors = errors;

  std::vector<int64_t> kbs;
  for (const std::string& n : names)
    if (int64_t kb = parse_size_folder(n); kb >= 0) kbs.push_back(kb);
  for (const NodeFolder& nf : node_folders)
    for (const auto& s : nf.sizes) kbs.push_back(s.kb);
  std::sort(kbs.begin(), kbs.end());
  kbs.erase(std::unique(kbs.begin(), kbs.end()), kbs.end());
  pic->pools.resize(kbs.size());
  for (size_t i = 0; i < kbs.size(); i++) pic->pools[i].size_kb = kbs[i];
  for (const NodeFolder& nf : node_folders)
    for (const auto& s : nf.sizes) {
      NodePool np;
      np.node = s.node;
      pool_of(pic, s.kb)->nodes.push_back(np);
    }

  for (const std::string& n : names) {
    int64_t kb = parse_size_folder(n);
    if (kb < 0) continue;
    std::string dir = std::string(kHugepages) + "/" + n + "/";
    Pool* p = pool_of(pic, kb);
    for (const auto& f : kPoolFiles) read_number(src, dir + f.name, &(p->*f.field));
  }
  if (errors) errors->insert(errors->end(), nodes_errors.begin(), nodes_errors.end());
  std::vector<size_t> next(pic->pools.size(), 0);  // each pool's next node entry
  for (const NodeFolder& nf : node_folders) {
    if (errors) errors->insert(errors->end(), nf.errors.begin(), nf.errors.end());
    for (const auto& s : nf.sizes) {
      Pool* p = pool_of(pic, s.kb);
      NodePool& np = p->nodes[next[p - pic->pools.data()]++];
      for (const auto& f : kNodeFiles) read_number(src, s.dir + f.name, &(np.*f.field));
    }
  }
}
