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

struct Scratch {
  std::vector<XELTextSimilarity::Suffix> suffixes;
  std::vector<const XELTextSimilarity::Suffix*> order;
  std::vector<std::uint8_t> marks;  // A's units, then B's: not 0 when covered
};

Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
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
  s.order.resize(total);
  s.marks.assign(total, 0);
  for (std::int32_t k = 0; k < na; ++k) s.suffixes[static_cast<std::size_t>(k)] = {a.CStr() + k, na - k, true};
  for (std::int32_t k = 0; k < nb; ++k) s.suffixes[static_cast<std::size_t>(na + k)] = {b.CStr() + k, nb - k, false};
  for (std::size_t k = 0; k < total; ++k) s.order[k] = &s.suffixes[k];
  // Equal suffixes may come in any order: the result is the same.
  std::sort(s.order.begin(), s.order.end(),
            [context](const Suffix* x, const Suffix* y) { return CompareSuffixes(context, x, y) < 0; });

  std::uint8_t* marksA = s.marks.data();
  std::uint8_t* marksB = s.marks.data() + na;
  std::size_t i = 0, j = 0;
  for (;;) {
    while (i < total && !s.order[i]->first) ++i;
    while (j < total && s.order[j]->first) ++j;
    if (i >= total || j >= total) break;
    const Suffix& x = *s.order[i];
    const Suffix& y = *s.order[j];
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
