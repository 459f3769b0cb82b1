// The hugetlb pages of every process at once, from the kernel's task list through a BPF task
// iterator: what each status's HugetlbPages line says, without the kernel writing every
// status. Needs root (or CAP_BPF and CAP_PERFMON) and the kernel's BTF; a build without the
// BPF tools has none. Repeated readings open it once and read it at each reading.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

struct TaskHugetlb;

// Null when it cannot be had here, with the reason in *why.
TaskHugetlb* task_hugetlb_open(std::string* why);
void task_hugetlb_close(TaskHugetlb* t);

// kB by pid (as the reader's PID namespace numbers them) of the processes that map hugetlb
// pages; false when the iterator could not be read.
bool task_hugetlb_read(TaskHugetlb* t, std::unordered_map<int, int64_t>* kb);
