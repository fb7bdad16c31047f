/*
 * Decides which books the library shows for a selected tree node. XELRebuildShownList clears the
 * row array, then picks a rule by node kind and sets each book's place in the shown list, through
 * a filter, a search, or a duplicate or collection comparison done by callbacks.
 * XELKeepBookDecision answers a similar question for a single book without changing the list. The
 * shown list is a linked chain separate from the chain of all books, and the row array is a cache
 * of it that has to be dropped when the chain changes. The remaining functions keep the history of
 * visited nodes and map a node kind to the tree and node to restore.
 */
#include "XEL_LibraryView.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iterator>

#include "XELChars.h"
#include "XELListItem.h"
#include "XEL_Library.h"
#include "XEL_LineWalk.h"

namespace {

// Callers reach these rows by index through XELFixedNodeAt, and XELFixedNodeIndex turns a kind
// into that index.
const XELFixedNode kFixed[kFixedNodeCount] = {
    {kNodeCategoriesRoot, "TreeItem_4", u"Categories", kTreeCategories},
    {kNodeUnknownCategory, "TreeItem_5", u"Category is unknown", kTreeCategories},
    {kNodeAuthorsRoot, "TreeItem_2", u"Authors", kTreeAuthors},
    {kNodeUnknownAuthor, "TreeItem_3", u"Author is unknown", kTreeAuthors},
    {kNodeFound, "TreeItem_7", u"Found", kTreeOthers},
    {kNodeDuplicates, "TreeItem_9", u"Duplicates", kTreeOthers},
    {kNodeDuplicatedTitles, "TreeItem_12", u"Duplicated titles", kTreeOthers},
    {kNodeCustomDuplicates, "TreeItem_21", u"Duplicates custom", kTreeOthers},
    {kNodeUnknownSurname, "TreeItem_14", u"Surname is unknown", kTreeOthers},
    {kNodeMarked, "TreeItem_11", u"Marked", kTreeOthers},
    {kNodeSuspicious, "TreeItem_10", u"Suspicious", kTreeOthers},
    {kNodeCollectionsRoot, "TreeItem_18", u"Collections", kTreeOthers},
    {kNodeCollectionDifferences, "TreeItem_19", u"Collection Differences", kTreeOthers},
    {kNodeCollectionDuplicates, "TreeItem_20", u"Collection Duplicates", kTreeOthers},
    {kNodeLastModified, "TreeItem_15", u"Last Modified", kTreeOthers},
    {kNodeReadBooks, "TreeItem_16", u"Read books (>99%)", kTreeOthers},
    {kNodeUnreadBooks, "TreeItem_17", u"The not read books (<99%)", kTreeOthers},
    {kNodeLastRead, "TreeItem_8", u"Last read", kTreeOthers},
    {kNodeLastBooks, "TreeItem_6", u"Last books", kTreeOthers},
    {kNodeAllBooks, "TreeItem_1", u"All books", kTreeOthers},
};

std::int32_t Len(std::u16string_view s) {
  return static_cast<std::int32_t>(s.size());
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  return XELCompareNoCase(a.data(), Len(a), b.data(), Len(b)) == 0;
}

// `text` begins with `prefix` (case ignored) and ends there or at a '\'.
bool AtOrBelow(std::u16string_view text, std::u16string_view prefix) {
  // The shorter common length rules out texts that differ from the prefix or end before it; the
  // next test then refuses a mere word beginning, so "Fictional" is not below "Fiction" but
  // "Fiction\War" is.
  if (XELCommonPrefixLengthNoCase(text.data(), Len(text), prefix.data(), Len(prefix)) < Len(prefix)) return false;
  return text.size() == prefix.size() || text[prefix.size()] == u'\\';
}

bool SeriesMatches(std::u16string_view series, std::u16string_view part) {
  if (XELCommonPrefixLengthNoCase(series.data(), Len(series), part.data(), Len(part)) < Len(part)) return false;
  // For a part of a single backslash the first test has already found that the series begins with
  // one; without the exception a second backslash would be demanded after it.
  return series.size() <= part.size() || part == u"\\" || series[part.size()] == u'\\';
}

// Takes an optional minus and digits up to the end; anything else, such as a blank or a unit after
// the number, gives the fallback.
std::int64_t Decimal(const std::string& text, std::int64_t otherwise) {
  if (text.empty()) return otherwise;
  std::int64_t value = 0;
  std::size_t i = 0;
  bool negative = text[0] == '-';
  if (negative) i = 1;
  if (i == text.size()) return otherwise;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return otherwise;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// The amount of a book for the time estimate: its letters, else its size.
std::int64_t BookAmount(const XELLibraryFile& book) {
  std::int64_t letters = Decimal(book.letterCountText, -1);
  // A letter count that is absent, unreadable, zero or negative falls back to the size, and an
  // unreadable size counts as 0.
  return letters > 0 ? letters : Decimal(book.bookSizeText, 0);
}

XELWideString DetailText(const XELLibraryFile& book) {
  return XELWideString(u"\r\nBook FileName: " + std::u16string(book.path.View()) + u"\r\nOriginal Book FileName: " +
                       std::u16string(book.fileName.View()));
}

std::u16string Number(std::int64_t n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

double SteadySeconds() {
  // A steady clock is not moved by changes of the system time. Its starting point is arbitrary, so
  // only differences between two calls mean anything.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Releases on every path the references that a test of one book took and
// left behind, so that no book stays open (and unsaved) after a search.
class ReferenceScope {
 public:
  // Remembers how many references existed before the test, so that those held by others are kept.
  explicit ReferenceScope(XELLibraryFile* book) : book_(book), count_(book->openCount) {}
  ~ReferenceScope() {
    while (book_->openCount > count_ && book_->openCount > 0) {
      std::int32_t before = book_->openCount;
      book_->Release();
      // If Release did not lower the count, it is lowered by hand; otherwise this loop would never
      // end.
      if (book_->openCount == before) --book_->openCount;
    }
  }
  ReferenceScope(const ReferenceScope&) = delete;
  ReferenceScope& operator=(const ReferenceScope&) = delete;

 private:
  XELLibraryFile* book_;
  std::int32_t count_;
};

// Opens the progress display for a scope; it closes on every path.
class ProgressScope {
 public:
  ProgressScope(XELSearchProgress* progress, const XELWideString& caption, std::int32_t maximum, bool withLines)
      : progress_(progress), exceptions_(std::uncaught_exceptions()) {
    // A null progress is allowed, and each member then does nothing, so searches need no checks of
    // their own.
    if (progress_ != nullptr) progress_->Open(caption, maximum, withLines);
  }
  // A failing test keeps its book's detail text for the error message.
  ~ProgressScope() {
    if (progress_ == nullptr) return;
    // Comparing counts tells whether this scope is being left by a new exception. A plain test for
    // any exception in flight would go wrong when the search itself runs during an unwinding.
    if (std::uncaught_exceptions() == exceptions_) progress_->Detail(XELWideString());
    progress_->Close();
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
  void Step(std::int32_t position, const XELWideString& line1 = {}, const XELWideString& line2 = {}) {
    if (progress_ != nullptr) progress_->Step(position, line1, line2);
  }
  void Detail(const XELWideString& text) {
    if (progress_ != nullptr) progress_->Detail(text);
  }
  bool Cancelled() { return progress_ != nullptr && progress_->CancelRequested(); }

 private:
  XELSearchProgress* progress_;
  int exceptions_;
};

bool Stopped(const XELShownListContext& context) {
  // The flag is read again at each call, so a stop set while a book is being tested ends the loop
  // before the next one.
  return context.stopRequested != nullptr && *context.stopRequested;
}

bool Matches(XELShownListContext& context, XELLibraryFile* book) {
  if (!context.matchesSearch) return false;
  // Must stand before the test, so that its destructor runs after the test, whether that returns
  // or throws.
  ReferenceScope references(book);
  return context.matchesSearch(book);
}

// Updates the shown list in place, without clearing it first. If the search is stopped, the books
// not yet reached keep the state they had before.
void PlainSearch(XELLibrary& library, XELShownListContext& context) {
  ProgressScope progress(context.progress, context.texts.searching, library.bookCount, false);
  // The bar moves in thousandths (pending messages run within a step): a
  // step for each of half a million books costs more than their tests.
  const std::int32_t stride = std::max<std::int32_t>(1, library.bookCount / 1000);
  std::int32_t n = 0;
  for (XELLibraryFile* book = library.firstBook; book != nullptr && !Stopped(context); book = book->nextBook) {
    // With 500000 books the stride is 500, giving 1000 steps; below 2000 books it is 1 and every
    // book makes a step.
    if (n % stride == 0) progress.Step(n);
    if (context.searchMarkedOnly && !book->marked) {
      XELTakeOutShown(library, book);
    } else {
      // The book's detail text is made only for the error message of a test
      // that fails: hundreds of thousands of books are tested in a row.
      bool listed = false;
      try {
        listed = Matches(context, book);
      } catch (...) {
        // Set before rethrowing, because the progress scope closes during the unwinding and then
        // leaves this text in place.
        progress.Detail(DetailText(*book));
        throw;
      }
      XELSetShown(library, book, listed);
    }
    ++n;
  }
}

// Tests books one at a time with file count, detail text and time left. The list is emptied first
// and grows as books are found, so stopping leaves just the hits so far.
void FullTextSearch(XELLibrary& library, XELShownListContext& context) {
  auto clock = context.clock ? context.clock : SteadySeconds;
  std::int32_t total = 0;
  std::int64_t totalSize = 0;
  // The totals need a walk of their own before the first estimate. It skips the same books as the
  // search loop, or the count and the time left would not fit the books really tested.
  for (XELLibraryFile* book = library.firstBook; book != nullptr; book = book->nextBook) {
    if (context.searchMarkedOnly && !book->marked) continue;
    ++total;
    totalSize += BookAmount(*book);
  }
  library.ClearShownList();
  ProgressScope progress(context.progress, context.texts.searching, total, true);
  XELTimeLeftEstimate estimate;
  std::int32_t n = 0;
  for (XELLibraryFile* book = library.firstBook; book != nullptr && !Stopped(context); book = book->nextBook) {
    if (context.searchMarkedOnly && !book->marked) continue;
    // Set before the test, so that a test that throws leaves the name of its book behind.
    progress.Detail(DetailText(*book));
    XELWideString line1(std::u16string(context.texts.fileCount.View()) + Number(n + 1) + u" / " + Number(total));
    XELWideString line2;
    double left = 0;
    if (estimate.Estimate(total, totalSize, left))
      line2 = XELWideString(std::u16string(context.texts.timeLeft.View()) + XELSecondsText(left));
    progress.Step(n, line1, line2);
    // The clock covers the test alone; progress drawing and list changes stay out of the estimate.
    double started = clock();
    bool found = Matches(context, book);
    double spent = clock() - started;
    if (found) XELPutInShown(library, book);
    std::int64_t amount = BookAmount(*book);
    estimate.Add(amount, spent);
    progress.Detail(XELWideString());
    // Cancelling is checked after the book's result has been stored, so a hit in the current book
    // is kept.
    if (progress.Cancelled()) break;
    ++n;
  }
}

// Puts in the books `keep` accepts and takes out the rest.
template <typename Keep>
void Filter(XELLibrary& library, Keep keep) {
  // Walks the chain of all books, which putting in and taking out do not touch; those change the
  // shown chain.
  for (XELLibraryFile* book = library.firstBook; book != nullptr; book = book->nextBook)
    XELSetShown(library, book, keep(*book));
}

// Takes out every listed book whose done mark is `done`.
void TakeOutDone(XELLibrary& library, bool done) {
  // A row array of the whole list is walked instead of the list: its records
  // and their neighbours in the list can be asked for ahead. The order of
  // the unlinks does not change the order of the books that stay.
  std::vector<XELLibraryFile*> rows = std::move(library.rows);
  // A moved-from vector has unspecified contents, so it is cleared explicitly. The local copy is
  // needed because XELTakeOutShown clears library.rows at each removal, which would pull the array
  // away under the loop.
  library.rows.clear();
  // The array is used when it covers the whole list; an empty or partial one would miss books, and
  // the chain is walked instead.
  if (!rows.empty() && static_cast<std::int32_t>(rows.size()) == library.rowCount) {
    constexpr std::size_t kRecordAhead = 16;
    constexpr std::size_t kNeighboursAhead = 8;
    const std::size_t n = rows.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Records are requested 16 rows ahead and their neighbours 8 rows ahead, since the neighbour
      // pointers can be read cheaply only once the record itself has arrived. These are hints and
      // do not affect the result.
      if (i + kRecordAhead < n) __builtin_prefetch(rows[i + kRecordAhead], 1);
      if (i + kNeighboursAhead < n) {
        const XELLibraryFile* ahead = rows[i + kNeighboursAhead];
        if (ahead->workMark == done && ahead->prevShown != nullptr) __builtin_prefetch(ahead->prevShown, 1);
        if (ahead->workMark == done && ahead->nextShown != nullptr) __builtin_prefetch(ahead->nextShown, 1);
      }
      if (rows[i]->workMark == done) XELTakeOutShown(library, rows[i]);
    }
    return;
  }
  for (XELLibraryFile* book = library.firstShown; book != nullptr;) {
    // The next book is read before the unlink, which may change the links of this one.
    XELLibraryFile* following = book->nextShown;
    if (book->workMark == done) XELTakeOutShown(library, book);
    book = following;
  }
}

// Shows all books, lets the callback set done marks, then removes those left unmarked. If the
// callback marks two of five books, those two remain; without a callback nothing is marked and the
// list ends empty.
void Duplicates(XELLibrary& library, XELShownListContext& context, std::int32_t mode, std::int32_t sort) {
  // The forced sort holds while the callback runs and is reset at the end, unlike the one
  // XELRebuildShownList leaves set for last books.
  context.forcedSort = sort;
  // One walk puts every book in and clears its done mark: a walk of the
  // library's list is a chain of cache misses at this size.
  for (XELLibraryFile* book = library.firstBook; book != nullptr; book = book->nextBook) {
    XELSetShown(library, book, true);
    book->workMark = false;
  }
  if (library.firstShown != nullptr) {
    library.rows.clear();
    if (context.findDuplicates) context.findDuplicates(mode);
    TakeOutDone(library, false);
  }
  library.rows.clear();
  context.forcedSort = 0;
}

// Differences take out the books that have a counterpart; duplicates the rest.
void CompareCollections(XELLibrary& library, XELShownListContext& context, bool takeOutMatched) {
  XELLibraryCollection* other = nullptr;
  // The chosen collection is looked up by name among those that are not the main one. A result
  // other than 1, or a name not found, shows an empty list.
  if (context.compareResult == 1) {
    for (XELLibraryCollection* c = library.firstCollection; c != nullptr && other == nullptr; c = c->next)
      if (c->kind != XELLibraryCollection::kMain && c->name == context.compareCollection) other = c;
  }
  if (other == nullptr) {
    library.ClearShownList();
    return;
  }
  Filter(library, [&](const XELLibraryFile& book) {
    // The comparison is between the main collection and the chosen one, so books of other
    // collections, or of none, are left out before it starts.
    bool inPair = book.collection == other ||
                  (book.collection != nullptr && book.collection->kind == XELLibraryCollection::kMain);
    return inPair && (!context.compareMarkedOnly || book.marked);
  });
  context.forcedSort = 102;
  if (library.firstShown != nullptr) {
    library.rows.clear();
    // Old done marks would otherwise count as matches in the removal below.
    library.ClearProcessedMarks();
    if (context.compareCollections) context.compareCollections(other);
    // With true the marked books go and the differences stay; with false the unmarked books go and
    // the duplicates stay.
    TakeOutDone(library, takeOutMatched);
  }
  context.forcedSort = 0;
  library.rows.clear();
}

// The rule of a kind that needs nothing but the book: 1 or 0; -1 for the
// other kinds.
std::int32_t PlainRule(std::int32_t kind, const XELLibraryFile& book, bool enteredAuthor) {
  // The list filter passes false and tests the displayed author; the single-book decision passes
  // true and tests the author as entered.
  const XELWideString& author = enteredAuthor ? book.author : book.authorDisplay;
  switch (kind) {
    case kNodeAllBooks:
    case kNodeLastBooks:
    case kNodeCollectionsRoot:
      return 1;
    case kNodeAuthorsRoot:
      return author.IsEmpty() ? 0 : 1;
    case kNodeUnknownAuthor:
      return author.IsEmpty() ? 1 : 0;
    case kNodeCategoriesRoot:
      return book.category.IsEmpty() ? 0 : 1;
    case kNodeUnknownCategory:
      return book.category.IsEmpty() ? 1 : 0;
    case kNodeLastRead:
      return !book.lastReadText.empty() && book.percent != 0 ? 1 : 0;
    case kNodeSuspicious:
      return book.noAuthorTitle || book.missing ? 1 : 0;
    case kNodeMarked:
      return book.marked ? 1 : 0;
    case kNodeUnknownSurname:
      return book.surnamesMarked ? 0 : 1;
    case kNodeLastModified:
      return book.lastModifiedText.empty() ? 0 : 1;
    case kNodeReadBooks:
      // Exactly 99 percent counts as read, so this rule and the next divide the books with no
      // overlap and no gap.
      return book.percent >= 99 ? 1 : 0;
    case kNodeUnreadBooks:
      return book.percent < 99 ? 1 : 0;
    default:
      // Lets the caller tell a kind without a rule from a book that fails one; XELRebuildShownList
      // compares with 1, so such a kind lists nothing.
      return -1;
  }
}

}  // namespace

const XELFixedNode& XELFixedNodeAt(std::int32_t i) {
  // No range check: i has to be at least 0 and below kFixedNodeCount.
  return kFixed[i];
}

std::int32_t XELFixedNodeIndex(std::int32_t kind) {
  for (std::int32_t i = 0; i < kFixedNodeCount; ++i)
    if (kFixed[i].kind == kind) return i;
  // Kinds without a fixed row, such as a single author, category or collection, give -1, which
  // must not be passed on to XELFixedNodeAt.
  return -1;
}

// A key is the path of node texts joined by tabs. For parts A, B and C the parent key is A and B,
// and XELNodeText gives C; a root key has an empty parent. Both return views into the key, which
// has to outlive them.
std::u16string_view XELNodeParentKey(std::u16string_view key) {
  std::size_t tab = key.rfind(u'\t');
  return tab == std::u16string_view::npos ? std::u16string_view() : key.substr(0, tab);
}

std::u16string_view XELNodeText(std::u16string_view key) {
  std::size_t tab = key.rfind(u'\t');
  return tab == std::u16string_view::npos ? key : key.substr(tab + 1);
}

void XELPutInShown(XELLibrary& library, XELLibraryFile* book) {
  library.AddShown(book);
}

void XELTakeOutShown(XELLibrary& library, XELLibraryFile* book) {
  // Makes a second removal harmless: without it the row count would drop again and a book outside
  // the chain would be unlinked.
  if (!book->listed) return;
  book->selected = false;
  book->listed = false;
  book->row = -1;
  XELListUnlink<&XELLibraryFile::nextShown, &XELLibraryFile::prevShown>(book, library.firstShown, library.lastShown);
  // The current book must be one that is shown, so it is dropped together with the removed one.
  if (library.current == book) library.current = nullptr;
  // Removing a book shifts the rows after it, so the whole array is discarded and not patched.
  library.rows.clear();
  --library.rowCount;
}

void XELSetShown(XELLibrary& library, XELLibraryFile* book, bool listed) {
  if (listed) {
    XELPutInShown(library, book);
  } else {
    XELTakeOutShown(library, book);
  }
}

// Tests one book against an author node. With hierarchy 1 the first key part is a letter group,
// otherwise the key starts with the author; after the author may follow series parts. A book with
// several authors matches if any one of its author lines does.
bool XELAuthorNodeMatches(const XELLibraryFile& book, std::u16string_view key, std::int32_t level,
                          std::int32_t hierarchy) {
  std::u16string_view authors = book.authorDisplay.View();
  if (hierarchy == 1 && level == 1) {
    // A letter key has three units with the letter in the middle. The comparison is exact, case
    // included, and a line shorter than two units does not match.
    if (key.size() != 3) return false;
    char16_t letter = key[1];
    return XELAnyLine(authors, [&](std::u16string_view line) { return line.size() >= 2 && line[0] == letter; });
  }
  std::size_t start = 0;
  if (hierarchy == 1) {
    std::size_t tab = key.find(u'\t');
    // Skips the letter group; a key without a tab leaves an empty rest.
    start = tab == std::u16string_view::npos ? key.size() : tab + 1;
  }
  std::u16string_view rest = key.substr(start);
  std::size_t tab = rest.find(u'\t');
  // Without a further tab the node is an author alone, and a whole line has to equal it, ignoring
  // case.
  if (tab == std::u16string_view::npos)
    return XELAnyLine(authors, [&](std::u16string_view line) { return EqualNoCase(line, rest); });
  std::u16string_view author = rest.substr(0, tab);
  std::u16string series(rest.substr(tab + 1));
  // Key parts are joined by tabs but series levels by backslashes: Smith, Cycle, Part becomes
  // author "Smith" and series "Cycle\Part".
  for (char16_t& c : series)
    if (c == u'\t') c = u'\\';
  // A key that ends right after the author's tab has an empty series part, which is turned into
  // the single backslash that SeriesMatches treats specially.
  if (series.empty()) series = u"\\";
  if (!XELAnyLine(authors, [&](std::u16string_view line) { return EqualNoCase(line, author); })) return false;
  return SeriesMatches(book.series.View(), series);
}

// Turns the key into a backslash path and compares it with each category line of the book. A key
// of Fiction and War matches a line "Fiction\War\Naval" but not "Fiction\Warfare".
bool XELCategoryNodeMatches(const XELLibraryFile& book, std::u16string_view key) {
  // Paths are short: a small buffer keeps the walk free of allocations.
  char16_t buffer[256];
  std::u16string large;
  char16_t* path = buffer;
  // Longer keys use the string instead. It is declared outside this block because the path points
  // into it until the function returns.
  if (key.size() > std::size(buffer)) {
    large.resize(key.size());
    path = large.data();
  }
  for (std::size_t i = 0; i < key.size(); ++i) path[i] = key[i] == u'\t' ? u'\\' : key[i];
  std::u16string_view wanted(path, key.size());
  std::u16string_view text = book.category.View();
  std::size_t i = 0;
  // Any run of units below 0x20 separates lines, so both CR LF and a lone LF work and empty lines
  // are skipped.
  while (i < text.size()) {
    while (i < text.size() && text[i] < 0x20) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] >= 0x20) ++i;
    if (i > start && AtOrBelow(text.substr(start, i - start), wanted)) return true;
  }
  return false;
}

// Keeps the running sums for a straight-line fit of seconds against size, so no list of past
// measurements is needed.
void XELTimeLeftEstimate::Add(std::int64_t size, double seconds) {
  long double x = static_cast<long double>(size);
  sx_ += x;
  sy_ += seconds;
  sxx_ += static_cast<long double>(size * size);
  sxy_ += x * seconds;
  ++n_;
}

// Fits a fixed cost a per book and a cost b per unit of size, then applies them to what remains.
// Sizes 100 and 300 taking 2 and 4 seconds give a = 1 and b = 0.01; with 5 books of total size
// 1000, 3 books and 600 units remain, so the estimate is 3 + 6 = 9 seconds.
bool XELTimeLeftEstimate::Estimate(std::int32_t total, std::int64_t totalSize, double& seconds) const {
  if (n_ < 2) return false;
  long double d = n_ * sxx_ - sx_ * sx_;
  // The divisor is zero when all sizes so far are equal, since one size cannot separate the two
  // costs. No estimate is given then.
  if (std::fabs(static_cast<double>(d)) <= 0.5) return false;
  long double a = (sxx_ * sy_ - sx_ * sxy_) / d;
  long double b = (n_ * sxy_ - sx_ * sy_) / d;
  long double estimate = a * (total - n_) + b * (static_cast<long double>(totalSize) - sx_);
  // Written as a negated range so that a NaN is refused too. The limit is 100 hours; on refusal
  // the output argument stays unchanged.
  if (!(estimate > 0 && estimate < 360000)) return false;
  seconds = static_cast<double>(estimate);
  return true;
}

std::u16string XELSecondsText(double seconds) {
  // Fractions are cut off, and hours are not padded or wrapped: 3725.9 gives "1:02:05".
  auto whole = static_cast<std::int64_t>(seconds);
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
  std::string s(text);
  return std::u16string(s.begin(), s.end());
}

void XELRebuildShownList(XELLibrary& library, std::int32_t kind, const XELLibraryIndexItem* record,
                         XELShownListContext& context) {
  // Clears a sort forced by the previous node; the cases below set it again where their kind needs
  // one.
  context.forcedSort = 0;
  library.rows.clear();
  // Each collection has its own node number from this value up, so the kind itself identifies the
  // collection and no record is needed.
  if (kind >= kNodeCollectionFirst) {
    Filter(library, [&](const XELLibraryFile& book) {
      return book.collection != nullptr && book.collection->node.number == kind;
    });
    return;
  }
  switch (kind) {
    case kNodeAuthor: {
      // Without a record there is no key to match, and the break leads to the clearing at the end,
      // as for an unknown kind.
      if (record == nullptr) break;
      std::u16string_view key = record->key.View();
      std::int32_t level = record->level;
      std::int32_t hierarchy = library.authorHierarchy;
      Filter(library, [&](const XELLibraryFile& book) { return XELAuthorNodeMatches(book, key, level, hierarchy); });
      return;
    }
    case kNodeCategory: {
      if (record == nullptr) break;
      std::u16string_view key = record->key.View();
      Filter(library, [&](const XELLibraryFile& book) { return XELCategoryNodeMatches(book, key); });
      return;
    }
    case kNodeFound:
      // Without a completed search the books shown before stay listed; only the row array has been
      // dropped.
      if (context.searchResult != 1) return;
      if (context.searchInText) {
        FullTextSearch(library, context);
      } else {
        PlainSearch(library, context);
      }
      return;
    case kNodeDuplicates:
      Duplicates(library, context, 0, 100);
      return;
    case kNodeDuplicatedTitles:
      Duplicates(library, context, 1, 101);
      return;
    case kNodeCustomDuplicates:
      Duplicates(library, context, 2, 103);
      return;
    case kNodeCollectionDifferences:
      CompareCollections(library, context, true);
      return;
    case kNodeCollectionDuplicates:
      CompareCollections(library, context, false);
      return;
    default:
      if (kind > 0 && kind < 23) {
        Filter(library, [&](const XELLibraryFile& book) { return PlainRule(kind, book, false) == 1; });
        // These sorts stay set after the return, so the caller can order the list by them.
        if (kind == kNodeLastBooks) context.forcedSort = 12;
        if (kind == kNodeLastRead) context.forcedSort = 14;
        if (kind == kNodeLastModified) context.forcedSort = 15;
        return;
      }
  }
  library.ClearShownList();
}

// Returns 1 to keep the book, 0 to drop it and -1 when the kind cannot be decided from one book
// here, as for duplicates and collections. The list itself is not changed.
std::int32_t XELKeepBookDecision(std::int32_t kind, const XELLibraryIndexItem* record, XELLibraryFile& book,
                                 XELShownListContext& context) {
  switch (kind) {
    case kNodeAuthor:
      return record != nullptr &&
                     XELAuthorNodeMatches(book, record->key.View(), record->level, book.library->authorHierarchy)
                 ? 1
                 : 0;
    case kNodeCategory:
      return record != nullptr && XELCategoryNodeMatches(book, record->key.View()) ? 1 : 0;
    case kNodeFound:
      // Runs the search test on this book alone; the marked-only setting that the full search
      // observes is not consulted.
      return Matches(context, &book) ? 1 : 0;
    case kNodeLastRead:
      // Looks at the last-read text alone, while the list filter also wants a percentage other
      // than 0, so a book just opened at 0 percent is kept.
      return book.lastReadText.empty() ? 0 : 1;
    case kNodeAllBooks:
    case kNodeLastBooks:
    case kNodeAuthorsRoot:
    case kNodeUnknownAuthor:
    case kNodeCategoriesRoot:
    case kNodeUnknownCategory:
    case kNodeSuspicious:
    case kNodeMarked:
      return PlainRule(kind, book, true);
    default:
      return -1;
  }
}

void XELHistoryAppend(XELLibrary& library, XELLibraryIndexItem& record, std::int32_t row) {
  XELLibraryTreeUndo& history = library.treeUndo;
  history.Add(record).row = row;
  // One item is added per call, so dropping the single oldest one is enough to hold the limit.
  if (history.count > kHistoryLimit && history.first != nullptr) history.Detach(history.first);
}

void XELHistoryVisit(XELLibrary& library, XELLibraryIndexItem& record) {
  XELLibraryTreeUndoItem* last = library.treeUndo.last;
  // Selecting the node that is already last adds nothing. This also lets the node returned by
  // XELHistoryBack be selected again without growing the history.
  if (last == nullptr || last->nodeRecord != &record) XELHistoryAppend(library, record, 0);
}

void XELHistoryShowRow(XELLibrary& library, XELLibraryIndexItem& record, std::int32_t row) {
  XELLibraryTreeUndoItem* last = library.treeUndo.last;
  // A new row in the same node is a step of its own: rows 0, 7, 7 of one node leave two items.
  if (last == nullptr || last->nodeRecord != &record || last->row != row) XELHistoryAppend(library, record, row);
}

XELHistoryTarget XELHistoryBack(XELLibrary& library) {
  XELLibraryTreeUndo& history = library.treeUndo;
  // The last item is the place being left, so it is removed and the one before it becomes the
  // target. That one stays in the history: from A, B, C the result is B, with A and B remaining.
  // With nothing left, the default target is returned.
  if (history.last != nullptr) history.Detach(history.last);
  XELHistoryTarget target;
  if (history.last != nullptr) {
    target.record = history.last->nodeRecord;
    target.row = history.last->row;
  }
  return target;
}

// The kind alone does not say which author or category was open, so those nodes go back to the
// root of their tree.
XELRestoreTarget XELRestoreTargetOf(std::int32_t kind) {
  switch (kind) {
    case kNodeAuthorsRoot:
    case kNodeAuthor:
      return {kTreeAuthors, kNodeAuthorsRoot};
    case kNodeUnknownAuthor:
      return {kTreeAuthors, kNodeUnknownAuthor};
    case kNodeCategoriesRoot:
    case kNodeCategory:
      return {kTreeCategories, kNodeCategoriesRoot};
    case kNodeUnknownCategory:
      return {kTreeCategories, kNodeUnknownCategory};
    case kNodeLastBooks:
    case kNodeLastRead:
    case kNodeDuplicates:
    case kNodeSuspicious:
    case kNodeDuplicatedTitles:
    case kNodeLastModified:
    case kNodeCollectionsRoot:
      return {kTreeOthers, kind};
    default:
      // Other kinds, such as found books, marked books or a single collection, fall back to the
      // full book list.
      return {kTreeOthers, kNodeAllBooks};
  }
}
