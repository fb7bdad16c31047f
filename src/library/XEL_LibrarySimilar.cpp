// The suffix-sort similarity score and the shared-unit percentage.
//
// The duplicate search calls Score for every pair of books, so a call
// reuses the scratch arrays of the previous one on the same thread and
// allocates only when a longer pair comes along.
#include "XEL_LibrarySimilar.h"

#include <algorithm>
#include <vector>

#include "XELChars.h"

namespace {

// A suffix with its first four units packed for a quick first comparison.
struct Keyed {
  std::uint64_t head;  // units 1-4, high first; 0 past the end
  XELTextSimilarity::Suffix suffix;
};

struct Scratch {
  std::vector<Keyed> suffixes;      // sorted in place
  std::vector<std::uint8_t> marks;  // A's units, then B's: not 0 when covered
};

Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

std::uint64_t Head(const char16_t* units, std::int32_t length) {
  std::uint64_t head = 0;
  for (std::int32_t k = 0; k < 4; ++k) head = (head << 16) | (k < length ? units[k] : 0u);
  return head;
}

// The order of CompareSuffixes. Where the packed heads differ they order
// like the suffixes: a unit past the end packs as 0, below or equal to any
// unit, and a shorter suffix that is a prefix comes first anyway.
inline bool SuffixBefore(const Keyed& x, const Keyed& y) {
  if (x.head != y.head) return x.head < y.head;
  const XELTextSimilarity::Suffix& a = x.suffix;
  const XELTextSimilarity::Suffix& b = y.suffix;
  const std::int32_t n = std::min(a.length, b.length);
  for (std::int32_t k = 4; k < n; ++k)
    if (a.units[k] != b.units[k]) return a.units[k] < b.units[k];
  return a.length < b.length;
}

// At least one of the units is not covered yet.
bool AnyUnmarked(const std::uint8_t* marks, std::int32_t count) {
  for (std::int32_t k = 0; k < count; ++k)
    if (marks[k] == 0) return true;
  return false;
}

}  // namespace

int XELTextSimilarity::CompareSuffixes(void*, const Suffix* x, const Suffix* y) {
  return XELCompare(x->units, x->length, y->units, y->length);
}

std::int32_t XELTextSimilarity::Score(void* context, const XELWideString& a, const XELWideString& b) {
  const std::int32_t na = a.Length(), nb = b.Length();
  if (na == 0 || nb == 0) return 0;
  Scratch& s = ThreadScratch();
  const auto total = static_cast<std::size_t>(na) + static_cast<std::size_t>(nb);
  s.suffixes.resize(total);
  s.marks.assign(total, 0);
  auto keep = [&s](std::size_t at, const char16_t* units, std::int32_t length, bool first) {
    Keyed& key = s.suffixes[at];
    key.head = Head(units, length);
    key.suffix.units = units;
    key.suffix.length = length;
    key.suffix.first = first;
  };
  for (std::int32_t k = 0; k < na; ++k) keep(static_cast<std::size_t>(k), a.CStr() + k, na - k, true);
  for (std::int32_t k = 0; k < nb; ++k) keep(static_cast<std::size_t>(na + k), b.CStr() + k, nb - k, false);
  // The same order as CompareSuffixes; equal suffixes may come in any
  // order, the result is the same.
  (void)context;
  std::sort(s.suffixes.begin(), s.suffixes.end(), SuffixBefore);

  std::uint8_t* marksA = s.marks.data();
  std::uint8_t* marksB = s.marks.data() + na;
  std::size_t i = 0, j = 0;
  for (;;) {
    while (i < total && !s.suffixes[i].suffix.first) ++i;
    while (j < total && s.suffixes[j].suffix.first) ++j;
    if (i >= total || j >= total) break;
    const Suffix& x = s.suffixes[i].suffix;
    const Suffix& y = s.suffixes[j].suffix;
    std::int32_t d = XELCommonPrefixLength(x.units, x.length, y.units, y.length);
    if (d >= 2) {
      std::uint8_t* coveredA = marksA + (x.units - a.CStr());
      std::uint8_t* coveredB = marksB + (y.units - b.CStr());
      if (AnyUnmarked(coveredA, d) && AnyUnmarked(coveredB, d)) {
        std::fill(coveredA, coveredA + d, std::uint8_t{1});
        std::fill(coveredB, coveredB + d, std::uint8_t{1});
      }
    }
    if (i < j)
      ++i;
    else
      ++j;
  }
  auto countA = std::count(marksA, marksA + na, std::uint8_t{1});
  auto countB = std::count(marksB, marksB + nb, std::uint8_t{1});
  return static_cast<std::int32_t>(std::min(countA, countB));
}

std::int32_t XELTextSimilarity::SharedUnitPercent(std::uint8_t* table, const XELWideString& a, const XELWideString& b) {
  const std::int32_t na = a.Length(), nb = b.Length();
  if (na == 0 || nb == 0) return 0;
  for (char16_t c : a.View()) table[c] = 1;
  std::int32_t shared = 0;
  for (char16_t c : b.View()) shared += table[c];
  for (char16_t c : a.View()) table[c] = 0;
  return static_cast<std::int32_t>(static_cast<std::int64_t>(shared) * 100 / nb);
}
