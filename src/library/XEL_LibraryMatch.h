// The library's advanced search without its dialog: the criteria the
// search dialog keeps (text rows, date, time and size ranges, percent,
// compression, state), the per-field phrase test with its '*' wildcards,
// fuzzy score and case choice, the matcher that tests one book against all
// criteria in force, and the full-text search inside a book file.
//
// The tests run from the cheapest to the dearest and the first failure
// ends a book, so a book file is opened only for books that passed every
// other criterion; the content result is kept in the record (`found`) for
// the rest of the search.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "XELWideString.h"
#include "XEL_LibrarySearch.h"

class XELContainer;
class XELContainerOpenedFile;
class XELLibraryFile;
class XELOpt;
class XELParagInfo;

// The text rows of the criteria, by number.
enum XELSearchTextRow : std::int32_t {
  kSearchFileName = 0,      // the original file name (grid column 1)
  kSearchBookFileName = 1,  // the book file (column 2)
  kSearchAuthor = 2,        // the stored author, then the displayed one
  kSearchTitle = 3,
  kSearchCategory = 4,
  kSearchLanguage = 5,
  kSearchComments = 6,
  kSearchCreatedBy = 7,
  kSearchSeries = 8,   // name, backslash, number
  kSearchContent = 9,  // the book's text; in force whenever its text is set
  kSearchAnyField = 10,
  kSearchCollection = 11,
  kSearchTextRows = 12,
};

// The date rows, in the order of their values: source file date, date of
// import, last access, last read, last modified.
inline constexpr std::int32_t kSearchDateRows = 5;
// The size rows: book size, file size, number of letters.
inline constexpr std::int32_t kSearchSizeRows = 3;

struct XELSearchCriteria {
  // The dialog's last modal result was OK (or a preset said so): without
  // it no book matches.
  bool inForce = false;
  // "Search among marked".
  bool markedOnly = false;

  struct TextRow {
    bool active = false;  // no box for the content row: its text decides
    bool exact = false;
    bool fuzzy = false;
    bool caseSensitive = false;
    XELWideString value;  // the cleaned text
    bool set = false;     // value is not empty
  };
  TextRow text[kSearchTextRows];
  // 0 "Roughly" .. 100 "Precisely".
  std::int32_t fuzzyLevel = 50;

  // A From/To pair: each bound is in force while its flag is set; the
  // value keeps its last accepted text after the flag went false.
  struct Range {
    bool active = false;
    std::string value[2];
    bool valid[2] = {false, false};
  };
  Range dates[kSearchDateRows];  // "yyyy-mm-dd  hh:nn:ss"
  Range readTime;                // "h:mm:ss"
  Range sizes[kSearchSizeRows];  // decimal
  Range negativeTime;            // "h:mm"
  // No box: a valid bound alone puts them in force.
  std::int32_t percent[2] = {0, 0};
  bool percentValid[2] = {false, false};
  std::int32_t compression[2] = {0, 0};
  bool compressionValid[2] = {false, false};
  // 0 neither, 1 "Corrupted" (missing), 2 "Not text".
  bool stateActive = false;
  std::int32_t state = 0;

  // Compares two date texts (< 0, 0, > 0); the window gives the user's
  // collation without case, ordinal without case when empty.
  std::function<int(std::string_view a, std::string_view b)> compareDates;
  // Lets pending window messages run once after each content search.
  std::function<void()> afterContentSearch;
  // Raised by every change of the criteria, so that a prepared matcher
  // knows when to prepare again.
  std::uint64_t version = 0;
};

// A phrase prepared once for many texts: its words with their match modes
// (upper-cased without case sensitivity), as XELLibFindText::SetPhrase
// gives them.
class XELSearchPhrase {
 public:
  XELSearchPhrase(bool exact, bool fuzzy, bool caseSensitive, std::int32_t fuzzyLevel, std::u16string_view phrase);
  // True when the text does not satisfy the phrase.
  bool Fails(std::u16string_view text) const;
  bool Fails(const XELWideString& text) const { return Fails(text.View()); }

 private:
  struct Word {
    std::u16string text;
    std::uint8_t mode;
  };
  bool WordFound(const Word& word, std::u16string_view textWord) const;
  bool exact_, fuzzy_, case_;
  std::int32_t level_;
  bool empty_;
  std::u16string normalised_;
  std::vector<Word> words_;
};

// The phrase test of one text: units at or below U+0020 are blanks; both
// empty match, one empty fails; every phrase word must match some word of
// the text (order does not matter). True when the text fails.
bool XELTextFailsPhrase(bool exact, bool fuzzy, std::u16string_view text, std::u16string_view phrase,
                        bool caseSensitive, std::int32_t fuzzyLevel = 50);
// The word tests: by the phrase word's wildcard mode (XELLibFindTextItem),
// and by the similarity score against the level (modes play no part).
bool XELWordMatches(std::u16string_view textWord, const XELLibFindTextItem& phraseWord, bool caseSensitive);
bool XELWordMatchesFuzzy(std::u16string_view textWord, std::u16string_view phraseWord, bool caseSensitive,
                         std::int32_t fuzzyLevel);

// The state code of a book: 1 missing, else 2 not a book, else 0.
std::int32_t XELSearchStateOf(const XELLibraryFile& book);

// The matcher: true when the book satisfies every criterion in force. It
// may open the book file for the content row; every reference it takes is
// given back before it returns.
class XELSearchMatcher {
 public:
  explicit XELSearchMatcher(const XELSearchCriteria& criteria);
  bool Matches(XELLibraryFile& book) const;
  // The criteria's version the phrases were prepared for.
  std::uint64_t Version() const { return version_; }

 private:
  const XELSearchCriteria& criteria_;
  std::uint64_t version_;
  std::unique_ptr<XELSearchPhrase> phrases_[kSearchTextRows];
};

// One call of the matcher without keeping the prepared phrases.
bool XELMatchesSearch(const XELSearchCriteria& criteria, XELLibraryFile& book);

// The full-text search of one book: true when no range of its "Index"
// holds the whole phrase (or when the book cannot be read; a book of an
// outside index database or a MyHomeLib list has no text). A stream that
// is not there marks the book missing.
bool XELContentFailsPhrase(XELLibraryFile& book, const XELSearchPhrase& phrase);
// The scan of an opened book: true when no range matches.
bool XELScanBookText(XELContainer& container, XELContainerOpenedFile& text, XELContainerOpenedFile& index,
                     XELParagInfo& lines, const XELOpt* edits, const XELSearchPhrase& phrase);
// The words of a range of the text: each text atom (one leading tab
// removed) followed by one space; the edited paragraphs read in place of
// the stored ones.
void XELReadBookTextRange(XELContainerOpenedFile& text, XELParagInfo& lines, std::int64_t start, std::int64_t end,
                          const XELOpt* edits, std::u16string& out);
