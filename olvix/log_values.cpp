// The CSV columns of olvix: available, free and swap-free memory in kB, read from the
// meminfo file each time a row is written.
#include "olvix/log_values.h"

#include <cstdio>
#include <cstring>

#include "olvix/huge.h"
#include "quelt/runtime/csv_logger.h"

const char kOlvixAppName[] = "olvix";

const std::vector<std::string>& olvix_log_columns() {
  static const std::vector<std::string> columns = {"mem_available_kb", "mem_free_kb", "swap_free_kb"};
  return columns;
}

std::vector<std::string> quelt_log_values() {
  long available = 0, free = 0, swap_free = 0;
  if (FILE* f = std::fopen(kernel_paths().meminfo.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      char key[64];
      long value = 0;
      if (std::sscanf(line, "%63[^:]: %ld", key, &value) != 2) continue;
      if (std::strcmp(key, "MemAvailable") == 0)
        available = value;
      else if (std::strcmp(key, "MemFree") == 0)
        free = value;
      else if (std::strcmp(key, "SwapFree") == 0)
        swap_free = value;
    }
    std::fclose(f);
  }
  return {std::to_string(available), std::to_string(free), std::to_string(swap_free)};
}
