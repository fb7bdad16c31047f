/*
 * Works on the texts of book fields as plain string functions, with no window or library record
 * involved. Multi-line fields are cut into lines, compared after trimming and joined again with CR
 * LF. Picked lines lose the non-word characters at both ends before they replace or extend a
 * field, and a series text is cut into name and number afterwards. Author names are scored word by
 * word against a book's lines, gathered in a sort list of mode 2 and cut off by a threshold that
 * rises with the position.
 */
#include "XEL_BookEdit.h"

#include <algorithm>

#include "XELChars.h"
#include "XELStringUtils.h"

namespace {

bool IsBlank(char16_t c) {
  return c <= 0x20;
}

std::u16string Trim(std::u16string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return std::u16string(s.substr(a, b - a));
}

std::u16string TrimNonWord(std::u16string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && !XELIsWordChar(s[a])) ++a;
  while (b > a && !XELIsWordChar(s[b - 1])) --b;
  return std::u16string(s.substr(a, b - a));
}

std::u16string AppendLine(std::u16string_view current, std::u16string_view line) {
  std::u16string out(current);
  if (!out.empty()) out += u"\r\n";
  out += line;
  return out;
}

int CompareNoCase(const std::u16string& a, const std::u16string& b) {
  return XELCompareNoCase(a.data(), static_cast<std::int32_t>(a.size()), b.data(), static_cast<std::int32_t>(b.size()));
}

// A valid integer: an optional sign and decimal digits.
bool ParseInteger(std::u16string_view s, std::u16string& decimal) {
  // The digits stay text, so a number of any length passes without overflow. "007" gives "7",
  // "000" keeps its last zero, "+5" gives "5" and "-0" gives "0". A sign alone or an empty text is
  // refused, and `decimal` is then left untouched.
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  if (i == s.size()) return false;
  for (std::size_t k = i; k < s.size(); ++k)
    if (s[k] < u'0' || s[k] > u'9') return false;
  while (i + 1 < s.size() && s[i] == u'0') ++i;
  decimal.assign(s.substr(i));
  if (negative && decimal != u"0") decimal.insert(decimal.begin(), u'-');
  return true;
}

}  // namespace

std::vector<std::u16string> XELSplitFieldLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // CR LF counts as one line end, so "a", CR LF, CR LF, "b" gives "a", an empty line and "b".
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // A text that ends with a line end gets no extra empty line here, which lets the output of
  // XELMergeFieldText be split again without growing.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::u16string XELMergeFieldText(std::u16string_view current, std::u16string_view entered, std::int32_t mode) {
  if (mode == 0) return std::u16string(entered);
  std::vector<std::u16string> lines = XELSplitFieldLines(current);
  for (const std::u16string& raw : XELSplitFieldLines(entered)) {
    const std::u16string line = Trim(raw);
    if (line.empty()) continue;
    // The search runs over the list as changed so far: in mode 1 a line entered twice is added
    // once, while in the removing mode it takes away two equal lines if there are two. Blank
    // current lines never match.
    auto same = std::find_if(lines.begin(), lines.end(), [&](const std::u16string& l) {
      const std::u16string t = Trim(l);
      return !t.empty() && t == line;
    });
    if (mode == 1) {
      if (same == lines.end()) lines.push_back(line);
    } else if (same != lines.end()) {
      lines.erase(same);
    }
  }
  std::u16string out;
  for (const std::u16string& l : lines) out += l + u"\r\n";
  return out;
}

std::u16string XELComposeSeries(bool seriesChanged, bool numberChanged, std::u16string_view series,
                                std::u16string_view number, std::u16string_view bookSeries,
                                std::u16string_view bookNumber) {
  const std::u16string_view name = seriesChanged ? series : bookSeries;
  const std::u16string_view num = numberChanged ? number : bookNumber;
  // Without a name the number stands alone, with no backslash in front; a name without a number
  // still ends in the backslash.
  if (name.empty()) return std::u16string(num);
  std::u16string out(name);
  out += u'\\';
  out += num;
  return out;
}

void XELEditCommon::Add(const std::u16string (&values)[kCount]) {
  for (int i = 0; i < kCount; ++i) {
    // The first book only sets the texts. Later the flag tells a text cleared because books differ
    // from one that is empty in all of them, which the empty string alone could not show.
    if (books == 0) {
      text[i] = values[i];
    } else if (!differs[i] && text[i] != values[i]) {
      differs[i] = true;
      text[i].clear();
    }
  }
  ++books;
}

std::u16string XELApplyCaseStyle(std::u16string_view text, std::int32_t style) {
  const std::u16string s(text);
  switch (style) {
    case 1:
      return XELUpperCaseW(s);
    case 2:
      return XELLowerCaseW(s);
    case 3:
      return XELCapitaliseWordsW(s);
    case 4:
      return XELCapitaliseLinesW(s);
    case 5:
      return XELCapitaliseWordsLastUpperW(s);
    default:
      return s;
  }
}

void XELSplitSeriesText(std::u16string_view text, std::u16string& series, std::u16string& number) {
  // The first attempt takes what follows the last space as the number. A text without a space,
  // such as "12", is tried as a number as a whole and leaves the series empty.
  const std::size_t p = text.rfind(u' ');
  if (p != std::u16string_view::npos) {
    series = Trim(text.substr(0, p));
    number = Trim(text.substr(p + 1));
  } else {
    series.clear();
    number.assign(text);
  }
  std::u16string decimal;
  if (ParseInteger(number, decimal)) {
    number = decimal;
  } else {
    // No integer was found, so both results are set anew from the whole text. "Saga 1-2" is cut at
    // the hyphen into "Saga 1" and "2"; without a separator the whole text becomes the series and
    // the number stays empty.
    series.assign(text);
    number.clear();
    // The last separator, the final unit aside.
    for (std::size_t i = text.size() > 0 ? text.size() - 1 : 0; i-- > 0;) {
      const char16_t c = text[i];
      if (c == u'-' || c == u'/' || c == u'\\' || c == u'|' || c == 0x2013) {
        series.assign(text.substr(0, i));
        number.assign(text.substr(i + 1));
        break;
      }
    }
  }
  // This also removes a separator left over from the cut at the space: "A - B - 3" first gives "A
  // - B -" and ends as "A - B".
  series = TrimNonWord(series);
  number = TrimNonWord(number);
}

std::u16string XELMoveLastWordFirst(std::u16string_view text) {
  std::u16string out;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t end = i;
    while (end < text.size() && text[end] >= 0x20) ++end;
    const std::u16string_view line = text.substr(i, end - i);
    const std::size_t space = line.rfind(u' ');
    if (space == std::u16string_view::npos) {
      out += line;
    } else {
      std::u16string_view before = line.substr(0, space);
      while (!before.empty() && before.back() == u' ') before.remove_suffix(1);
      out += line.substr(space + 1);
      out += u' ';
      out += before;
    }
    // The whole run of control characters is copied at once, so CR LF and blank lines survive
    // unchanged. A TAB is below 0x20 as well and therefore ends a line here.
    std::size_t next = end;
    while (next < text.size() && text[next] < 0x20) out += text[next++];
    if (next >= text.size()) break;
    i = next;
  }
  return out;
}

std::u16string XELPickLineText(std::int32_t field, bool add, std::u16string_view current, std::u16string_view line) {
  // Author texts carry a '&' in front of surname words, and one inside the line would survive the
  // trimming below, which only reaches the ends.
  std::u16string result = field == 0 ? XELRemoveCharW(std::u16string(line), u'&') : std::u16string(line);
  result = TrimNonWord(result);
  if (field == 1) {
    if (!add) return result;
    if (result.empty()) return std::u16string(current);
    if (current.empty()) return result;
    std::u16string out(current);
    if (out.back() != u' ') out += u' ';
    return out + result;
  }
  return add ? AppendLine(current, result) : result;
}

bool XELPickSeriesText(bool add, std::u16string_view series, std::u16string_view number, std::u16string_view line,
                       std::u16string& text) {
  const std::u16string result = TrimNonWord(line);
  if (!add) {
    text = result;
    return true;
  }
  if (result.empty()) return false;
  std::u16string current(series);
  // The series and number are joined with a space again, so the combined text can go through
  // XELSplitSeriesText: "Foundation" and "2" with "Empire" picked give "Foundation 2 Empire".
  if (!number.empty()) {
    current += u' ';
    current += number;
  }
  if (current.empty()) {
    text = result;
  } else {
    text = current;
    if (text.back() != u' ') text += u' ';
    text += result;
  }
  return true;
}

std::u16string XELCategorySort::Item::DisplayName() const {
  std::u16string out = name;
  std::replace(out.begin(), out.end(), u'\t', u'\\');
  return out;
}

std::size_t XELCategorySort::Add(std::u16string name, std::int32_t score, std::int32_t letters) {
  Item item;
  // The TABs must be counted before the name is moved into the item below.
  item.number = mode_ == 2 ? score : static_cast<std::int32_t>(std::count(name.begin(), name.end(), u'\t'));
  item.letters = letters;
  item.name = std::move(name);
  items_.push_back(std::move(item));
  return items_.size() - 1;
}

std::vector<const XELCategorySort::Item*> XELCategorySort::Sort() const {
  std::vector<const Item*> sorted;
  sorted.reserve(items_.size());
  // The result points into `items_`, so it holds only until the next Add, which may move the
  // entries, and no longer than this object.
  for (const Item& i : items_) sorted.push_back(&i);
  const std::int32_t mode = mode_;
  std::stable_sort(sorted.begin(), sorted.end(), [mode](const Item* a, const Item* b) {
    if (mode == 1 && a->number != b->number) return a->number < b->number;
    if (mode == 2) {
      if (a->number != b->number) return a->number > b->number;
      if (a->letters != b->letters) return a->letters > b->letters;
    }
    return CompareNoCase(a->name, b->name) < 0;
  });
  return sorted;
}

std::size_t XELCandidatesOffered(const std::vector<std::int32_t>& sortedScores) {
  // The bar rises with the position: entry 0 needs 0, entry 10 needs 31.25 and entry 32 needs 100.
  // The scores must come in descending order, since counting stops at the first one below its bar.
  std::size_t i = 0;
  while (i < sortedScores.size() && sortedScores[i] >= static_cast<double>(i) * 100.0 * 0.03125) ++i;
  return i;
}

namespace {

// The runs of letters and digits of a text; `all` keeps the runs of one unit.
template <class Visit>
bool ForEachWord(const std::u16string& text, Visit visit) {
  // A false from `visit` ends the walk and is returned, which is how the callers below stop early.
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !XELIsWordChar(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && XELIsWordChar(text[end])) ++end;
    if (end > i && !visit(text.substr(i, end - i))) return false;
    i = end;
  }
  return true;
}

}  // namespace

std::vector<std::u16string> XELAuthorCandidates(
    const std::vector<std::u16string>& lines, const std::vector<XELAuthorName>& authors,
    const std::function<double()>& elapsed,
    const std::function<std::int32_t(const std::u16string& v, const std::u16string& w)>& coverage,
    const std::function<std::int32_t(const std::u16string& v, const std::u16string& w)>& score) {
  constexpr double kBudget = 0.4;
  XELCategorySort candidates(2);
  // Holds each author's index in `candidates`, or -1 before the first scored line, so that an
  // author gets one entry however many lines match. An index stays valid when Add moves the
  // entries.
  std::vector<std::int32_t> link(authors.size(), -1);
  for (const std::u16string& line : lines) {
    if (elapsed() >= kBudget) break;
    if (line.size() < 3) continue;
    const std::u16string u = XELUpperCaseW(line);
    for (std::size_t a = 0; a < authors.size(); ++a) {
      if (authors[a].number == 1) continue;
      const std::u16string n = XELUpperCaseW(authors[a].key);
      double sum = 0;
      std::int32_t letters = 0;
      ForEachWord(n, [&](const std::u16string& w) {
        if (w.size() >= 2) {
          std::int32_t best = 0;
          ForEachWord(u, [&](const std::u16string& v) {
            if (v.size() >= 2 && coverage(v, w) >= 75) {
              const std::int32_t s = score(v, w);
              if (s > best) {
                best = s;
                // A score that reaches the word's full length ends the search through the line for
                // this word.
                if (s >= static_cast<std::int32_t>(w.size())) return false;
              }
            }
            return elapsed() < kBudget;
          });
          sum += best;
          letters += static_cast<std::int32_t>(w.size());
        }
        // Once the time is up the walk ends after the current word, and the percent then rests on
        // the letters counted so far.
        return elapsed() < kBudget;
      });
      // If the two words of a name have 7 and 3 letters and only the longer is found in full, the
      // result is 100 * 7 / 10 = 70. A name without a word of two letters has a sum of 0, and the
      // divisor 1 avoids dividing by zero.
      const auto percent = static_cast<std::int32_t>(100.0 * sum / (letters >= 2 ? letters : 1));
      if (link[a] < 0) {
        link[a] = static_cast<std::int32_t>(candidates.Add(authors[a].key, percent, letters));
      } else {
        XELCategorySort::Item& item = candidates.At(static_cast<std::size_t>(link[a]));
        // An author keeps the percent of the best matching line, not a sum over the lines.
        if (item.number < percent) {
          item.number = percent;
          item.letters = letters;
        } else if (item.letters < letters) {
          item.letters = letters;
        }
      }
    }
  }
  const std::vector<const XELCategorySort::Item*> sorted = candidates.Sort();
  std::vector<std::int32_t> scores;
  for (const auto* item : sorted) scores.push_back(item->number);
  std::vector<std::u16string> offered;
  const std::size_t n = XELCandidatesOffered(scores);
  for (std::size_t i = 0; i < n; ++i) offered.push_back(sorted[i]->name);
  return offered;
}
