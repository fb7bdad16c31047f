/*
 * Turns the raw text of search edits into stored forms and refuses what does not fit. The
 * functions keep no state between calls, and a reader writes `value` only when it returns true, so
 * a refused text leaves the caller's old value in place. The whole-number and "h:mm" readers share
 * one 64-bit parser, while the duration reader walks its text backwards by itself.
 */
#include "XEL_LibFindRules.h"

#include <cstdio>

#include "XEL_Library.h"

namespace {

bool Digit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// An optional sign and decimal digits, within 64 bits.
bool ReadInt64(std::u16string_view text, std::int64_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  if (i == text.size()) return false;
  std::uint64_t v = 0;
  for (; i < text.size(); ++i) {
    if (!Digit(text[i])) return false;
    const std::uint64_t d = text[i] - u'0';
    // Tested before multiplying so that v * 10 + d cannot wrap: 2^63 / 10 is 922337203685477580,
    // and ten times that plus 9 still fits in 64 unsigned bits. The exact limit is tested
    // afterwards.
    if (v > (std::uint64_t{1} << 63) / 10) return false;
    v = v * 10 + d;
    if (v > (std::uint64_t{1} << 63)) return false;
  }
  // 2^63 exists only as a negative value: "-9223372036854775808" is read, the same digits without
  // the minus are refused.
  if (!negative && v == (std::uint64_t{1} << 63)) return false;
  value = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  return true;
}

}  // namespace

std::u16string XELCleanSearchText(std::u16string_view text) {
  std::size_t from = 0, to = text.size();
  while (from < to && text[from] <= 0x20) ++from;
  while (to > from && text[to - 1] <= 0x20) --to;
  std::u16string out;
  for (std::size_t i = from; i < to; ++i) {
    // Only U+0020 is collapsed; a tab inside the text stays.
    if (text[i] == u' ' && !out.empty() && out.back() == u' ') continue;
    out += text[i];
  }
  return out;
}

std::u16string XELTrimRangeText(std::u16string_view text) {
  std::size_t from = 0, to = text.size();
  while (from < to && text[from] <= 0x20) ++from;
  while (to > from && text[to - 1] <= 0x20) --to;
  return std::u16string(text.substr(from, to - from));
}

bool XELReadSizeBound(std::u16string_view text, std::string& value) {
  std::int64_t v = 0;
  if (!ReadInt64(text, v) || v < 0) return false;
  // Printing the number anew drops a plus sign and leading zeros: "+007" is stored as "7".
  value = std::to_string(v);
  return true;
}

bool XELReadBoundedInt(std::u16string_view text, std::int32_t minimum, std::int32_t maximum, std::int32_t& value) {
  std::int64_t v = 0;
  // The range is tested in 64 bits, before the cast, so 4294967297 cannot pass as 1.
  if (!ReadInt64(text, v) || v < minimum || v > maximum) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

bool XELReadNegativeTime(std::u16string_view text, std::string& value) {
  const std::size_t colon = text.find(u':');
  if (colon == std::u16string_view::npos) return false;
  std::int64_t hours = 0, minutes = 0;
  if (!ReadInt64(text.substr(0, colon), hours) || hours < 0) return false;
  // A second ':' ends up in the minutes text, where ReadInt64 refuses it.
  if (!ReadInt64(text.substr(colon + 1), minutes) || minutes < 0 || minutes > 59) return false;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(hours), static_cast<long long>(minutes));
  value = buffer;
  return true;
}

bool XELReadReadTime(std::u16string_view text, std::string& value) {
  std::int64_t seconds = 0, place = 1;
  std::int32_t colons = 0;
  for (std::size_t i = text.size(); i-- > 0;) {
    const char16_t c = text[i];
    if (Digit(c)) {
      // Beyond a century of hours the number is no reading time.
      if (place > 100000000000LL) return false;
      seconds += (c - u'0') * place;
      place *= 10;
    } else if (c == u':' && colons < 2) {
      // The unit restarts at each colon, and a field may exceed 59: "1:90" adds 90 seconds and 1 *
      // 60, giving 150, stored as "0:02:30".
      place = ++colons == 1 ? 60 : 3600;
    } else {
      return false;
    }
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  value = buffer;
  return true;
}

XELHeaderBoxState XELHeaderStateOf(std::int32_t checked, std::int32_t total) {
  // Tested first, so a column without rows (0 of 0) is clear and not checked.
  if (checked <= 0) return kHeaderClear;
  return checked >= total ? kHeaderChecked : kHeaderGrayed;
}

std::u16string XELSimpleSearchText(std::u16string_view typed) {
  return XELTrimRangeText(typed);
}

bool XELAddToSearchHistory(std::vector<std::u16string>& history, const std::u16string& text) {
  for (const std::u16string& item : history)
    if (item == text) return false;
  history.push_back(text);
  return true;
}

// "war" and "*war" both give "*war*", "*" stays "*", and an empty text gives "**".
std::u16string XELSimpleSearchPattern(const std::u16string& text) {
  // Tested on the text as typed: a lone "*" both begins and ends with a star.
  std::u16string pattern = text;
  if (text.empty() || text.front() != u'*') pattern.insert(pattern.begin(), u'*');
  if (text.empty() || text.back() != u'*') pattern += u'*';
  return pattern;
}

std::u16string XELSearchHistoryText(const std::vector<std::u16string>& history) {
  std::u16string text;
  for (const std::u16string& item : history) {
    text += item;
    text += u"\r\n";
  }
  return text;
}

std::vector<std::u16string> XELSearchHistoryLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  for (std::u16string_view line : XELLibrary::SplitLines(text)) lines.emplace_back(line);
  return lines;
}
