// One reading from the kernel files, printed and, for the live watch, recorded.
#include "olvix/reading.h"

#include <vector>

#include "olvix/report.h"
#include "olvix/samples.h"

namespace {

std::vector<PoolInfo> print_with_pools(const Huge& h) {
  std::vector<PoolInfo> pools;
  const bool pools_ok = read_pools(&pools) == 0;
  print_block(&h, &pools, pools_ok);
  return pools;
}

}  // namespace

bool take_reading(ReadingUse use) {
  Huge h;
  if (read_huge(&h) != 0) return false;
  if (use == ReadingUse::kStartWatch) g_start = now_seconds();
  std::vector<PoolInfo> pools = print_with_pools(h);
  if (use == ReadingUse::kPrintOnly) return true;
  g_pools = pools;
  set_info_label(&h);
  record_sample(&h, use == ReadingUse::kStartWatch ? 0.0 : now_seconds() - g_start);
  return true;
}

void print_reading(const Huge& h) { print_with_pools(h); }
