// What the search dialogs accept, without the dialogs: the cleaning of a
// text row, the readers of the range edits (sizes, percent, compression,
// times) with the forms they store, the state a column's header box shows,
// and the simple search's history and pattern.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A text row's text: units up to U+0020 gone at both ends, every run of
// spaces made one.
std::u16string XELCleanSearchText(std::u16string_view text);
// A range edit's text without spaces and control units at both ends.
std::u16string XELTrimRangeText(std::u16string_view text);

// Each reader takes a trimmed, non-empty text; false when it is not
// accepted (the edit turns red), else the stored form is in `value`.
// A whole number from 0 to 2^63 - 1, stored in decimal.
bool XELReadSizeBound(std::u16string_view text, std::string& value);
// A whole number within [minimum, maximum].
bool XELReadBoundedInt(std::u16string_view text, std::int32_t minimum, std::int32_t maximum, std::int32_t& value);
// "h:mm": hours of 0 or more before the first ':', minutes 0-59 after it;
// stored as the hours, ':' and two digits ("3:7" gives "3:07").
bool XELReadNegativeTime(std::u16string_view text, std::string& value);
// A duration read from its end: digits, and up to two ':' that make the
// following digits minutes and then hours ("90" gives "0:01:30").
bool XELReadReadTime(std::u16string_view text, std::string& value);

// The state of a column's header box from its row boxes.
enum XELHeaderBoxState : std::int32_t { kHeaderClear = 0, kHeaderChecked = 1, kHeaderGrayed = 2 };
XELHeaderBoxState XELHeaderStateOf(std::int32_t checked, std::int32_t total);

// The simple search: the typed text cleaned of the units up to U+0020 at
// both ends (empty: nothing is searched); appended to the history unless
// an item equals it unit for unit; and the "Any field" pattern with a '*'
// at each end.
std::u16string XELSimpleSearchText(std::u16string_view typed);
bool XELAddToSearchHistory(std::vector<std::u16string>& history, const std::u16string& text);
std::u16string XELSimpleSearchPattern(const std::u16string& text);
// The history as the one text of its library option (a line per item), and back.
std::u16string XELSearchHistoryText(const std::vector<std::u16string>& history);
std::vector<std::u16string> XELSearchHistoryLines(std::u16string_view text);
