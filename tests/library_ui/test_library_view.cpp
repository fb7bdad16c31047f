// The library window's logic without the window: the command table, the
// rules that decide which books a node lists, the searches with their time
// estimate, and the back-history.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "XEL_LibraryCommands.h"
#include "XEL_LibraryView.h"
#include "library_ui_test_util.h"

using libuitest::Book;

namespace {

// Tests the window's rules on a bare library, with no widgets: shortcut lookup, node matching,
// rebuilding the shown list, searches, the keep-a-book decision, the back-history and the restored
// view. Most list tests go through XELRebuildShownList, which takes a node kind and a context; the
// context carries dialog answers and callbacks in, and the forced sort column out. The callbacks
// stand in for the real matching, and they report either by setting workMark on books or by
// returning a verdict. The outcome is read back by following the library's chain of shown books,
// in list order.
std::vector<XELLibraryFile*> Shown(const XELLibrary& library) {
  std::vector<XELLibraryFile*> out;
  for (XELLibraryFile* b = library.firstShown; b != nullptr; b = b->nextShown) out.push_back(b);
  return out;
}

// --- Commands --------------------------------------------------------------

TEST(LibraryCommands, TheLowestEntryHoldingAShortcutWinsAndOnly32To49AreNotDispatched) {
  XELLibraryShortcuts table;
  // With the default table, Ctrl+Z is found as a shortcut of the previous-node command. Code 0
  // means no shortcut, so looking it up must give -1 even though entries may hold 0.
  EXPECT_EQ(XELFindLibraryCommand(table, win::scCtrl | 'Z'), kCmdPreviousNode);
  EXPECT_EQ(XELFindLibraryCommand(table, win::scCtrl | 0x2E), kCmdDelete);  // the alternate of Del
  EXPECT_EQ(XELFindLibraryCommand(table, 0x72), kCmdSimpleSearch);
  EXPECT_EQ(XELFindLibraryCommand(table, 0), -1);
  EXPECT_EQ(XELFindLibraryCommand(table, win::scCtrl | 'Q'), -1);
  // A second holder of Ctrl+F above entry 12 loses; one below wins.
  table.alternate[40] = win::scCtrl | 'F';
  // The lookup covers both the primary and the alternate column. Entry 40 now holds Ctrl+F as
  // well, but the lower entry 12 still answers.
  EXPECT_EQ(XELFindLibraryCommand(table, win::scCtrl | 'F'), kCmdFind);
  table.primary[5] = win::scCtrl | 'F';
  EXPECT_EQ(XELFindLibraryCommand(table, win::scCtrl | 'F'), 5);
  for (std::int32_t entry = 0; entry < kLibraryCommandCount; ++entry)
    EXPECT_EQ(XELLibraryCommandDispatched(entry), entry < 32 || entry > 49) << entry;
  std::int32_t menuItems = 0;
  // The predicate's result adds as 0 or 1, so the sum is the number of entries that have a menu
  // item.
  for (std::int32_t entry = 0; entry < kLibraryCommandCount; ++entry) menuItems += XELLibraryCommandHasMenuItem(entry);
  EXPECT_EQ(menuItems, 47);
}

TEST(LibraryCommands, ShortcutTextsAndThePersistentSelectionHint) {
  const struct {
    win::TShortCut code;
    const char16_t* text;
  } cases[] = {
      {0x0D, u"Enter"},
      {0x20, u"Space"},
      {0x2E, u"Del"},
      {0x1B, u"Esc"},
      {0x72, u"F3"},
      {win::scCtrl | 'S', u"Ctrl+S"},
      {win::scAlt | 'X', u"Alt+X"},
      {win::scCtrl | '1', u"Ctrl+1"},
      {win::scShift | win::scCtrl | 0x2E, u"Shift+Ctrl+Del"},
      {0, u""},
  };
  // Modifiers are written in a fixed order, Shift before Ctrl, and code 0 gives an empty text.
  for (const auto& c : cases) EXPECT_EQ(XELShortCutToText(c.code), c.text) << c.code;

  XELLibraryShortcuts table;
  const char16_t* hint = u"Persistent selectionSelect '%'Deselect '%'Invert '%'";
  // The percent signs are filled from left to right with the shortcuts for select, deselect and
  // invert. A command without a shortcut still uses up its sign, leaving empty quotes, so the
  // later ones do not shift.
  EXPECT_EQ(XELPersistentSelectionHint(hint, table),
            u"Persistent selectionSelect 'Ctrl+S'Deselect 'Ctrl+D'Invert 'Ctrl+E'");
  table.primary[kCmdDeselect] = 0;
  EXPECT_EQ(XELPersistentSelectionHint(hint, table), u"Persistent selectionSelect 'Ctrl+S'Deselect ''Invert 'Ctrl+E'");
}

// --- Node rules ----------------------------------------------------------------

TEST(ShownListRules, AuthorNodes) {
  XELLibrary library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  // A key joins the node texts from the root down with tabs, and level tells how deep the node
  // lies. With hierarchy 1 the first part is a letter between two spaces, so the author moves one
  // level down. Thus the key with the letter S and then Smith at level 2 names an author, while
  // Smith and then Saga at level 2 with hierarchy 0 names a series.
  const struct {
    const char16_t* author;
    const char16_t* series;
    const char16_t* key;
    std::int32_t level;
    std::int32_t hierarchy;
    bool listed;
  } cases[] = {
      {u"smith", u"", u"Smith", 1, 0, true},                     // case does not matter
      {u"Smithson", u"", u"Smith", 1, 0, false},                 // whole line only
      {u"Jones\r\nSmith", u"", u"Smith", 1, 0, true},            // any line
      {u"Smith", u"Saga\\3", u"Smith\tSaga", 2, 0, true},        // the series and its number
      {u"Smith", u"Saga\\Part\\2", u"Smith\tSaga", 2, 0, true},  // a sub-series
      {u"Smith", u"Sagas", u"Smith\tSaga", 2, 0, false},         // another series
      {u"Smith", u"Saga", u"Smith\tSaga", 2, 0, true},
      {u"Smith", u"", u"Smith\tSaga", 2, 0, false},
      {u"Smith", u"", u" S \tSmith", 2, 1, true},  // hierarchy: the letter level skipped
      {u"Smith", u"", u" S ", 1, 1, true},         // letter node
      {u"smith", u"", u" S ", 1, 1, false},        // the letter in its exact case
      {u"S", u"", u" S ", 1, 1, false},            // two characters at least
      {u"Smith", u"", u" S", 1, 1, false},         // a letter key has three characters
  };
  for (const auto& c : cases) {
    XELLibraryFile* book = Book(library, main, c.author, {}, c.series);
    // On failure the message gives the length of the key and the index of the case, found by
    // subtracting the array's start from the element's address.
    EXPECT_EQ(XELAuthorNodeMatches(*book, c.key, c.level, c.hierarchy), c.listed)
        << std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)).size() << " case " << (&c - cases);
  }
}

TEST(ShownListRules, CategoryNodesListTheirSubCategoriesOnly) {
  XELLibrary library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  XELLibraryFile* fiction = Book(library, main, u"A", u"Fiction");
  // The categories are separate lines and any of them may match, without regard to case. A
  // backslash divides the levels in the book's own text, while the node key divides them with a
  // tab.
  XELLibraryFile* fantasy = Book(library, main, u"B", u"History\r\nfiction\\Fantasy");
  XELLibraryFile* fictional = Book(library, main, u"C", u"Fictional");
  EXPECT_TRUE(XELCategoryNodeMatches(*fiction, u"Fiction"));
  EXPECT_TRUE(XELCategoryNodeMatches(*fantasy, u"Fiction"));
  EXPECT_TRUE(XELCategoryNodeMatches(*fantasy, u"Fiction\tFantasy"));
  // Matching runs in one direction: a parent node lists the books of its sub-categories, but a
  // sub-category node does not list a book that has only the parent.
  EXPECT_FALSE(XELCategoryNodeMatches(*fiction, u"Fiction\tFantasy"));
  // The parent has to end at a separator or at the end of the line, so a shared beginning is not
  // enough.
  EXPECT_FALSE(XELCategoryNodeMatches(*fictional, u"Fiction"));
}

TEST(ShownListRules, PlainKindsAndTheirForcedSort) {
  XELLibrary library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  XELLibraryFile* read99 = Book(library, main, u"A");
  read99->percent = 99;
  read99->lastReadText = "2024-01-01  10:00:00";
  XELLibraryFile* readZero = Book(library, main, {});
  // This book has a last-read date but stays at 0 percent, which separates the rules that go by
  // percent from any that would go by the date. It also has no author.
  readZero->lastReadText = "2024-01-02  10:00:00";
  XELLibraryFile* suspicious = Book(library, main, u"B", u"Poetry");
  suspicious->noAuthorTitle = true;
  suspicious->marked = true;
  // One context serves every case, so a rebuild must reset forcedSort to 0 when its kind asks for
  // no special order. The case after the one that sets 14 expects 12, and the next expects 0
  // again.
  XELShownListContext context;
  const struct {
    std::int32_t kind;
    std::vector<XELLibraryFile*> listed;
    std::int32_t forcedSort;
  } cases[] = {
      {kNodeAllBooks, {read99, readZero, suspicious}, 0},
      {kNodeReadBooks, {read99}, 0},
      {kNodeUnreadBooks, {readZero, suspicious}, 0},
      {kNodeLastRead, {read99}, 14},  // a Last Read date with 0 % is not listed
      {kNodeLastBooks, {read99, readZero, suspicious}, 12},
      {kNodeUnknownAuthor, {readZero}, 0},
      {kNodeCategoriesRoot, {suspicious}, 0},
      {kNodeSuspicious, {suspicious}, 0},
      {kNodeMarked, {suspicious}, 0},
      {kNodeNone, {}, 0},
      {23, {}, 0},
  };
  for (const auto& c : cases) {
    XELRebuildShownList(library, c.kind, nullptr, context);
    // The list is compared in order, which is the order in which the books were created. Kind 23
    // shows that a number with no rule gives an empty list.
    EXPECT_EQ(Shown(library), c.listed) << "kind " << c.kind;
    EXPECT_EQ(context.forcedSort, c.forcedSort) << "kind " << c.kind;
    EXPECT_EQ(library.rowCount, static_cast<std::int32_t>(c.listed.size()));
  }
}

TEST(ShownList, ARebuildChangesTheListInPlaceAndDropsTheCurrentBookItTakesOut) {
  XELLibrary library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  auto* other = new XELLibraryCollection(library, XELLibraryCollection::kOutsideFolder, XELWideString(u"Other"));
  XELLibraryFile* a = Book(library, main, u"A");
  XELLibraryFile* b = Book(library, other, u"B");
  XELLibraryFile* c = Book(library, main, u"C");
  XELShownListContext context;
  XELRebuildShownList(library, kNodeAllBooks, nullptr, context);
  // Rows are assigned here so that the later check for -1 proves that the rebuild took b's row
  // away.
  library.BuildRows();
  library.current = b;
  b->selected = true;
  c->selected = true;
  // Collection nodes are numbered in a range of their own, and the node's number serves directly
  // as the kind for a rebuild. The second collection created here gets 4097.
  EXPECT_EQ(other->node.number, 4097);
  XELRebuildShownList(library, main->node.number, nullptr, context);
  EXPECT_EQ(Shown(library), (std::vector<XELLibraryFile*>{a, c}));
  // The current book has to be dropped once it leaves the list, or the pointer would refer to a
  // book that is no longer shown.
  EXPECT_EQ(library.current, nullptr);
  EXPECT_FALSE(b->selected);
  EXPECT_EQ(b->row, -1);
  EXPECT_TRUE(c->selected);  // stays listed, stays selected
  XELRebuildShownList(library, other->node.number, nullptr, context);
  EXPECT_EQ(Shown(library), (std::vector<XELLibraryFile*>{b}));
}

// The search leaves the whole list in its row array, in its own order: the
// books it marks stay listed in the library's order, whatever that row order.
TEST(ShownList, DuplicateNodeKeepsTheMarkedBooksInTheLibrarysOrder) {
  XELLibrary library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  std::vector<XELLibraryFile*> books, marked;
  for (int i = 0; i < 200; ++i) books.push_back(Book(library, main, u"T" + std::u16string(1, u'a' + i % 26)));
  // Indexes that leave remainder 1 when divided by 3 stay unmarked, so book 1 is the first one
  // taken out and is checked on its own below.
  for (std::size_t i = 0; i < books.size(); ++i)
    if (i % 3 != 1) marked.push_back(books[i]);
  XELShownListContext context;
  context.findDuplicates = [&](std::int32_t) {
    library.rows.clear();
    // 37 and 200 have no common factor, so the index visits each book exactly once in a scattered
    // order: 0, 37, 74 and so on. A rebuild that took its order from the rows would give a
    // different list.
    for (std::size_t i = 0; i < books.size(); ++i) library.rows.push_back(books[(i * 37) % books.size()]);
    for (XELLibraryFile* b : marked) b->workMark = true;
  };
  XELRebuildShownList(library, kNodeDuplicates, nullptr, context);
  EXPECT_EQ(Shown(library), marked);
  EXPECT_EQ(library.rowCount, static_cast<std::int32_t>(marked.size()));
  // A book that is taken out must lose its row number and its listed flag as well, though the
  // callback had put it in the row array.
  EXPECT_EQ(books[1]->row, -1);
  EXPECT_FALSE(books[1]->listed);
}

TEST(ShownList, DuplicateAndComparisonNodesKeepWhatTheirSearchMarks) {
  XELLibrary library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  auto* other = new XELLibraryCollection(library, XELLibraryCollection::kOutsideFolder, XELWideString(u"Other"));
  XELLibraryFile* a = Book(library, main, u"A");
  XELLibraryFile* b = Book(library, main, u"B");
  XELLibraryFile* c = Book(library, other, u"C");
  XELShownListContext context;
  // Starts at a value that is not expected from the call, so the check for 1 also proves that the
  // callback ran.
  std::int32_t modeSeen = -1;
  context.findDuplicates = [&](std::int32_t mode) {
    modeSeen = mode;
    a->workMark = true;
  };
  // The kind of duplicate node decides the mode passed to the callback; the duplicated-titles node
  // passes 1.
  XELRebuildShownList(library, kNodeDuplicatedTitles, nullptr, context);
  EXPECT_EQ(modeSeen, 1);
  EXPECT_EQ(Shown(library), (std::vector<XELLibraryFile*>{a}));
  EXPECT_EQ(context.forcedSort, 0);

  // Without an OK from the dialog, or with an unknown collection: empty.
  context.compareCollection = XELWideString(u"Other");
  // No comparison callback is set yet, and none is needed: without a positive compareResult the
  // rebuild ends with an empty list.
  XELRebuildShownList(library, kNodeCollectionDifferences, nullptr, context);
  EXPECT_TRUE(Shown(library).empty());
  context.compareResult = 1;
  context.compareCollection = XELWideString(u"other");  // names compare exactly
  XELRebuildShownList(library, kNodeCollectionDifferences, nullptr, context);
  EXPECT_TRUE(Shown(library).empty());
  context.compareCollection = XELWideString(u"Other");
  XELLibraryCollection* compared = nullptr;
  // The callback receives the collection that was looked up by name, and it marks the books that
  // have a counterpart, one on each side.
  context.compareCollections = [&](XELLibraryCollection* with) {
    compared = with;
    b->workMark = true;
    c->workMark = true;
  };
  XELRebuildShownList(library, kNodeCollectionDifferences, nullptr, context);
  EXPECT_EQ(compared, other);
  // The differences node lists the unmarked side. Book a was marked by the duplicate search
  // earlier in this test, so its presence here also depends on old marks being cleared before a
  // new comparison.
  EXPECT_EQ(Shown(library), (std::vector<XELLibraryFile*>{a}));
  XELRebuildShownList(library, kNodeCollectionDuplicates, nullptr, context);
  // The duplicates node runs the same comparison but keeps the marked books, from both
  // collections.
  EXPECT_EQ(Shown(library), (std::vector<XELLibraryFile*>{b, c}));
}

// --- Searches ----------------------------------------------------------------

class RecordingProgress : public XELSearchProgress {
 public:
  void Open(const XELWideString& caption, std::int32_t maximum, bool withLines) override {
    opened = true;
    this->maximum = maximum;
    lines = withLines;
    (void)caption;
  }
  // The three vectors grow together, so one index gives the position and both lines of the same
  // step.
  void Step(std::int32_t position, const XELWideString& line1, const XELWideString& line2) override {
    positions.push_back(position);
    first.emplace_back(line1.View());
    second.emplace_back(line2.View());
  }
  void Close() override { closed = true; }
  // Becomes true as soon as cancelAfter steps have been recorded. The default of 1000 is above the
  // number of books in these tests, so nothing is cancelled unless a test lowers it.
  bool CancelRequested() override { return positions.size() >= cancelAfter; }
  bool opened = false, closed = false, lines = false;
  std::int32_t maximum = 0;
  std::size_t cancelAfter = 1000;
  std::vector<std::int32_t> positions;
  std::vector<std::u16string> first, second;
};

TEST(Search, ACancelledDialogLeavesTheListAndThePlainSearchHonoursMarkedBooks) {
  XELLibrary library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  std::vector<XELLibraryFile*> books;
  for (int i = 0; i < 6; ++i) books.push_back(Book(library, main, u"A"));
  books[1]->marked = books[2]->marked = books[4]->marked = true;
  XELShownListContext context;
  XELRebuildShownList(library, kNodeAllBooks, nullptr, context);
  // Book 2 is marked but refused here, so the result below needs both the mark and the match.
  context.matchesSearch = [&](XELLibraryFile* b) { return b != books[2]; };
  // The context's searchResult has not been set, so the rebuild must leave the six listed books
  // alone and not empty the list.
  XELRebuildShownList(library, kNodeFound, nullptr, context);  // the dialog was cancelled
  EXPECT_EQ(Shown(library).size(), 6u);
  context.searchResult = 1;
  context.searchMarkedOnly = true;
  RecordingProgress progress;
  context.progress = &progress;
  XELRebuildShownList(library, kNodeFound, nullptr, context);
  // Of the marked books 1, 2 and 4, the matcher refuses 2.
  EXPECT_EQ(Shown(library), (std::vector<XELLibraryFile*>{books[1], books[4]}));
  // The plain search sizes its progress by the whole library, although just three books are
  // marked.
  EXPECT_EQ(progress.maximum, 6);
  EXPECT_TRUE(progress.closed);
  // A stop request ends the loop before its next book.
  bool stop = true;
  context.stopRequested = &stop;
  context.searchMarkedOnly = false;
  // The flag is already set before the loop starts, so no book is tested and the earlier result
  // stays. Had the search run, it would have listed five books, since marks no longer count.
  XELRebuildShownList(library, kNodeFound, nullptr, context);
  EXPECT_EQ(Shown(library), (std::vector<XELLibraryFile*>{books[1], books[4]}));
}

TEST(Search, TheFullTextSearchCountsTheTestedBooksAndEstimatesTheTimeLeft) {
  XELLibrary library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  std::vector<XELLibraryFile*> books;
  for (int i = 0; i < 100; ++i) {
    XELLibraryFile* b = Book(library, main, u"A");
    // The letter counts run from 1000 to 7000 and repeat every seven books, so the three marked
    // books get different sizes, which the time estimate needs.
    b->letterCountText = std::to_string(1000 * (i % 7 + 1));
    if (i == 10 || i == 50 || i == 90) b->marked = true;
    books.push_back(b);
  }
  XELShownListContext context;
  context.searchResult = 1;
  context.searchInText = true;
  context.searchMarkedOnly = true;
  double now = 0;
  // The clock reads a variable that the matcher advances, so the durations are exact and the test
  // never waits.
  context.clock = [&] { return now; };
  // One second per book plus a millisecond per letter.
  context.matchesSearch = [&](XELLibraryFile* b) {
    // Book 10 has 4000 letters and takes 5 seconds, book 50 takes 3 and book 90 would take 8.
    now += 1 + std::stoi(b->letterCountText) / 1000.0;
    return b == books[50];
  };
  RecordingProgress progress;
  context.progress = &progress;
  XELRebuildShownList(library, kNodeFound, nullptr, context);
  EXPECT_EQ(Shown(library), (std::vector<XELLibraryFile*>{books[50]}));
  EXPECT_TRUE(progress.lines);
  // The total is 3, not 100: the full-text search counts just the books it is going to test.
  EXPECT_EQ(progress.first, (std::vector<std::u16string>{u"File - 1 / 3", u"File - 2 / 3", u"File - 3 / 3"}));
  // The marked books have 4,000, 2,000 and 7,000 letters. After two of
  // them the fit is 1 s a book plus 1 ms a letter: 1 + 7 s for the last.
  EXPECT_EQ(progress.second[0], u"");
  // One finished book cannot separate the time per book from the time per letter, so the second
  // step still shows no estimate.
  EXPECT_EQ(progress.second[1], u"");
  // The samples are 4000 letters in 5 seconds and 2000 in 3. The difference of 2 seconds over 2000
  // letters gives the rate per letter, and 1 second is left over per book.
  EXPECT_EQ(progress.second[2], u"Time left - 0:00:08");

  // Esc stops after the book being tested.
  context.searchMarkedOnly = false;
  // The assignment resets the recorded steps but keeps the object's address, so the pointer in the
  // context stays valid.
  progress = RecordingProgress();
  progress.cancelAfter = 5;
  XELRebuildShownList(library, kNodeFound, nullptr, context);
  EXPECT_EQ(progress.positions.size(), 5u);
}

TEST(Search, TimeEstimate) {
  XELTimeLeftEstimate none;
  double seconds = 0;
  // With no samples there is nothing to fit, so the estimate reports failure instead of a number.
  EXPECT_FALSE(none.Estimate(10, 100, seconds));
  XELTimeLeftEstimate sameSize;
  sameSize.Add(50, 1);
  sameSize.Add(50, 2);
  // Two books of equal size leave the line's slope undetermined, although their times differ. The
  // fit would have to divide by zero here.
  EXPECT_FALSE(sameSize.Estimate(10, 500, seconds));  // d is 0
  XELTimeLeftEstimate linear;                         // 2 s a book plus 0.1 s a unit
  linear.Add(10, 3);
  linear.Add(20, 4);
  // The arguments are totals, not remainders. Two books and 30 units are already done, so 2 books
  // and 70 units are left: 4 plus 7 gives 11 seconds.
  ASSERT_TRUE(linear.Estimate(4, 100, seconds));
  EXPECT_NEAR(seconds, 2 * 2 + 0.1 * 70, 1e-9);
  // What remains is 2 books and 3,599,970 units, or 4 plus 359,997 seconds. That is 360,001, one
  // second past the 100-hour limit of 360,000.
  EXPECT_FALSE(linear.Estimate(4, 3'600'000, seconds));  // 100 hours or more
  // Fractions are cut off, not rounded: 3723 seconds are 1 hour, 2 minutes and 3 seconds.
  EXPECT_EQ(XELSecondsText(3723.9), u"1:02:03");
  EXPECT_EQ(XELSecondsText(9), u"0:00:09");
}

TEST(Search, EveryReferenceAMatcherTakesIsReleasedEvenWhenItThrows) {
  XELLibrary library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  XELLibraryFile* first = Book(library, main, u"A");
  XELLibraryFile* second = Book(library, main, u"B");
  XELShownListContext context;
  context.searchResult = 1;
  RecordingProgress progress;
  context.progress = &progress;
  // Neither path gives its reference back, one returning early and the other throwing, so the
  // rebuild itself has to restore the open count after each call.
  context.matchesSearch = [&](XELLibraryFile* b) {
    b->AddRef();  // the book file does not exist: the reference stays counted
    if (b == second) throw std::runtime_error("damaged book");
    return true;  // an early answer without Release
  };
  // The exception reaches the caller, but the references and the progress window must be tidied up
  // on the way out.
  EXPECT_THROW(XELRebuildShownList(library, kNodeFound, nullptr, context), std::runtime_error);
  EXPECT_EQ(first->openCount, 0);
  EXPECT_EQ(second->openCount, 0);
  EXPECT_EQ(Shown(library), (std::vector<XELLibraryFile*>{first}));  // found so far stays listed
  EXPECT_TRUE(progress.closed);
}

// --- KeepBookListed ------------------------------------------------------------

TEST(KeepBookListed, DecisionByNodeKind) {
  XELLibrary library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  XELLibraryFile* plain = Book(library, main, u"Smith", u"Fiction");
  XELLibraryFile* notABook = Book(library, main, {});
  notABook->noAuthorTitle = true;
  XELShownListContext context;
  // The author index already has an entry for Smith because a book with that author was created
  // above. The entry's number is set by hand here, as no tree has been built to assign it.
  XELLibraryIndexItem* smith = library.authorIndex.Find(u"Smith");
  ASSERT_NE(smith, nullptr);
  smith->number = kNodeAuthor;
  const struct {
    std::int32_t kind;
    const XELLibraryIndexItem* record;
    XELLibraryFile* book;
    std::int32_t decision;
  } cases[] = {
      {kNodeAllBooks, nullptr, plain, 1},         {kNodeLastBooks, nullptr, plain, 1},
      {kNodeMarked, nullptr, plain, 0},           {kNodeSuspicious, nullptr, plain, 0},
      {kNodeSuspicious, nullptr, notABook, 1},    {kNodeAuthorsRoot, nullptr, notABook, 0},
      {kNodeUnknownAuthor, nullptr, notABook, 1}, {kNodeAuthor, smith, plain, 1},
      {kNodeAuthor, smith, notABook, 0},          {kNodeFound, nullptr, plain, 0},
      {kNodeDuplicates, nullptr, plain, -1},      {kNodeCollectionDifferences, nullptr, plain, -1},
      {kNodeReadBooks, nullptr, plain, -1},       {4096, nullptr, plain, -1},
  };
  // A result of 1 goes with a book that fits the node and 0 with one that does not. The kinds for
  // duplicates, comparison, read books and collections give -1, so a caller has to handle three
  // outcomes and cannot treat the result as a yes or no.
  for (const auto& c : cases)
    EXPECT_EQ(XELKeepBookDecision(c.kind, c.record, *c.book, context), c.decision) << "kind " << c.kind;
}

// --- Back-history --------------------------------------------------------------

TEST(History, RevisitingANodeMovesItToTheEndAndBackStepsOverIt) {
  // The library is declared before the node records, so it outlives them and a record that goes
  // away can still remove its history entry.
  XELLibrary library;
  XELLibraryIndexItem a, b;
  XELHistoryVisit(library, a);
  XELHistoryVisit(library, b);
  XELHistoryVisit(library, b);  // the same node twice: one entry
  // The visits a, b, b, a leave b and then a, since a node has a single entry that moves to the
  // end when it is visited again.
  XELHistoryVisit(library, a);
  ASSERT_EQ(library.treeUndo.count, 2);
  EXPECT_EQ(library.treeUndo.first->nodeRecord, &b);
  EXPECT_EQ(library.treeUndo.last->nodeRecord, &a);
  XELHistoryShowRow(library, a, 5);  // a new row replaces the node's entry
  EXPECT_EQ(library.treeUndo.count, 2);
  // Row 3 is stored with b, and the next visit puts a at the end, so going back from a has a row
  // to return to.
  XELHistoryShowRow(library, b, 3);
  XELHistoryVisit(library, a);
  // Going back drops the entry of the current node and returns the one before it, together with
  // its row.
  XELHistoryTarget back = XELHistoryBack(library);
  EXPECT_EQ(back.record, &b);
  EXPECT_EQ(back.row, 3);
  EXPECT_EQ(XELHistoryBack(library).record, nullptr);  // only one entry was left
  // The failed step back also used up the last entry, so a further call finds an empty history and
  // must cope with that.
  EXPECT_EQ(library.treeUndo.count, 0);
  EXPECT_EQ(XELHistoryBack(library).record, nullptr);
}

TEST(History, HoldsAtMost1024NodesAndForgetsNodesThatGo) {
  XELLibrary library;
  std::vector<std::unique_ptr<XELLibraryIndexItem>> nodes;
  // One visit more than the limit pushes out the oldest entry, that of node 0, and clears its link
  // to the history. Nodes 1 to 1024 remain.
  for (int i = 0; i < 1025; ++i) {
    nodes.push_back(std::make_unique<XELLibraryIndexItem>());
    XELHistoryVisit(library, *nodes.back());
  }
  EXPECT_EQ(library.treeUndo.count, 1024);
  EXPECT_EQ(nodes[0]->undoEntry, nullptr);
  EXPECT_EQ(library.treeUndo.first->nodeRecord, nodes[1].get());
  // A node that disappears takes its entry with it: Back goes past it.
  nodes[1023].reset();
  XELHistoryTarget back = XELHistoryBack(library);
  EXPECT_EQ(back.record, nodes[1022].get());
  // Destroying node 1023 leaves 1023 entries, and going back drops the current node 1024, which
  // leaves 1022. The target's own entry stays in the history as the new last one.
  EXPECT_EQ(library.treeUndo.count, 1022);
}

TEST(SavedView, KindsRestoreOnTheirPageAndNode) {
  const struct {
    std::int32_t kind, page, fixed;
  } cases[] = {
      {2, 1, 2},   {3, 1, 2},   {4, 1, 4},   {5, 0, 5},   {6, 0, 5},   {7, 0, 7},    {8, 2, 8},
      {10, 2, 10}, {11, 2, 11}, {12, 2, 12}, {14, 2, 14}, {16, 2, 16}, {19, 2, 19},  {1, 2, 1},
      {9, 2, 1},   {13, 2, 1},  {15, 2, 1},  {17, 2, 1},  {22, 2, 1},  {4096, 2, 1},
  };
  for (const auto& c : cases) {
    XELRestoreTarget t = XELRestoreTargetOf(c.kind);
    EXPECT_EQ(t.page, c.page) << c.kind;
    EXPECT_EQ(t.fixedKind, c.fixed) << c.kind;
  }
}

}  // namespace
