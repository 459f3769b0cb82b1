// The CSV columns of olvix: available, free and swap-free memory in kB, read from the
// meminfo file each time a row is written, with the huge-page reader's line scanner.
#include "olvix/log_values.h"

#include <cstring>

#include "olvix/huge.h"

const char kOlvixAppName[] = "olvix";

const std::vector<std::string>& olvix_log_columns() {
  static const std::vector<std::string> columns = {"mem_available_kb", "mem_free_kb",
                                                   "swap_free_kb"};
  return columns;
}

std::vector<std::string> olvix_log_values() {
  // The same line and number rules as the huge-page reader: exact keys, the last line wins.
  long available = 0, free = 0, swap_free = 0;
  scan_meminfo(kernel_paths().meminfo, [&](const char* key, long value) {
    if (std::strcmp(key, "MemAvailable") == 0)
      available = value;
    else if (std::strcmp(key, "MemFree") == 0)
      free = value;
    else if (std::strcmp(key, "SwapFree") == 0)
      swap_free = value;
  });
  return {std::to_string(available), std::to_string(free), std::to_string(swap_free)};
}
