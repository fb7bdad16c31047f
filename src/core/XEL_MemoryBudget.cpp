/*
 * Halves the smaller of physical memory and the soft address-space limit, both queried afresh on
 * each call.
 */
#include "XEL_MemoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

std::int64_t XELMemoryBudget() {
  std::int64_t memory = 0;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page > 0) memory = static_cast<std::int64_t>(pages) * page;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    // Clamped first because rlim_t is unsigned: a limit above INT64_MAX would turn negative in the
    // cast.
    const auto space = static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, INT64_MAX));
    if (memory == 0 || space < memory) memory = space;
  }
  return memory > 0 ? memory / 2 : std::int64_t{1} << 29;
}
