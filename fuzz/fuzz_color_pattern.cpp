// Colour patterns come from shared ".clr" files and texts from books: a check
// and a search must stay in bounds, finish within their step budget, and on
// small inputs give what plain backtracking gives. Input: a mode byte, then
// UTF-16LE units: the pattern, a zero unit, the text. The low byte of each
// text unit also serves as its attribute byte when the mode byte's bit 3 is set.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../tests/render/color_pattern_reference.h"
#include "render/XEL_ColorPattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int mode = data[0] & 7;
  const bool withAttributes = (data[0] & 8) != 0;
  std::u16string units;
  for (std::size_t i = 1; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  const std::size_t split = units.find(u'\0');
  const std::u16string pattern = units.substr(0, split);
  const std::u16string text = split == std::u16string::npos ? std::u16string(u"ab cd\r\nef") : units.substr(split + 1);
  std::vector<std::uint8_t> attributes;
  for (char16_t u : text) attributes.push_back(static_cast<std::uint8_t>(u));
  const std::uint8_t* attr = withAttributes ? attributes.data() : nullptr;
  const auto length = static_cast<std::int32_t>(text.size());

  static XELRegExpColor matcher;
  const XELWideString p(pattern);
  const std::int32_t check = matcher.CheckPattern(p);
  if (check < -1 || check > static_cast<std::int32_t>(pattern.size()) + 1) __builtin_trap();
  const std::int32_t found = matcher.FindAll(p, text.data(), length, attr, mode | 4);
  // An error met by the search is the one the check reports.
  if (found > 1 && found != check) __builtin_trap();
  if (matcher.Steps() > matcher.StepBudgetFor(length) + 1) __builtin_trap();
  std::int32_t previous = -1;
  for (const XELRegExpColorItem* m = matcher.Matches.first; m != nullptr; m = m->next) {
    if (m->start < 0 || m->start >= m->end || m->end > length) __builtin_trap();
    if (m->start <= previous && (mode & 3) != 3) __builtin_trap();
    previous = m->start;
    for (std::int32_t g = 0; g < m->groupCount; ++g) {
      const XELRegExpColorGroup& group = m->groups[g];
      if (group.start < m->start || group.start > group.end || group.end > m->end) __builtin_trap();
    }
  }
  if (pattern.size() <= 16 && text.size() <= 24 && !matcher.BudgetExhausted()) {
    color_reference::Matcher reference(200000);
    const color_reference::Result expected = reference.FindAll(pattern, text, attr, mode | 4);
    if (!expected.gaveUp) {
      if (expected.code != found || static_cast<std::int32_t>(expected.matches.size()) != matcher.Matches.count)
        __builtin_trap();
      std::size_t i = 0;
      for (const XELRegExpColorItem* m = matcher.Matches.first; m != nullptr; m = m->next, ++i) {
        const color_reference::Match& e = expected.matches[i];
        if (e.start != m->start || e.end != m->end || static_cast<std::int32_t>(e.groups.size()) != m->groupCount)
          __builtin_trap();
        for (std::int32_t g = 0; g < m->groupCount; ++g)
          if (e.groups[g][0] != m->groups[g].start || e.groups[g][1] != m->groups[g].end ||
              e.groups[g][2] != m->groups[g].color)
            __builtin_trap();
      }
    }
  }
  return 0;
}
