// The advanced search's phrase test and matcher (the content search is in
// XEL_LibraryContent.cpp).
#include "XEL_LibraryMatch.h"

#include <algorithm>
#include <cstdint>

#include "XELChars.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_LibrarySimilar.h"

namespace {

std::int32_t Len(std::u16string_view s) {
  return static_cast<std::int32_t>(s.size());
}

bool Blank(char16_t c) {
  return c <= 0x20;
}

bool HasText(std::u16string_view s) {
  for (char16_t c : s)
    if (!Blank(c)) return true;
  return false;
}

// Runs of blanks become one space; blanks at both ends go.
void Normalise(std::u16string_view s, std::u16string& out) {
  out.clear();
  bool pendingSpace = false;
  for (char16_t c : s) {
    if (Blank(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += u' ';
    pendingSpace = false;
    out += c;
  }
}

// The next word of a text split at blanks, without its '*' at both ends;
// false at the end. Empty words (a lone "*") are passed over.
bool NextWord(std::u16string_view text, std::size_t& at, std::u16string_view& word, std::uint8_t& mode) {
  while (at < text.size()) {
    while (at < text.size() && Blank(text[at])) ++at;
    std::size_t from = at;
    while (at < text.size() && !Blank(text[at])) ++at;
    std::size_t to = at;
    mode = 0;
    while (from < to && text[from] == u'*') {
      ++from;
      mode |= XELLibFindTextItem::kEndsWith;
    }
    while (to > from && text[to - 1] == u'*') {
      --to;
      mode |= XELLibFindTextItem::kBeginsWith;
    }
    if (to > from) {
      word = text.substr(from, to - from);
      return true;
    }
  }
  return false;
}

std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = XELToUpper(c);
  return out;
}

bool ModeMatches(std::u16string_view t, std::u16string_view p, std::uint8_t mode, bool caseSensitive) {
  const std::int32_t lt = Len(t), lp = Len(p);
  switch (mode) {
    case XELLibFindTextItem::kWholeWord:
      return caseSensitive ? XELCompare(t.data(), lt, p.data(), lp) == 0
                           : XELCompareNoCase(t.data(), lt, p.data(), lp) == 0;
    case XELLibFindTextItem::kEndsWith:
      return caseSensitive ? XELEndsWith(t.data(), lt, p.data(), lp) : XELEndsWithNoCase(t.data(), lt, p.data(), lp);
    case XELLibFindTextItem::kBeginsWith:
      return caseSensitive ? XELStartsWith(t.data(), lt, p.data(), lp)
                           : XELStartsWithNoCase(t.data(), lt, p.data(), lp);
    default:
      return (caseSensitive ? XELFind(t.data(), lt, p.data(), lp, 1) : XELFindNoCase(t.data(), lt, p.data(), lp, 1)) >
             0;
  }
}

// Two units in a row that both words hold (compared as the score compares
// them): without such a pair no suffix of one shares two units with a
// suffix of the other, and the similarity score is 0.
bool SharePair(std::u16string_view t, std::u16string_view p, bool caseSensitive) {
  auto unit = [caseSensitive](char16_t c) { return caseSensitive ? c : XELToUpper(c); };
  for (std::size_t j = 0; j + 1 < p.size(); ++j) {
    const char16_t p0 = unit(p[j]), p1 = unit(p[j + 1]);
    for (std::size_t i = 0; i + 1 < t.size(); ++i)
      if (unit(t[i]) == p0 && unit(t[i + 1]) == p1) return true;
  }
  return false;
}

bool FuzzyMatches(std::u16string_view textWord, std::u16string_view phraseWord, bool caseSensitive,
                  std::int32_t level) {
  // The score lies between 0 and the shorter length: most words of a field
  // are settled without computing it (the search tests every title word of
  // hundreds of thousands of books).
  const std::int32_t need = level * Len(phraseWord) / 100;
  if (need <= 0) return true;
  if (std::min(Len(textWord), Len(phraseWord)) < need || !SharePair(textWord, phraseWord, caseSensitive)) return false;
  XELWideString t(caseSensitive ? std::u16string(textWord) : Upper(textWord));
  XELWideString p(caseSensitive ? std::u16string(phraseWord) : Upper(phraseWord));
  const std::int32_t score = XELTextSimilarity::Score(nullptr, t, p);
  // The product divided in integer division, truncating toward zero.
  return score >= level * p.Length() / 100;
}

// A digit text of the record (dates, sizes, times are ANSI digits and
// separators) as UTF-16, for the natural compare.
std::u16string Widen(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char c : s) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

int CompareNatural(std::string_view a, std::string_view b) {
  const std::u16string x = Widen(a), y = Widen(b);
  return XELCompareNatural(x.data(), Len(x), y.data(), Len(y));
}

int CompareNoCaseAnsi(std::string_view a, std::string_view b) {
  const std::u16string x = Widen(a), y = Widen(b);
  return XELCompareNoCase(x.data(), Len(x), y.data(), Len(y));
}

// "h:mm:ss" (or fewer parts) as seconds: the parts are read from the end.
std::int64_t DurationSeconds(std::string_view s) {
  std::int64_t total = 0, part = 0, place = 1;
  std::int64_t unit = 1;
  for (std::size_t i = s.size(); i-- > 0;) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (place < 1000000000000LL) part += (c - '0') * place;
      place *= 10;
    } else if (c == ':') {
      total += part * unit;
      part = 0;
      place = 1;
      unit = unit == 1 ? 60 : 3600;
    }
  }
  return total + part * unit;
}

int CompareDurations(std::string_view a, std::string_view b) {
  const std::int64_t x = DurationSeconds(a), y = DurationSeconds(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// A range row: with a bound in force an empty field fails, and so does a
// field below From or above To; with none the row looks for empty fields.
template <typename Compare>
bool RangeFails(const XELSearchCriteria::Range& range, std::string_view field, Compare compare) {
  if (!range.valid[0] && !range.valid[1]) return !field.empty();
  if (field.empty()) return true;
  if (range.valid[0] && compare(field, range.value[0]) < 0) return true;
  if (range.valid[1] && compare(field, range.value[1]) > 0) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The phrase.

XELSearchPhrase::XELSearchPhrase(bool exact, bool fuzzy, bool caseSensitive, std::int32_t fuzzyLevel,
                                 std::u16string_view phrase)
    : exact_(exact), fuzzy_(fuzzy), case_(caseSensitive), level_(fuzzyLevel) {
  Normalise(phrase, normalised_);
  empty_ = normalised_.empty();
  if (empty_) return;
  if (exact_) {
    words_.push_back({case_ ? normalised_ : Upper(normalised_), XELLibFindTextItem::kAnywhere});
    return;
  }
  std::size_t at = 0;
  std::u16string_view word;
  std::uint8_t mode = 0;
  while (NextWord(normalised_, at, word, mode)) words_.push_back({case_ ? std::u16string(word) : Upper(word), mode});
}

bool XELSearchPhrase::WordFound(const Word& word, std::u16string_view textWord) const {
  if (fuzzy_) return FuzzyMatches(textWord, word.text, case_, level_);
  return ModeMatches(textWord, word.text, word.mode, case_);
}

bool XELSearchPhrase::Fails(std::u16string_view text) const {
  const bool textEmpty = !HasText(text);
  if (empty_ || textEmpty) return empty_ != textEmpty;
  if (exact_) {
    // The whole text is one word: the phrase anywhere in it.
    thread_local std::u16string normalised;
    Normalise(text, normalised);
    return !WordFound(words_.front(), normalised);
  }
  const std::size_t n = words_.size();
  if (n == 0) return false;
  // Which phrase words were found; a phrase of more than 64 words keeps
  // the rest in a list of its own.
  std::uint64_t foundMask = 0;
  std::vector<bool> foundMore(n > 64 ? n - 64 : 0);
  std::size_t left = n;
  std::size_t at = 0;
  std::u16string_view word;
  std::uint8_t mode = 0;
  while (left > 0 && NextWord(text, at, word, mode)) {
    for (std::size_t i = 0; i < n; ++i) {
      const bool done = i < 64 ? (foundMask >> i & 1) != 0 : static_cast<bool>(foundMore[i - 64]);
      if (done || !WordFound(words_[i], word)) continue;
      if (i < 64) {
        foundMask |= std::uint64_t{1} << i;
      } else {
        foundMore[i - 64] = true;
      }
      --left;
    }
  }
  return left > 0;
}

bool XELTextFailsPhrase(bool exact, bool fuzzy, std::u16string_view text, std::u16string_view phrase,
                        bool caseSensitive, std::int32_t fuzzyLevel) {
  return XELSearchPhrase(exact, fuzzy, caseSensitive, fuzzyLevel, phrase).Fails(text);
}

bool XELWordMatches(std::u16string_view textWord, const XELLibFindTextItem& phraseWord, bool caseSensitive) {
  return ModeMatches(textWord, phraseWord.text.View(), phraseWord.matchMode, caseSensitive);
}

bool XELWordMatchesFuzzy(std::u16string_view textWord, std::u16string_view phraseWord, bool caseSensitive,
                         std::int32_t fuzzyLevel) {
  return FuzzyMatches(textWord, phraseWord, caseSensitive, fuzzyLevel);
}

std::int32_t XELSearchStateOf(const XELLibraryFile& book) {
  return book.missing ? 1 : book.noAuthorTitle ? 2 : 0;
}

// ---------------------------------------------------------------------------
// The matcher.

XELSearchMatcher::XELSearchMatcher(const XELSearchCriteria& criteria)
    : criteria_(criteria), version_(criteria.version) {
  for (std::int32_t row = 0; row < kSearchTextRows; ++row) {
    const XELSearchCriteria::TextRow& t = criteria.text[row];
    const bool used = row == kSearchContent ? t.set : t.active;
    if (used)
      phrases_[row] = std::make_unique<XELSearchPhrase>(t.exact, t.fuzzy, t.caseSensitive, criteria.fuzzyLevel,
                                                        t.set ? t.value.View() : std::u16string_view());
  }
}

bool XELSearchMatcher::Matches(XELLibraryFile& book) const {
  const XELSearchCriteria& c = criteria_;
  if (!c.inForce) return false;
  if (c.markedOnly && !book.marked) return false;

  auto fails = [&](std::int32_t row, const XELWideString& field) { return phrases_[row]->Fails(field); };
  const XELWideString* fields[9] = {&book.fileName, &book.path,     &book.author,    &book.title, &book.category,
                                    &book.language, &book.comments, &book.createdBy, &book.series};
  for (std::int32_t row = 0; row <= kSearchSeries; ++row) {
    if (!c.text[row].active) continue;
    if (row == kSearchAuthor) {
      // The editors offer the author without its surname marks: a search
      // taken from them must find the book too.
      if (fails(row, book.author) && fails(row, book.authorDisplay) && fails(row, book.authorPlain)) return false;
    } else if (fails(row, *fields[row])) {
      return false;
    }
  }
  if (c.text[kSearchCollection].active && fails(kSearchCollection, book.GetCollectionName())) return false;

  auto compareDates = [&](std::string_view a, std::string_view b) {
    return c.compareDates ? c.compareDates(a, b) : CompareNoCaseAnsi(a, b);
  };
  const XELAnsiText* dates[kSearchDateRows] = {&book.sourceDateText, &book.importDateText, &book.lastAccessText,
                                               &book.lastReadText, &book.lastModifiedText};
  for (std::int32_t k = 0; k < kSearchDateRows; ++k)
    if (c.dates[k].active && RangeFails(c.dates[k], *dates[k], compareDates)) return false;
  if (c.readTime.active && RangeFails(c.readTime, book.readTimeText, CompareDurations)) return false;
  const XELAnsiText* sizes[kSearchSizeRows] = {&book.bookSizeText, &book.fileSizeText, &book.letterCountText};
  for (std::int32_t k = 0; k < kSearchSizeRows; ++k)
    if (c.sizes[k].active && RangeFails(c.sizes[k], *sizes[k], CompareNatural)) return false;
  if (c.negativeTime.active && RangeFails(c.negativeTime, book.GetNegativeTimeText(), CompareNatural)) return false;

  if ((c.percentValid[0] && book.percent < c.percent[0]) || (c.percentValid[1] && book.percent > c.percent[1]))
    return false;
  if ((c.compressionValid[0] && book.compression < c.compression[0]) ||
      (c.compressionValid[1] && book.compression > c.compression[1]))
    return false;
  if (c.stateActive && XELSearchStateOf(book) != c.state) return false;

  if (c.text[kSearchAnyField].active) {
    const XELSearchPhrase& any = *phrases_[kSearchAnyField];
    const XELWideString* tried[10] = {&book.author,   &book.authorDisplay, &book.title,    &book.series,
                                      &book.category, &book.fileName,      &book.comments, &book.path,
                                      &book.language, &book.createdBy};
    bool passed = false;
    for (const XELWideString* field : tried)
      if (!any.Fails(*field)) {
        passed = true;
        break;
      }
    if (!passed && any.Fails(book.GetCollectionName())) return false;
  }

  if (c.text[kSearchContent].set) {
    if (book.found == 0) {
      book.found = XELContentFailsPhrase(book, *phrases_[kSearchContent]) ? 1 : 2;
      if (c.afterContentSearch) c.afterContentSearch();
    }
    if (book.found == 1) return false;
  }
  return true;
}

bool XELMatchesSearch(const XELSearchCriteria& criteria, XELLibraryFile& book) {
  return XELSearchMatcher(criteria).Matches(book);
}
