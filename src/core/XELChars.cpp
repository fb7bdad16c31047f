#include "XELChars.h"

#include <algorithm>
#include <cstring>
#include <iterator>

std::uint16_t XELUpperMap[65536];
std::uint16_t XELLowerMap[65536];
std::uint8_t XELCharClass[65536];
std::uint16_t XELTranslitIndex[65536];

// The run lists and XELTranslitTable.
#include "generated/XELUnicodeTables.inc"

namespace {

bool gTablesPending = true;

void ApplyCaseRuns(std::uint16_t* map, const std::uint16_t (*runs)[3], std::size_t count) {
  for (std::size_t r = 0; r < count; ++r) {
    const unsigned start = runs[r][0];
    const unsigned n = runs[r][1] >> 8;
    const unsigned step = runs[r][1] & 0xFF;
    const unsigned delta = runs[r][2];
    for (unsigned j = 0; j < n; ++j) {
      const unsigned u = (start + j * step) & 0xFFFF;
      map[u] = static_cast<std::uint16_t>((u + delta) & 0xFFFF);
    }
  }
}

// Runs before every static initialiser of normal priority, so that code run
// from other initialisers already sees the tables.
struct TableBuilder {
  TableBuilder() { XELBuildCaseTables(); }
};
__attribute__((init_priority(101))) TableBuilder gTableBuilder;

inline char16_t Up(char16_t u) {
  return static_cast<char16_t>(XELUpperMap[u]);
}
inline bool IsAsciiDigit(char16_t u) {
  return u >= u'0' && u <= u'9';
}

// Index of the first unit from `from` where a and b differ, n when none. Long
// equal stretches (sorted titles, re-read texts) go four units at a time.
std::int32_t Mismatch(const char16_t* a, const char16_t* b, std::int32_t from, std::int32_t n) {
  std::int32_t i = from;
  for (; i + 4 <= n; i += 4) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

template <bool kNoCase>
int CompareOrdinal(const char16_t* a, std::int32_t na, const char16_t* b, std::int32_t nb) {
  const std::int32_t n = na < nb ? na : nb;
  for (std::int32_t i = Mismatch(a, b, 0, n); i < n; i = Mismatch(a, b, i + 1, n)) {
    const char16_t x = kNoCase ? Up(a[i]) : a[i];
    const char16_t y = kNoCase ? Up(b[i]) : b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}

template <bool kNoCase>
int CompareNatural(const char16_t* a, std::int32_t na, const char16_t* b, std::int32_t nb) {
  if (na <= 0) return nb <= 0 ? 0 : -1;
  if (nb <= 0) return 1;
  // An identical start decides nothing: skip it, back to the start of the
  // digit run it ends in (equal runs are walked by both texts alike), and go
  // on from there with at least one unit left in each text.
  const std::int32_t shorter = na < nb ? na : nb;
  std::int32_t i = Mismatch(a, b, 0, shorter);
  if (i == shorter) --i;
  while (i > 0 && IsAsciiDigit(a[i - 1])) --i;
  std::int32_t j = i;
  for (;;) {
    if (IsAsciiDigit(a[i]) && IsAsciiDigit(b[j])) {
      std::int32_t ei = i;
      while (ei < na && IsAsciiDigit(a[ei])) ++ei;
      std::int32_t ej = j;
      while (ej < nb && IsAsciiDigit(b[ej])) ++ej;
      std::int32_t si = i;
      while (si < ei && a[si] == u'0') ++si;
      std::int32_t sj = j;
      while (sj < ej && b[sj] == u'0') ++sj;
      const std::int32_t digitsA = ei - si;
      const std::int32_t digitsB = ej - sj;
      if (digitsA != digitsB) return digitsA < digitsB ? -1 : 1;
      for (std::int32_t k = 0; k < digitsA; ++k) {
        if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k] ? -1 : 1;
      }
      i = ei;
      j = ej;
    } else {
      const char16_t x = kNoCase ? Up(a[i]) : a[i];
      const char16_t y = kNoCase ? Up(b[j]) : b[j];
      if (x != y) return x < y ? -1 : 1;
      ++i;
      ++j;
    }
    if (j >= nb) return i >= na ? 0 : 1;
    if (i >= na) return -1;
  }
}

template <bool kNoCase>
std::int32_t CommonPrefix(const char16_t* a, std::int32_t na, const char16_t* b, std::int32_t nb) {
  const std::int32_t n = na < nb ? na : nb;
  std::int32_t i = 0;
  while (i < n && (kNoCase ? Up(a[i]) == Up(b[i]) : a[i] == b[i])) ++i;
  return i;
}

template <bool kNoCase>
bool EqualUnits(const char16_t* a, const char16_t* b, std::int32_t n) {
  if (!kNoCase) return std::memcmp(a, b, static_cast<std::size_t>(n) * 2) == 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (Up(a[i]) != Up(b[i])) return false;
  }
  return true;
}

// Units whose upper-case form is another unit, as (form << 16 | unit),
// sorted: the way back from an upper-case needle unit to every unit of the
// text that maps to it. Filled with the maps.
std::uint32_t gUpperSources[2048];
std::size_t gUpperSourceCount = 0;

// The units x with XELUpperMap[x] == form (at most 4 in the tables, 8 kept).
int UnitsMappingTo(char16_t form, char16_t* units) {
  int count = 0;
  if (XELUpperMap[form] == form) units[count++] = form;
  const std::uint32_t* begin = gUpperSources;
  const std::uint32_t* end = begin + gUpperSourceCount;
  for (const std::uint32_t* it = std::lower_bound(begin, end, std::uint32_t{form} << 16);
       it != end && (*it >> 16) == form && count < 8; ++it) {
    units[count++] = static_cast<char16_t>(*it & 0xFFFF);
  }
  return count;
}

bool IsOneOf(char16_t u, const char16_t* units, int count) {
  for (int k = 0; k < count; ++k) {
    if (u == units[k]) return true;
  }
  return false;
}

typedef std::uint16_t Lanes __attribute__((vector_size(16)));

// Lanes of the eight units at p that are one of `units` (all bits set), else 0.
inline Lanes MatchAny(const char16_t* p, const Lanes* units, int count) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  Lanes hit = v == units[0];
  for (int k = 1; k < count; ++k) hit |= v == units[k];
  return hit;
}

// Eight candidate positions are tested per step on the needle's first and
// last unit together (the units that map to them, ignoring case), so that a
// common first letter does not stop the scan at every other position; the
// rest of the needle is compared only where both ends match.
template <bool kNoCase>
std::int32_t FindNeedle(const char16_t* text, std::int32_t n, const char16_t* needle, std::int32_t m,
                        std::int32_t start) {
  if (m < 1 || m > n) return 0;
  if (start < 1) start = 1;
  // Candidates are the positions start .. n - m + 1; 64-bit so that a huge
  // start cannot wrap.
  const std::int64_t candidates = std::int64_t{n} - m - start + 2;
  if (candidates <= 0) return 0;
  char16_t firsts[8] = {needle[0]};
  char16_t lasts[8] = {needle[m - 1]};
  const int firstCount = kNoCase ? UnitsMappingTo(Up(needle[0]), firsts) : 1;
  const int lastCount = kNoCase ? UnitsMappingTo(Up(needle[m - 1]), lasts) : 1;
  Lanes firstLanes[8];
  Lanes lastLanes[8];
  for (int k = 0; k < 8; ++k) {
    for (int lane = 0; lane < 8; ++lane) {
      firstLanes[k][lane] = firsts[k];
      lastLanes[k][lane] = lasts[k];
    }
  }
  const char16_t* p = text + (start - 1);
  const char16_t* const last = p + (candidates - 1);
  auto matchesAt = [&](const char16_t* q) {
    return IsOneOf(q[0], firsts, firstCount) && IsOneOf(q[m - 1], lasts, lastCount) &&
           EqualUnits<kNoCase>(q + 1, needle + 1, m - 1);
  };
  // p + 7 <= last keeps the reads at p + m - 1 .. p + m + 6 inside the text.
  for (; last - p >= 7; p += 8) {
    const Lanes both = MatchAny(p, firstLanes, firstCount) & MatchAny(p + m - 1, lastLanes, lastCount);
    std::uint64_t halves[2];
    std::memcpy(halves, &both, sizeof halves);
    if ((halves[0] | halves[1]) == 0) continue;
    for (int lane = 0; lane < 8; ++lane) {
      if (both[lane] != 0 && EqualUnits<kNoCase>(p + lane + 1, needle + 1, m - 1)) {
        return static_cast<std::int32_t>(p + lane - text) + 1;
      }
    }
  }
  for (; p <= last; ++p) {
    if (matchesAt(p)) return static_cast<std::int32_t>(p - text) + 1;
  }
  return 0;
}

template <bool kNoCase>
bool StartsWithUnits(const char16_t* text, std::int32_t n, const char16_t* prefix, std::int32_t m) {
  return m >= 1 && m <= n && EqualUnits<kNoCase>(text, prefix, m);
}

template <bool kNoCase>
bool EndsWithUnits(const char16_t* text, std::int32_t n, const char16_t* suffix, std::int32_t m) {
  return m >= 1 && m <= n && EqualUnits<kNoCase>(text + (n - m), suffix, m);
}

}  // namespace

void XELBuildCaseTables() {
  if (!gTablesPending) return;
  gTablesPending = false;
  for (unsigned u = 0; u < 65536; ++u) {
    XELUpperMap[u] = static_cast<std::uint16_t>(u);
    XELLowerMap[u] = static_cast<std::uint16_t>(u);
  }
  ApplyCaseRuns(XELUpperMap, kUpperRuns, sizeof kUpperRuns / sizeof kUpperRuns[0]);
  ApplyCaseRuns(XELLowerMap, kLowerRuns, sizeof kLowerRuns / sizeof kLowerRuns[0]);
  for (unsigned u = 0; u < 65536 && gUpperSourceCount < std::size(gUpperSources); ++u) {
    if (XELUpperMap[u] != u) gUpperSources[gUpperSourceCount++] = std::uint32_t{XELUpperMap[u]} << 16 | u;
  }
  std::sort(gUpperSources, gUpperSources + gUpperSourceCount);
  for (const auto& run : kClassRuns) {
    const unsigned start = run[2] | unsigned{run[3]} << 8;
    for (unsigned j = 0; j < run[1] && start + j < 65536; ++j) XELCharClass[start + j] = run[0];
  }
  std::memset(XELTranslitIndex, 0, sizeof XELTranslitIndex);
  for (std::uint16_t number = 1; XELTranslitTable[number - 1].upper != 0 || XELTranslitTable[number - 1].lower != 0;
       ++number) {
    const XELTranslitRecord& record = XELTranslitTable[number - 1];
    XELTranslitIndex[record.upper] = number;
    if (record.lower != 0) XELTranslitIndex[record.lower] = number;
  }
}

int XELCompare(const char16_t* a, std::int32_t na, const char16_t* b, std::int32_t nb) {
  return CompareOrdinal<false>(a, na, b, nb);
}
int XELCompareNoCase(const char16_t* a, std::int32_t na, const char16_t* b, std::int32_t nb) {
  return CompareOrdinal<true>(a, na, b, nb);
}
int XELCompareNatural(const char16_t* a, std::int32_t na, const char16_t* b, std::int32_t nb) {
  return CompareNatural<false>(a, na, b, nb);
}
int XELCompareNaturalNoCase(const char16_t* a, std::int32_t na, const char16_t* b, std::int32_t nb) {
  return CompareNatural<true>(a, na, b, nb);
}

std::int32_t XELCommonPrefixLength(const char16_t* a, std::int32_t na, const char16_t* b, std::int32_t nb) {
  return Mismatch(a, b, 0, na < nb ? na : nb);
}
std::int32_t XELCommonPrefixLengthNoCase(const char16_t* a, std::int32_t na, const char16_t* b, std::int32_t nb) {
  return CommonPrefix<true>(a, na, b, nb);
}

bool XELStartsWith(const char16_t* text, std::int32_t n, const char16_t* prefix, std::int32_t m) {
  return StartsWithUnits<false>(text, n, prefix, m);
}
bool XELEndsWith(const char16_t* text, std::int32_t n, const char16_t* suffix, std::int32_t m) {
  return EndsWithUnits<false>(text, n, suffix, m);
}
bool XELStartsWithNoCase(const char16_t* text, std::int32_t n, const char16_t* prefix, std::int32_t m) {
  return StartsWithUnits<true>(text, n, prefix, m);
}
bool XELEndsWithNoCase(const char16_t* text, std::int32_t n, const char16_t* suffix, std::int32_t m) {
  return EndsWithUnits<true>(text, n, suffix, m);
}

std::int32_t XELFind(const char16_t* text, std::int32_t n, const char16_t* needle, std::int32_t m, std::int32_t start) {
  return FindNeedle<false>(text, n, needle, m, start);
}
std::int32_t XELFindNoCase(const char16_t* text, std::int32_t n, const char16_t* needle, std::int32_t m,
                           std::int32_t start) {
  return FindNeedle<true>(text, n, needle, m, start);
}

std::int32_t XELFindChar(const char16_t* text, std::int32_t n, char16_t unit, std::int32_t start) {
  if (n <= 0) return 0;
  if (start < 1) start = 1;
  if (start > n) return 0;
  for (std::int32_t i = start - 1; i < n; ++i) {
    if (text[i] == unit) return i + 1;
  }
  return 0;
}

std::int32_t XELFindCharReverse(const char16_t* text, std::int32_t n, char16_t unit, std::int32_t start) {
  if (n <= 0) return 0;
  if (start < 1) start = n;
  if (start > n) return 0;
  for (std::int32_t i = start - 1; i >= 0; --i) {
    if (text[i] == unit) return i + 1;
  }
  return 0;
}
