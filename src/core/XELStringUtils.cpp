/*
 * Rewrites texts unit by unit: case, trimming, replacement, transliteration, look-alike folding,
 * line access and the decimal separator. Most of the work is done by helpers in the unnamed
 * namespace that read a borrowed view and return either a new std::u16string or a narrower view.
 * Many XELWideString forms go in through ViewOf and come out through ToXEL, while the W forms call
 * the same helpers directly. The only state kept between calls is the decimal separator.
 */
#include "XELStringUtils.h"

#include <atomic>
#include <cstdint>
#include <string_view>

#include "XELChars.h"

namespace {

using View = std::u16string_view;

constexpr char16_t kCR = 0x000D;
constexpr char16_t kLF = 0x000A;

// The view owns nothing, so the string behind it has to outlive it.
View ViewOf(const XELWideString& text) {
  return text.View();
}

// Copies by count, so embedded NULs survive. An empty view gives a string without a block, and
// more than INT32_MAX units are cut to that many.
XELWideString ToXEL(View text) {
  return XELWideString(text);
}

bool IsLineEnd(char16_t u) {
  return u == kCR || u == kLF;
}

// Each helper works once on units; the two public forms wrap it.
std::u16string MapUnits(View text, const std::uint16_t* map) {
  std::u16string result(text);
  // The unit itself is the index and no range is checked, so the map needs an entry for every
  // 16-bit value a text can hold.
  for (char16_t& u : result) u = static_cast<char16_t>(map[u]);
  return result;
}

// Capitalises the units [begin, end) as XELCapitaliseWords does; returns the
// index of the first unit of the last word started, or end when none.
std::size_t CapitaliseRange(std::u16string& s, std::size_t begin, std::size_t end) {
  bool inWord = false;
  // Stays at end when the range holds no word character, which makes the caller's loop from
  // lastWord to end do nothing.
  std::size_t lastWord = end;
  for (std::size_t i = begin; i < end; ++i) {
    const char16_t mapped = inWord ? XELToLower(s[i]) : XELToUpper(s[i]);
    s[i] = mapped;
    // The mapped unit decides, not the source unit. In "hugo, victor." words start at 0 and 6, so
    // 6 is returned.
    const bool word = XELIsWordChar(mapped);
    if (word && !inWord) lastWord = i;
    inWord = word;
  }
  return lastWord;
}

std::u16string CapitaliseWords(View text) {
  std::u16string s(text);
  CapitaliseRange(s, 0, s.size());
  return s;
}

std::u16string CapitaliseLines(View text) {
  std::u16string s(text);
  bool seenWord = false;
  for (char16_t& u : s) {
    // u refers into the string and is overwritten on the next line, so the tests below need the
    // unit as it was.
    const char16_t source = u;
    u = seenWord ? XELToLower(u) : XELToUpper(u);
    if (IsLineEnd(source)) {
      seenWord = false;
    } else if (XELIsWordChar(source)) {
      // A digit counts as the first word character too: "1ab" stays "1ab", while "(aB" becomes
      // "(Ab".
      seenWord = true;
    }
  }
  return s;
}

std::u16string CapitaliseWordsLastUpper(View text) {
  std::u16string s(text);
  std::size_t i = 0;
  while (i < s.size()) {
    if (IsLineEnd(s[i])) {
      ++i;
      continue;
    }
    // s[i] is no line end here, so end moves at least one unit past i and the outer loop always
    // advances.
    std::size_t end = i;
    while (end < s.size() && !IsLineEnd(s[end])) ++end;
    const std::size_t lastWord = CapitaliseRange(s, i, end);
    // Has to follow CapitaliseRange, which lowers the rest of the last word and finds where that
    // word begins.
    for (std::size_t k = lastWord; k < end; ++k) s[k] = XELToUpper(s[k]);
    i = end;
  }
  return s;
}

// The index range left after dropping the units that `drop` accepts at both ends.
template <typename Drop>
View TrimView(View text, Drop drop) {
  // When every unit is dropped, first and last meet at text.size(). The empty result then still
  // points at the end of the text, which keeps the pointer subtraction in XELTrim valid.
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && drop(text[first])) ++first;
  while (last > first && drop(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Takes in tab, CR, LF and NUL as well as the space, but not U+00A0.
bool IsBlank(char16_t u) {
  return u <= 0x20;
}
bool IsNotWordChar(char16_t u) {
  return !XELIsWordChar(u);
}

template <typename Keep>
std::u16string KeepUnits(View text, Keep keep) {
  std::u16string result;
  // The result is never longer than the text, so this one reservation is enough.
  result.reserve(text.size());
  for (char16_t u : text) {
    if (keep(u)) result.push_back(u);
  }
  return result;
}

// Traced with an empty inserted text, "cccx" without "c" gives "cx": the first c goes, the second
// is copied unexamined, the third goes, and x is copied.
std::u16string ReplaceCharWithString(View text, char16_t unit, View inserted) {
  std::u16string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != unit) {
      result.push_back(text[i]);
      continue;
    }
    result.append(inserted);
    // Removing a unit moves its successor into its place, past the point
    // where the search goes on.
    if (inserted.empty() && i + 1 < text.size()) result.push_back(text[++i]);
  }
  return result;
}

std::u16string ReplaceAll(View text, View needle, View inserted) {
  // With an empty needle a hit would not move from forward.
  if (needle.empty()) return std::u16string(text);
  std::u16string result;
  result.reserve(text.size());
  std::size_t from = 0;
  for (;;) {
    // XELFind counts from 1 and returns 0 for no hit, hence the + 1 going in and the - 1 coming
    // out. For "aaa", "aa" -> "b" the hit is 1, from becomes 2, and the last "a" is copied after
    // the loop.
    const std::int32_t hit = XELFind(text.data(), static_cast<std::int32_t>(text.size()), needle.data(),
                                     static_cast<std::int32_t>(needle.size()), static_cast<std::int32_t>(from) + 1);
    if (hit == 0) break;
    const std::size_t p = static_cast<std::size_t>(hit) - 1;
    result.append(text.substr(from, p - from));
    result.append(inserted);
    from = p + needle.size();
  }
  // After a hit at the very end, from equals text.size(), which substr accepts and answers with an
  // empty view.
  result.append(text.substr(from));
  return result;
}

std::u16string ReplaceAllRepeat(View text, View needle, View inserted) {
  if (needle.empty()) return std::u16string(text);
  // Past this point the inserted text cannot contain the needle by itself; a new occurrence needs
  // units around it.
  if (inserted.find(needle) != View::npos) return ReplaceAll(text, needle, inserted);
  // A shorter inserted text shortens the text with every replacement, so the
  // repetition ends by itself. One as long or longer can rewrite without end
  // ("aab" with "ab" -> "bbaa" grows for ever), so it gets as many
  // replacements as the text had units, after which the rest is copied.
  std::size_t budget = inserted.size() < needle.size() ? SIZE_MAX : text.size() + 1;
  // `done` never holds an occurrence, so the first occurrence of the whole
  // text is the one that ends first: it shows up at the end of `done` as the
  // units move over. Its replacement goes back to the front of what is left,
  // to be examined again as a search from the start would.
  std::u16string pending(text.rbegin(), text.rend());  // the rest, last unit first
  // For "a   b" with "  " -> " ", done reaches "a  ", is cut to "a", and one space goes back to
  // pending. The third space matches in the same way, so the result is "a b" after two
  // replacements.
  std::u16string done;
  done.reserve(text.size());
  while (!pending.empty()) {
    done.push_back(pending.back());
    pending.pop_back();
    if (budget > 0 && done.size() >= needle.size() && View(done).substr(done.size() - needle.size()) == needle) {
      --budget;
      done.resize(done.size() - needle.size());
      // Appended in reverse because pending is read from its back: the first inserted unit is the
      // next one popped.
      pending.append(inserted.rbegin(), inserted.rend());
    }
  }
  return done;
}

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

enum class Case { None, Upper, Lower };

// The upper-case bit is tested first and wins if a unit carries both. Units with neither, such as
// those of no case, give None.
Case CaseOf(char16_t u) {
  const std::uint8_t cls = XELCharClass[u];
  if (cls & XELClassUpper) return Case::Upper;
  if (cls & XELClassLower) return Case::Lower;
  return Case::None;
}

// Atomic so that one thread may set it while others read. Relaxed order is enough because no other
// data is published through it.
std::atomic<char16_t> gDecimalSeparator{u'.'};

}  // namespace

// --- Case ----------------------------------------------------------------------

XELWideString XELUpperCase(const XELWideString& text) {
  // The copy constructor builds a new block even for a text placed in an XELTextBlock, so writing
  // in place reaches neither the argument nor strings that share its units. One unit maps to one
  // unit, so the length stays.
  XELWideString result(text);
  for (std::int32_t i = 0; i < result.Length(); ++i) result[i] = XELToUpper(result[i]);
  return result;
}
XELWideString XELLowerCase(const XELWideString& text) {
  XELWideString result(text);
  for (std::int32_t i = 0; i < result.Length(); ++i) result[i] = XELToLower(result[i]);
  return result;
}
std::u16string XELUpperCaseW(const std::u16string& text) {
  return MapUnits(text, XELUpperMap);
}
std::u16string XELLowerCaseW(const std::u16string& text) {
  return MapUnits(text, XELLowerMap);
}

XELWideString XELCapitaliseWords(const XELWideString& text) {
  return ToXEL(CapitaliseWords(ViewOf(text)));
}
std::u16string XELCapitaliseWordsW(const std::u16string& text) {
  return CapitaliseWords(text);
}
XELWideString XELCapitaliseLines(const XELWideString& text) {
  return ToXEL(CapitaliseLines(ViewOf(text)));
}
std::u16string XELCapitaliseLinesW(const std::u16string& text) {
  return CapitaliseLines(text);
}
XELWideString XELCapitaliseWordsLastUpper(const XELWideString& text) {
  return ToXEL(CapitaliseWordsLastUpper(ViewOf(text)));
}
std::u16string XELCapitaliseWordsLastUpperW(const std::u16string& text) {
  return CapitaliseWordsLastUpper(text);
}

// --- Trims, removal, replacement ---------------------------------------------

XELWideString XELTrim(const XELWideString& text) {
  const View view = ViewOf(text);
  const View kept = TrimView(view, IsBlank);
  // The offset of the kept view becomes the start index: "  ab " gives start 2 and count 2. For a
  // text of blanks only, the count is 0 and Copy returns a string without a block.
  return XELWideString::Copy(text, static_cast<std::int32_t>(kept.data() - view.data()),
                             static_cast<std::int32_t>(kept.size()));
}
std::u16string XELTrimW(const std::u16string& text) {
  return std::u16string(TrimView(text, IsBlank));
}
// Digits are word characters and stay: "(12a)" gives "12a". Unlike XELTrim, this keeps what
// follows an embedded NUL.
XELWideString XELTrimNonLetters(const XELWideString& text) {
  return ToXEL(TrimView(ViewOf(text), IsNotWordChar));
}
std::u16string XELTrimNonLettersW(const std::u16string& text) {
  return std::u16string(TrimView(text, IsNotWordChar));
}

XELWideString XELCollapseSpaces(const XELWideString& text) {
  const View view = ViewOf(text);
  std::u16string result;
  result.reserve(view.size());
  for (std::size_t i = 0; i < view.size(); ++i) {
    // Compares with the source, not the result, so each space after the first of a run is dropped.
    // A run at either end of the text still leaves one space.
    if (i > 0 && view[i] == u' ' && view[i - 1] == u' ') continue;
    result.push_back(view[i]);
  }
  return ToXEL(result);
}

XELWideString XELRemoveChar(const XELWideString& text, char16_t unit) {
  return ToXEL(KeepUnits(ViewOf(text), [unit](char16_t u) { return u != unit; }));
}
std::u16string XELRemoveCharW(const std::u16string& text, char16_t unit) {
  return KeepUnits(text, [unit](char16_t u) { return u != unit; });
}
XELWideString XELRemoveChars(const XELWideString& text, const XELWideString& set) {
  const View units = ViewOf(set);
  // Searches the set once per unit, so the cost grows with both lengths. An empty set removes
  // nothing.
  return ToXEL(KeepUnits(ViewOf(text), [units](char16_t u) { return units.find(u) == View::npos; }));
}

XELWideString XELReplaceCharWithString(const XELWideString& text, char16_t unit, const XELWideString& inserted) {
  return ToXEL(ReplaceCharWithString(ViewOf(text), unit, ViewOf(inserted)));
}
std::u16string XELReplaceCharWithStringW(const std::u16string& text, char16_t unit, const std::u16string& inserted) {
  return ReplaceCharWithString(text, unit, inserted);
}
XELWideString XELReplaceAll(const XELWideString& text, const XELWideString& needle, const XELWideString& inserted) {
  return ToXEL(ReplaceAll(ViewOf(text), ViewOf(needle), ViewOf(inserted)));
}
XELWideString XELReplaceAllRepeat(const XELWideString& text, const XELWideString& needle,
                                  const XELWideString& inserted) {
  return ToXEL(ReplaceAllRepeat(ViewOf(text), ViewOf(needle), ViewOf(inserted)));
}

// --- Transliteration and look-alikes -------------------------------------------

std::string XELTransliterate(const XELWideString& text) {
  const View view = ViewOf(text);
  std::string result;
  result.reserve(view.size());
  for (std::size_t i = 0; i < view.size(); ++i) {
    const char16_t u = view[i];
    if (u <= 127) {
      result.push_back(static_cast<char>(u));
      continue;
    }
    // Record numbers start at 1, leaving 0 for units without a record; hence the - 1 below.
    const std::uint16_t number = XELTranslitIndex[u];
    if (number == 0) continue;
    const XELTranslitRecord& record = XELTranslitTable[number - 1];
    const std::string_view stored(record.text);
    // A record without a lower-case unit has no case pair, so its text goes out exactly as stored.
    if (record.lower == 0) {
      result.append(stored);
      continue;
    }
    const Case own = u == record.lower ? Case::Lower : Case::Upper;
    // The last unit has no successor and uses its own case, so a capital at the end comes out all
    // upper case. A following space or digit gives None, with the same effect.
    const Case next = i + 1 < view.size() ? CaseOf(view[i + 1]) : own;
    for (std::size_t k = 0; k < stored.size(); ++k) {
      // A capital before a lower-case letter keeps only its first letter upper case: for "ZH", k =
      // 0 gives Z and k = 1 gives h.
      if (own == Case::Lower || (next == Case::Lower && k > 0)) {
        result.push_back(AsciiLower(stored[k]));
      } else {
        result.push_back(AsciiUpper(stored[k]));
      }
    }
  }
  return result;
}

std::unique_ptr<char16_t[]> XELBuildLookAlikeTable() {
  auto table = std::make_unique<char16_t[]>(XELLookAlikeTableSize);
  // The identity mapping has to be complete before the pairs below overwrite their entries.
  for (std::int32_t u = 0; u < XELLookAlikeTableSize; ++u) table[u] = static_cast<char16_t>(u);
  const View latin = u"ABCEHKMOPTXYaceknopxy";
  const View cyrillic =
      u"\u0410\u0412\u0421\u0415\u041D\u041A\u041C\u041E\u0420\u0422\u0425\u0423"
      u"\u0430\u0441\u0435\u043A\u043F\u043E\u0440\u0445\u0443";
  // The two lists pair up by position, so they must keep the same length and order: index 2 maps
  // Latin C to U+0421.
  for (std::size_t i = 0; i < latin.size(); ++i) table[latin[i]] = cyrillic[i];
  return table;
}

XELWideString XELFoldLookAlikes(const char16_t* table, const XELWideString& text) {
  XELWideString result(text);
  const View view = ViewOf(text);
  bool russian = false;
  for (char16_t u : view) {
    if (u == 0x0401 || (u >= 0x0410 && u <= 0x0451)) {
      russian = true;
      break;
    }
  }
  // One Russian letter anywhere folds the whole text, so a Latin "OK" beside a Russian word
  // changes too, while a purely Latin text stays as it is.
  if (!russian) return result;
  for (std::int32_t i = 0; i < result.Length(); ++i) {
    // The highest index is 1105, which is U+0451. Units above it, such as a long dash, would read
    // past the table.
    if (result[i] < XELLookAlikeTableSize) result[i] = table[result[i]];
  }
  return result;
}

// --- Lines -------------------------------------------------------------------------

std::int32_t XELLineCountW(const std::u16string& text) {
  std::int32_t count = 1;
  // Only LF counts: "a\n" has two lines, the second empty, and an empty text has one.
  for (char16_t u : text) count += u == kLF;
  return count;
}

std::u16string XELGetLineW(const std::u16string& text, std::int32_t n) {
  if (n < 0) return {};
  std::size_t begin = 0;
  for (std::int32_t line = 0; line < n; ++line) {
    const std::size_t lf = text.find(kLF, begin);
    if (lf == std::u16string::npos) return {};
    // May equal text.size() after a final LF; the line is then empty. For "a\nb\r\n" and n = 1,
    // begin is 2 and end is 4, and the CR is trimmed to leave "b".
    begin = lf + 1;
  }
  std::size_t end = text.find(kLF, begin);
  if (end == std::u16string::npos) end = text.size();
  return std::u16string(TrimView(View(text).substr(begin, end - begin), [](char16_t u) { return u == kCR; }));
}

// --- Decimal separator -----------------------------------------------------------

char16_t XELDecimalSeparator() {
  return gDecimalSeparator.load(std::memory_order_relaxed);
}
void XELSetDecimalSeparator(char16_t separator) {
  gDecimalSeparator.store(separator, std::memory_order_relaxed);
}

XELWideString XELFixDecimalSeparator(bool toStored, XELWideString text) {
  // Read once, so a change made by another thread meanwhile cannot mix two separators in one text.
  const char16_t separator = XELDecimalSeparator();
  if (separator == u'.') return text;
  const char16_t from = toStored ? separator : u'.';
  const char16_t to = toStored ? u'.' : separator;
  for (std::int32_t i = 0; i < text.Length(); ++i) {
    // Each match changes, not just the first. With "," set, "3.5" is shown as "3,5" and stored
    // again as "3.5".
    if (text[i] == from) text[i] = to;
  }
  return text;
}
