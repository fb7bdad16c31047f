#include "XEL_SortKeys.h"

#include "XELChars.h"

// How a natural key is made. A text compares unit by unit (upper-cased for
// the case-blind rules), except that where both texts stand at a run of
// ASCII digits the runs compare by value: first by their number of digits
// after the leading zeros, then digit by digit. Against any other unit a
// run compares as its first digit would, and no unit other than '0'-'9'
// maps into that range, so a run may stand there as any of '0'-'9': the key
// writes '0' + the run's length (up to 8 digits) or '9' and the length in
// two units, followed by the digits without their leading zeros. Runs of
// equal value then give equal units, a longer number a greater one, and the
// units after a run of equal keys stay aligned.

namespace {

inline bool IsAsciiDigit(char16_t u) {
  return u >= u'0' && u <= u'9';
}

template <typename Unit>
char16_t Widen(Unit u) {
  if constexpr (sizeof(Unit) == 1)
    return static_cast<unsigned char>(u);
  else
    return static_cast<char16_t>(u);
}

template <typename Unit>
std::int32_t Append(std::vector<char16_t>& out, const Unit* text, std::int32_t length, XELSortKeyRule rule) {
  const std::size_t start = out.size();
  const bool noCase = rule != XELSortKeyRule::kNatural;
  if (rule == XELSortKeyRule::kNoCase) {
    out.resize(start + static_cast<std::size_t>(length > 0 ? length : 0));
    for (std::int32_t i = 0; i < length; ++i) out[start + static_cast<std::size_t>(i)] = XELToUpper(Widen(text[i]));
    return length > 0 ? length : 0;
  }
  std::int32_t i = 0;
  while (i < length) {
    const char16_t u = Widen(text[i]);
    if (!IsAsciiDigit(u)) {
      out.push_back(noCase ? XELToUpper(u) : u);
      ++i;
      continue;
    }
    std::int32_t end = i;
    while (end < length && IsAsciiDigit(Widen(text[end]))) ++end;
    std::int32_t first = i;
    while (first < end && Widen(text[first]) == u'0') ++first;
    const std::int32_t digits = end - first;
    if (digits < 9) {
      out.push_back(static_cast<char16_t>(u'0' + digits));
    } else {
      out.push_back(u'9');
      out.push_back(static_cast<char16_t>(static_cast<std::uint32_t>(digits) >> 16));
      out.push_back(static_cast<char16_t>(digits & 0xFFFF));
    }
    for (std::int32_t k = first; k < end; ++k) out.push_back(Widen(text[k]));
    i = end;
  }
  return static_cast<std::int32_t>(out.size() - start);
}

}  // namespace

std::int32_t XELAppendSortKey(std::vector<char16_t>& out, const char16_t* text, std::int32_t length,
                              XELSortKeyRule rule) {
  return Append(out, text, length, rule);
}

std::int32_t XELAppendSortKey(std::vector<char16_t>& out, const char* text, std::int32_t length, XELSortKeyRule rule) {
  return Append(out, text, length, rule);
}

std::int32_t XELSortKeyCommonLength(const char16_t* a, std::int32_t na, const char16_t* b, std::int32_t nb) {
  return XELCommonPrefixLength(a, na, b, nb);
}

int XELCompareSortKeys(const char16_t* a, std::int32_t na, const char16_t* b, std::int32_t nb) {
  return XELCompare(a, na, b, nb);
}

std::uint64_t XELSortKeyPrefix(const char16_t* key, std::int32_t length, std::int32_t from) {
  std::uint64_t prefix = 0;
  for (std::int32_t i = from; i < from + 4; ++i) prefix = prefix << 16 | (i < length ? key[i] : 0u);
  return prefix;
}
