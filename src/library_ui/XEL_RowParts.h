// Work over the grid's rows split into consecutive parts run side by side,
// and the arrays of a row each that such work fills. A click on a duplicate
// node at half a million books reads every book's record and texts, which
// lie all over the heap: a few threads each waiting for their own misses
// take a fraction of the time one thread does. The results never depend on
// the number of parts.
#pragma once
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "XEL_PoolChunk.h"
#include "core/XEL_Cores.h"

// The allocator of arrays of a row each: one of several megabytes comes in
// pages of 2 MB where the system offers them. Each click fills some 100 MB
// of such arrays afresh, and in pages of 4 KB the first touch of each page
// costs more than the work done in it (tens of thousands of page faults, at
// worst half a second under a virtual machine).
template <typename T>
using XELLargeAllocator = XELPoolArrayAllocator<T>;

template <typename T>
using XELLargeVector = std::vector<T, XELLargeAllocator<T>>;

// Rows below this many per part are not worth a thread.
inline constexpr std::size_t kRowPartMinimum = 2048;

// The number of parts n rows are split into: at most four, and one when
// there are fewer than 2 * minPart rows.
inline std::size_t XELRowPartCount(std::size_t n, std::size_t minPart = kRowPartMinimum) {
  const std::size_t cores = std::max<std::size_t>(1, XELUsableCores());
  return std::clamp<std::size_t>(n / std::max<std::size_t>(1, minPart), 1, std::min<std::size_t>(4, cores));
}

// Calls work(part, begin, end) for the consecutive parts of [0, n), the
// first on the calling thread, and returns when all are done. An exception
// of a part (an allocation that failed) reaches the caller after the others
// ended, as it would have without the parts.
template <typename Work>
void XELForRowParts(std::size_t n, std::size_t parts, Work&& work) {
  parts = std::max<std::size_t>(1, std::min(parts, n));
  auto bounds = [&](std::size_t p) { return n * p / parts; };
  std::vector<std::exception_ptr> failed(parts);
  auto run = [&](std::size_t p) {
    try {
      work(p, bounds(p), bounds(p + 1));
    } catch (...) {
      failed[p] = std::current_exception();
    }
  };
  std::vector<std::thread> others;
  others.reserve(parts - 1);
  for (std::size_t p = 1; p < parts; ++p) others.emplace_back(run, p);
  run(0);
  for (std::thread& t : others) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

template <typename Work>
void XELForRowParts(std::size_t n, Work&& work) {
  XELForRowParts(n, XELRowPartCount(n), std::forward<Work>(work));
}

// Sorts by `less`, a strict total order (no two items equal), in parts side
// by side that are then merged: with such an order the result is the one
// std::sort gives.
template <typename Vector, typename Less>
void XELSortInParts(Vector& items, Less less) {
  const std::size_t n = items.size();
  std::size_t parts = XELRowPartCount(n);
  if (parts <= 1) {
    std::sort(items.begin(), items.end(), less);
    return;
  }
  std::vector<std::size_t> bounds(parts + 1);
  for (std::size_t p = 0; p <= parts; ++p) bounds[p] = n * p / parts;
  XELForRowParts(n, parts, [&](std::size_t p, std::size_t, std::size_t) {
    std::sort(items.begin() + static_cast<std::ptrdiff_t>(bounds[p]),
              items.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]), less);
  });
  // Neighbouring parts merged in pairs, the pairs of a round side by side.
  Vector other(n);
  Vector* from = &items;
  Vector* to = &other;
  while (bounds.size() > 2) {
    const std::size_t pairs = bounds.size() / 2;
    std::vector<std::size_t> merged;
    for (std::size_t k = 0; k < bounds.size(); k += 2) merged.push_back(bounds[k]);
    if (merged.back() != n) merged.push_back(n);
    XELForRowParts(pairs, pairs, [&](std::size_t, std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) {
        const std::size_t b = bounds[2 * k];
        const std::size_t m = std::min(bounds[2 * k + 1], n);
        const std::size_t e = 2 * k + 2 < bounds.size() ? bounds[2 * k + 2] : m;
        std::merge(from->begin() + static_cast<std::ptrdiff_t>(b), from->begin() + static_cast<std::ptrdiff_t>(m),
                   from->begin() + static_cast<std::ptrdiff_t>(m), from->begin() + static_cast<std::ptrdiff_t>(e),
                   to->begin() + static_cast<std::ptrdiff_t>(b), less);
      }
    });
    bounds = std::move(merged);
    std::swap(from, to);
  }
  if (from != &items) items = std::move(*from);
}
