// Sorting, the chaotic generator, timing and the timer thread, and the small
// shared helpers (durations, padded numbers, trailing separators, colours,
// the fixed radix index, shutdown, dates and digit groups).
#pragma once
#include <cstdint>

// State of the chaotic generator: the current value x in [0, 1) and the
// divisor s. The owner sets both before the first draw.
struct XELRandomState {
  long double x = 0;
  long double s = 0;
};

// An 80-bit value in [0, 1) from the performance counter: the counter's bits
// read in reverse order as a binary fraction.
long double XELRandomSeed();

// The next value in [0, 1), advancing the state. A divisor that is not a
// positive finite number is refused: the result is then -1 and the state is
// left as it was. Uses 80-bit arithmetic throughout.
long double XELRandom(XELRandomState& state);
