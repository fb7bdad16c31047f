// What the library window shows, without the window: the node kinds of its
// three trees, the shown-book list and the rule of each node kind, the
// searches that fill the "Found" node with their time estimate, the
// back-history of visited nodes and the choice of node when a saved view is
// restored. The window (TQV_Library) binds these to its trees and grid.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "XELWideString.h"

class XELLibrary;
class XELLibraryCollection;
class XELLibraryFile;
class XELLibraryIndexItem;

// The kind of a tree node: which books it lists.
enum LibraryNodeKind : std::int32_t {
  kNodeNone = 0,
  kNodeAllBooks = 1,
  kNodeAuthorsRoot = 2,
  kNodeAuthor = 3,
  kNodeUnknownAuthor = 4,
  kNodeCategoriesRoot = 5,
  kNodeCategory = 6,
  kNodeUnknownCategory = 7,
  kNodeLastBooks = 8,
  kNodeFound = 9,
  kNodeLastRead = 10,
  kNodeDuplicates = 11,
  kNodeSuspicious = 12,
  kNodeMarked = 13,
  kNodeDuplicatedTitles = 14,
  kNodeUnknownSurname = 15,
  kNodeLastModified = 16,
  kNodeReadBooks = 17,
  kNodeUnreadBooks = 18,
  kNodeCollectionsRoot = 19,
  kNodeCollectionDifferences = 20,
  kNodeCollectionDuplicates = 21,
  kNodeCustomDuplicates = 22,
  kNodeCollectionFirst = 4096,  // one outside collection each from here on
};

// The three trees, by page index.
enum XELLibraryTree : std::int32_t { kTreeCategories = 0, kTreeAuthors = 1, kTreeOthers = 2 };

// A fixed node: its kind, localisation key, English text and tree.
struct XELFixedNode {
  std::int32_t kind;
  const char* key;
  const char16_t* english;
  std::int32_t tree;
};
inline constexpr std::int32_t kFixedNodeCount = 20;
// In the order the window adds them, each after the roots already there.
const XELFixedNode& XELFixedNodeAt(std::int32_t i);
// The position in that table of the fixed node of a kind; -1 for kinds 3, 6
// and every kind without a fixed node.
std::int32_t XELFixedNodeIndex(std::int32_t kind);

// A dynamic key up to its last TAB (empty without one), and the part after
// it (the whole key without one): the parent's key and the node's text.
std::u16string_view XELNodeParentKey(std::u16string_view key);
std::u16string_view XELNodeText(std::u16string_view key);

// --- The shown list ------------------------------------------------------------
// Puts a book at the end of the shown list (nothing when it is listed).
void XELPutInShown(XELLibrary& library, XELLibraryFile* book);
// Takes a book out (nothing when it is not listed): it loses its selection
// and row, and stops being the current book.
void XELTakeOutShown(XELLibrary& library, XELLibraryFile* book);
void XELSetShown(XELLibrary& library, XELLibraryFile* book, bool listed);

// The author-node rule: whether the book's displayed author lines (and
// series) fall under the node's key at its level.
bool XELAuthorNodeMatches(const XELLibraryFile& book, std::u16string_view key, std::int32_t level,
                          std::int32_t hierarchy);
// The category-node rule: a category line is the node's path or below it.
bool XELCategoryNodeMatches(const XELLibraryFile& book, std::u16string_view key);

// A least-squares line of the seconds spent per book against the book's
// size: seconds per book and per size unit, so that the time left follows
// both the books and the amount of text still to go.
class XELTimeLeftEstimate {
 public:
  void Add(std::int64_t size, double seconds);
  // The estimate for `total` books of `totalSize` in all; false while fewer
  // than two books were seen, when every size was the same, or when the
  // estimate is not between 0 and 360,000 seconds (both excluded).
  bool Estimate(std::int32_t total, std::int64_t totalSize, double& seconds) const;
  std::int32_t Count() const { return n_; }

 private:
  long double sx_ = 0, sy_ = 0, sxx_ = 0, sxy_ = 0;
  std::int32_t n_ = 0;
};
// Hours, then minutes and seconds of two digits: "1:02:03", "0:00:09".
std::u16string XELSecondsText(double seconds);

// What the searches show while they run.
class XELSearchProgress {
 public:
  virtual ~XELSearchProgress() = default;
  // withLines: the full-text search's display with two text lines.
  virtual void Open(const XELWideString& caption, std::int32_t maximum, bool withLines) {
    (void)caption;
    (void)maximum;
    (void)withLines;
  }
  virtual void Step(std::int32_t position, const XELWideString& line1, const XELWideString& line2) {
    (void)position;
    (void)line1;
    (void)line2;
  }
  virtual void Close() {}
  // The book being tested ("\r\nBook FileName: ..."), empty between books.
  virtual void Detail(const XELWideString& text) { (void)text; }
  // Esc was pressed (the full-text search stops after the book).
  virtual bool CancelRequested() { return false; }
};

// Everything a rebuild needs besides the library: the state of the search
// and comparison dialogs and the operations other parts of the window own.
struct XELShownListContext {
  // The advanced search: its last modal result (1 OK), "Search among
  // marked", whether its book-text row holds a text, and the matcher.
  std::int32_t searchResult = 0;
  bool searchMarkedOnly = false;
  bool searchInText = false;
  std::function<bool(XELLibraryFile* book)> matchesSearch;
  // The collection comparison dialog: its modal result, collection name and
  // "Compare among marked", and the comparison (sets the done mark of every
  // book with a counterpart).
  std::int32_t compareResult = 0;
  XELWideString compareCollection;
  bool compareMarkedOnly = false;
  std::function<void(XELLibraryCollection* collection)> compareCollections;
  // The duplicate search of a mode (0, 1, 2): sets the done mark of every
  // shown book that has a duplicate.
  std::function<void(std::int32_t mode)> findDuplicates;
  // The sort order the node imposes on the grid (0 none; a column id, newest
  // first; 100-103 the duplicate and comparison orders), set by a rebuild.
  std::int32_t forcedSort = 0;
  // Polled before every book of a search: the window's stop request.
  const bool* stopRequested = nullptr;
  XELSearchProgress* progress = nullptr;
  // Seconds of a steady clock; tests give their own.
  std::function<double()> clock;
  struct Texts {
    XELWideString searching{u"Searching"};
    XELWideString fileCount{u"File - "};
    XELWideString timeLeft{u"Time left - "};
  } texts;
};

// Brings the shown list in line with a node of the kind (a node record's
// kind; 0 without one) and, for dynamic nodes, its record. Exceptions of the
// matcher pass through; the books put in so far stay listed, the progress
// display is closed and every book reference the matcher took is released.
void XELRebuildShownList(XELLibrary& library, std::int32_t kind, const XELLibraryIndexItem* record,
                         XELShownListContext& context);

// For a book just added or changed while a node of the kind is selected:
// 1 it belongs to the node's list, 0 it does not, -1 the list is left alone.
std::int32_t XELKeepBookDecision(std::int32_t kind, const XELLibraryIndexItem* record, XELLibraryFile& book,
                                 XELShownListContext& context);

// --- Back-history ------------------------------------------------------------
inline constexpr std::int32_t kHistoryLimit = 1024;
// A new last entry for the record with the row (its old entry goes; the
// oldest entry goes when the list is over the limit).
void XELHistoryAppend(XELLibrary& library, XELLibraryIndexItem& record, std::int32_t row);
// The tree's change: an entry with row 0 unless the last entry is the record's.
void XELHistoryVisit(XELLibrary& library, XELLibraryIndexItem& record);
// Showing the current book: an entry with the row unless the last entry is
// the record's with that row.
void XELHistoryShowRow(XELLibrary& library, XELLibraryIndexItem& record, std::int32_t row);
// The back step: frees the last entry and returns the one before it (which
// stays), or null when there is none.
struct XELHistoryTarget {
  XELLibraryIndexItem* record = nullptr;
  std::int32_t row = 0;
};
XELHistoryTarget XELHistoryBack(XELLibrary& library);

// --- Saved view --------------------------------------------------------------
// Where a saved node kind is restored: the page, and the kind of the fixed
// node to select first. Kinds 3 and 6 select their root and then look the
// key up.
struct XELRestoreTarget {
  std::int32_t page;
  std::int32_t fixedKind;
};
XELRestoreTarget XELRestoreTargetOf(std::int32_t kind);
