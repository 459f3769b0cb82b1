// The task iterator in a build without the BPF tools: never there, so the process scan reads
// each status.
#include "olvix_stat/read/task_hugetlb.h"

TaskHugetlb* task_hugetlb_open(std::string* why) {
  *why = "built without BPF";
  return nullptr;
}

void task_hugetlb_close(TaskHugetlb*) {}

bool task_hugetlb_read(TaskHugetlb*, std::unordered_map<int, int64_t>*) { return false; }
