#include "XEL_HeadingNumbers.h"

#include <algorithm>
#include <tuple>

#include "XELChars.h"

namespace {

struct RomanDigit {
  std::int32_t value;
  std::int32_t order;
};

// The Roman numeral letters after upper-casing (the case table also takes
// the small Roman numerals U+2170..U+217F to U+2160..U+216F); value 0 for
// any other unit. A numeral character such as U+2163 (IV) has the order of
// its largest letter, so that "XIV" and "X" U+2163 read alike.
RomanDigit RomanDigitOf(char16_t unit) {
  static constexpr RomanDigit kNumerals[16] = {
      {1, 1},  {2, 1},   {3, 1},   {4, 5},   {5, 5},   {6, 5},     {7, 5},     {8, 5},
      {9, 10}, {10, 10}, {11, 10}, {12, 10}, {50, 50}, {100, 100}, {500, 500}, {1000, 1000},
  };
  const char16_t upper = XELToUpper(unit);
  if (upper >= 0x2160 && upper <= 0x216F) return kNumerals[upper - 0x2160];
  // A Latin letter's order is its value.
  static constexpr std::u16string_view kLetters = u"IVXLCDM";
  static constexpr std::int32_t kValues[7] = {1, 5, 10, 50, 100, 500, 1000};
  const std::size_t letter = kLetters.find(upper);
  if (letter == std::u16string_view::npos) return {0, 0};
  return {kValues[letter], kValues[letter]};
}

// Numbers must stay below the Roman mark, or a decimal number could not be
// told from a Roman one.
constexpr std::int64_t kLargest = XELRomanNumberMark - 1;

// The Roman number of the text read from its end, or 0 when it is none.
std::int32_t ReadRoman(std::u16string_view text) {
  std::int64_t sum = 0;
  std::int32_t highest = 0;
  bool subtracted = false;
  for (std::size_t i = text.size(); i-- > 0;) {
    const RomanDigit d = RomanDigitOf(text[i]);
    if (d.value == 0) return 0;
    if (d.order < highest) {
      if (subtracted) return 0;
      sum -= d.value;
      subtracted = true;
    } else {
      highest = d.order;
      sum += d.value;
      subtracted = false;
    }
    if (sum > kLargest) return 0;
  }
  return sum > 0 ? static_cast<std::int32_t>(sum) : 0;
}

void Store(std::int32_t (&slots)[XELHeadingNumberSlots], std::int32_t value) {
  for (std::int32_t& slot : slots) {
    if (slot == -1) {
      slot = value;
      return;
    }
  }
}

}  // namespace

bool XELParseHeadingNumber(std::u16string_view text, std::int32_t (&slots)[XELHeadingNumberSlots]) {
  std::u16string_view stripped = text;
  while (!stripped.empty() && (stripped.back() == u'.' || stripped.back() == u',')) stripped.remove_suffix(1);
  if (const std::int32_t roman = ReadRoman(stripped); roman > 0) {
    Store(slots, roman + XELRomanNumberMark);
    return true;
  }
  bool found = false;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < u'0' || text[i] > u'9') {
      ++i;
      continue;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
      value = std::min<std::int64_t>(value * 10 + (text[i] - u'0'), kLargest + 1);
    }
    if (value > 0 && value <= kLargest) {
      Store(slots, static_cast<std::int32_t>(value));
      found = true;
    }
  }
  return found;
}

std::int32_t XELDigitCount(std::int32_t n) {
  if (n < 0 || n >= 10000) return -1073741824;
  if (n < 10) return 1;
  if (n < 100) return 2;
  return n < 1000 ? 3 : 4;
}

std::vector<XELNumberLink> XELLinkNumberedLines(std::span<const XELNumberedLine> candidates, std::int32_t slotCount) {
  slotCount = std::clamp(slotCount, 0, XELHeadingNumberSlots);
  const auto n = static_cast<std::int32_t>(candidates.size());
  // (slot, number, candidate), sorted: the candidates holding a number in a
  // slot, in line order, found by binary search.
  using Key = std::tuple<std::int32_t, std::int64_t, std::int32_t>;
  std::vector<Key> byNumber;
  byNumber.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(slotCount));
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t s = 0; s < slotCount; ++s) {
      if (candidates[i].numbers[s] >= 0) byNumber.emplace_back(s, candidates[i].numbers[s], i);
    }
  }
  std::sort(byNumber.begin(), byNumber.end());

  std::vector<XELNumberLink> links(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t s = 0; s < slotCount; ++s) {
      const std::int32_t number = candidates[i].numbers[s];
      if (number < 0) continue;
      const Key wanted{s, std::int64_t{number} + 1, i + 1};
      const auto it = std::lower_bound(byNumber.begin(), byNumber.end(), wanted);
      if (it == byNumber.end() || std::get<0>(*it) != s || std::get<1>(*it) != std::get<1>(wanted)) continue;
      const std::int32_t j = std::get<2>(*it);
      if (links[i].next < 0 || j < links[i].next) links[i] = {j, s};
    }
  }
  return links;
}

std::vector<bool> XELChainMembers(std::span<const XELNumberLink> links) {
  std::vector<bool> member(links.size(), false);
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (links[i].next >= 0) {
      member[i] = true;
      member[static_cast<std::size_t>(links[i].next)] = true;
    }
  }
  return member;
}

std::vector<bool> XELChapterNumberLines(std::span<const XELNumberedLine> candidates,
                                        std::span<const XELNumberLink> links) {
  const std::size_t n = std::min(candidates.size(), links.size());
  std::vector<bool> linkedTo(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (links[i].next >= 0) linkedTo[static_cast<std::size_t>(links[i].next)] = true;
  }
  // Links always go forward, so the length and the last member of the path
  // from every candidate come from one backward sweep.
  std::vector<std::int32_t> length(n, 1);
  std::vector<std::int32_t> last(n);
  for (std::size_t i = n; i-- > 0;) {
    last[i] = static_cast<std::int32_t>(i);
    const std::int32_t next = links[i].next;
    if (next > static_cast<std::int32_t>(i) && static_cast<std::size_t>(next) < n) {
      length[i] = length[static_cast<std::size_t>(next)] + 1;
      last[i] = last[static_cast<std::size_t>(next)];
    }
  }
  std::vector<bool> heading(n, false);
  for (std::size_t head = 0; head < n; ++head) {
    if (linkedTo[head] || length[head] < 4) continue;
    const std::int32_t linkCount = length[head] - 1;
    const double span = double(candidates[static_cast<std::size_t>(last[head])].lineIndex) - candidates[head].lineIndex;
    if (span / linkCount <= 16.0) continue;
    const std::int32_t first = candidates[head].numbers[links[head].slot];
    if (first / 5 >= linkCount) continue;
    // Chains may merge; a member marked already has its rest marked too.
    for (std::size_t i = head; !heading[i];) {
      heading[i] = true;
      const std::int32_t next = links[i].next;
      if (next <= static_cast<std::int32_t>(i) || static_cast<std::size_t>(next) >= n) break;
      i = static_cast<std::size_t>(next);
    }
  }
  return heading;
}
