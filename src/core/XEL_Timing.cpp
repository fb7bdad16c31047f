#include "XEL_Timing.h"

#include <cmath>

#include "XELKeys.h"
#include "platform/win/win_sync.h"

long double XELRandomSeed() {
  auto counter = static_cast<std::uint64_t>(win::QueryPerformanceCounter());
  long double r = 0;
  long double weight = 0.5L;
  for (int k = 0; k < 64; ++k, weight *= 0.5L) {
    if ((counter >> k) & 1u) r += weight;
  }
  return r;
}

long double XELRandom(XELRandomState& state) {
  long double s = state.s;
  if (!(s > 0) || !std::isfinite(s)) return -1;
  const long double delta = XELKeys::RandomIncrement();
  long double x = state.x;
  do {
    x = x / s;
    x = s + x;
    x = x - floorl(x);
    s = s + delta;
  } while (x < 0.5L);
  state.x = x;
  state.s = s;
  return 2 * x - 1;
}
