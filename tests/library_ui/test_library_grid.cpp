// The book grid's rules without the window: column sets, the order of the
// shown books, cell texts fitted to a width, the selection, the preview
// timer, storing the edit panel and the helpers of adding books.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_LibraryGrid.h"
#include "XEL_LibraryView.h"
#include "XEL_Options.h"
#include "XEL_RowParts.h"
#include "library_ui_test_util.h"

namespace {

namespace fs = std::filesystem;

XELWideString W(std::u16string_view t) {
  return XELWideString(t);
}

XELLibraryFile* Plain(XELLibrary& library, XELLibraryCollection* collection) {
  static int serial = 0;
  std::string n = std::to_string(++serial);
  return new XELLibraryFile(library, nullptr, collection, "100",
                            W(u"/books/g" + std::u16string(n.begin(), n.end()) + u".qlb"));
}

// Each character 10 pixels wide.
std::int32_t Measure(std::u16string_view t) {
  return static_cast<std::int32_t>(t.size()) * 10;
}

struct Grid : ::testing::Test {
  XELLibrary library;
  XELLibraryCollection* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, W(u"MAIN"));
  std::vector<XELLibraryFile*> books;
  void MakeRows(int n) {
    for (int i = 0; i < n; ++i) {
      books.push_back(Plain(library, main));
      XELPutInShown(library, books.back());
    }
    XELSortRows(library, {});
    library.current = nullptr;
    for (XELLibraryFile* b : books) b->selected = false;
  }
  std::vector<int> Selected() const {
    std::vector<int> rows;
    for (XELLibraryFile* b : library.rows)
      if (b->selected) rows.push_back(b->row);
    return rows;
  }
};

// --- Order ---------------------------------------------------------------------

TEST_F(Grid, ColumnsCompareByTheirOwnRule) {
  XELLibraryFile* a = Plain(library, main);
  XELLibraryFile* b = Plain(library, main);
  struct Case {
    std::int32_t column;
    std::function<void(XELLibraryFile&, int)> set;  // 0 for a, 1 for b
    int expected;
  };
  const Case cases[] = {
      {23, [](XELLibraryFile& x, int i) { x.percent = i == 0 ? 5 : 50; }, -1},
      {23, [](XELLibraryFile& x, int i) { x.percent = i == 0 ? 100 : 50; }, 1},
      {20, [](XELLibraryFile& x, int i) { x.bookSizeText = i == 0 ? "999" : "1000"; }, -1},
      {21, [](XELLibraryFile& x, int i) { x.fileSizeText = i == 0 ? "20" : "3"; }, 1},
      {4, [](XELLibraryFile& x, int i) { x.title = W(i == 0 ? u"x 9" : u"x 10"); }, -1},
      {4, [](XELLibraryFile& x, int i) { x.title = W(i == 0 ? u"abc" : u"ABC"); }, 0},
      {4, [](XELLibraryFile& x, int i) { x.title = W(i == 0 ? u"" : u"a"); }, -1},
      {11, [](XELLibraryFile& x, int i) { x.importDateText = i == 0 ? "2011-03-05  14:07:00" : "2011-03-05  9:00:00"; },
       1},
      {25, [](XELLibraryFile& x, int i) { x.missing = i == 0, x.noAuthorTitle = i == 1; }, -1},
      {25, [](XELLibraryFile& x, int i) { x.missing = false, x.noAuthorTitle = i == 0; }, 1},
      {25, [](XELLibraryFile& x, int) { x.missing = true, x.noAuthorTitle = true; }, 0},
      {24, [](XELLibraryFile& x, int i) { x.compression = i == 0 ? 9 : 1; }, 1},
      {13, [](XELLibraryFile& x, int i) { x.percent = i; }, 0},
      {-1, [](XELLibraryFile& x, int i) { x.percent = i; }, 0},
  };
  for (const Case& c : cases) {
    c.set(*a, 0);
    c.set(*b, 1);
    EXPECT_EQ(XELCompareColumn(*a, *b, false, c.column), c.expected) << "column " << c.column;
    EXPECT_EQ(XELCompareColumn(*b, *a, false, c.column), -c.expected) << "column " << c.column;
  }
  a->title = W(u"abc");
  b->title = W(u"ABC");
  EXPECT_NE(XELCompareColumn(*a, *b, true, 4), 0);
  // Dates keep case whatever the flag says.
  a->importDateText = "a";
  b->importDateText = "A";
  EXPECT_NE(XELCompareColumn(*a, *b, false, 11), 0);
}

TEST_F(Grid, SortModesAndTheHeaderColumnOrderTheRows) {
  struct Row {
    const char16_t* author;
    const char16_t* title;
    int percent;
    const char* lastRead;
  };
  const Row data[] = {
      {u"b", u"x 10", 50, "2011-01-02  00:00:00"},
      {u"a", u"x 9", 100, "2011-01-03  00:00:00"},
      {u"a", u"x 1", 5, "2011-01-01  00:00:00"},
  };
  for (const Row& r : data) {
    XELLibraryFile* b = Plain(library, main);
    b->authorDisplay = W(r.author);
    b->title = W(r.title);
    b->percent = r.percent;
    b->lastReadText = r.lastRead;
    XELPutInShown(library, b);
  }
  auto order = [&](XELSortRequest request) {
    library.rows.clear();
    XELSortRows(library, XELResolveSortKeys(request));
    std::u16string out;
    for (XELLibraryFile* b : library.rows) out += std::u16string(b->title.View()) + u",";
    return out;
  };
  XELSortRequest request;
  EXPECT_EQ(order(request), u"x 10,x 9,x 1,");  // no key: the list's own order
  request.sortColumn = 23;
  EXPECT_EQ(order(request), u"x 1,x 10,x 9,");
  request.sortReversed = true;  // the same header clicked again
  EXPECT_EQ(order(request), u"x 9,x 10,x 1,");
  request.sortColumn = 3;  // another header: ascending, the mode's keys break ties
  request.sortReversed = false;
  request.modeKeys = {{4, true}};
  EXPECT_EQ(order(request), u"x 9,x 1,x 10,");
  request.specialMode = 100;  // author, then title, plain compare
  EXPECT_EQ(order(request), u"x 1,x 9,x 10,");
  request.specialMode = 101;  // title first: "x 10" before "x 9" without natural digits
  EXPECT_EQ(order(request), u"x 1,x 10,x 9,");
  request.specialMode = 14;  // Last Read, newest first
  EXPECT_EQ(order(request), u"x 9,x 10,x 1,");
  request.specialMode = 103;
  request.customKeys = {{23, false}};
  EXPECT_EQ(order(request), u"x 1,x 10,x 9,");
  request.specialMode = 102;
  request.diffPairs = {{23, false, false}, {4, true, true}};  // only the active pair counts
  EXPECT_EQ(order(request), u"x 1,x 9,x 10,");
  request.diffPairs.clear();  // no pairs: all equal, the list's order stays
  EXPECT_EQ(order(request), u"x 10,x 9,x 1,");
}

// Enough rows that the sort does more than insert: rows whose keys are all
// equal (author and title differing only in case, or the same) keep the
// list's order, and the whole order is that of a stable sort by the keys.
// The larger list makes its keys and sorts in parts side by side: its rows
// come out in the same order.
TEST_F(Grid, RowsWithEqualKeysKeepTheListOrder) {
  const char16_t* const authors[] = {u"Ann Lee", u"ann lee", u"Bo Ray", u"BO RAY", u"Cy Mo"};
  const char16_t* const titles[] = {u"The Keeper", u"the keeper", u"Winter", u"Atlas", u"Vol 10", u"vol 9"};
  const char* const dates[] = {"2024-03-01  10:00:00", "2023-12-31  23:59:59", "2024-03-01  10:00:01"};
  for (int size : {600, 21000}) {
    SCOPED_TRACE(size);
    for (XELLibraryFile* b = library.firstBook; b != nullptr;) {
      XELLibraryFile* next = b->nextBook;
      XELTakeOutShown(library, b);
      b = next;
    }
    std::vector<XELLibraryFile*> list;
    for (int i = 0; i < size; ++i) {
      XELLibraryFile* b = Plain(library, main);
      b->authorDisplay = W(authors[(i * 7) % 5]);
      b->title = W(titles[(i * 3) % 6]);
      b->importDateText = dates[(i * 5) % 3];
      b->percent = (i * 11) % 4;
      XELPutInShown(library, b);
      list.push_back(b);
    }
    for (std::int32_t mode : {100, 101, 0}) {
      XELSortRequest request;
      request.specialMode = mode;
      request.modeKeys = {{11, false}, {23, true}, {4, false}};  // a date, a number, a natural text
      const std::vector<XELSortKey> keys = XELResolveSortKeys(request);
      std::vector<XELLibraryFile*> expected = list;
      std::stable_sort(expected.begin(), expected.end(),
                       [&](XELLibraryFile* a, XELLibraryFile* b) { return XELCompareBooks(keys, *a, *b) < 0; });
      library.rows.clear();
      XELSortRows(library, keys);
      EXPECT_EQ(library.rows, expected) << "mode " << mode;
      bool numbered = true;
      for (std::size_t i = 0; i < library.rows.size(); ++i)
        numbered = numbered && library.rows[i]->row == static_cast<std::int32_t>(i);
      EXPECT_TRUE(numbered) << "mode " << mode;
    }
  }
}

// A part that throws (an allocation that failed) reaches the caller after
// every part ended; the others did their work.
TEST(RowParts, AnExceptionOfAPartReachesTheCaller) {
  const std::size_t parts = 3;
  std::vector<int> done(parts, 0);
  EXPECT_THROW(XELForRowParts(9000, parts,
                              [&](std::size_t part, std::size_t, std::size_t) {
                                if (part == 1) throw std::bad_alloc();
                                done[part] = 1;
                              }),
               std::bad_alloc);
  EXPECT_EQ(done, (std::vector<int>{1, 0, 1}));
}

// Parts sorted side by side and merged give std::sort's order for every
// number of parts, odd ones too.
TEST(RowParts, SortInPartsGivesTheOrderOfOneSort) {
  for (std::size_t n : {0u, 1u, 5000u, 6500u, 9000u, 30001u}) {
    std::vector<std::uint32_t> items(n);
    std::uint32_t seed = 7;
    for (std::uint32_t& v : items) v = (seed = seed * 1103515245u + 12345u) >> 4;
    for (std::size_t i = 0; i < n; ++i) items[i] = (items[i] % 97) << 20 | static_cast<std::uint32_t>(i);
    std::vector<std::uint32_t> expected = items;
    std::sort(expected.begin(), expected.end());
    XELSortInParts(items, std::less<std::uint32_t>());
    EXPECT_EQ(items, expected) << n << " items in " << XELRowPartCount(n) << " parts";
  }
}

TEST_F(Grid, TheSortRequestReadsTheModeKeysFromTheOptions) {
  XELWriteListOption(*library.options.FindOrAdd(kOptionSortKeys + 1), {{4, false}, {23, true}});
  library.sortColumn = 3;
  library.sortReversed = true;
  XELSortRequest request = XELSortRequestOf(library, 1);
  ASSERT_EQ(request.modeKeys.size(), 2u);
  EXPECT_EQ(request.modeKeys[1].column, 23);
  EXPECT_TRUE(request.modeKeys[1].reverse);
  std::vector<XELSortKey> keys = XELResolveSortKeys(request);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].column, 3);
  EXPECT_TRUE(keys[0].reverse);
  EXPECT_TRUE(XELSortRequestOf(library, 0).modeKeys.empty());
}

// --- Column list ------------------------------------------------------------------

TEST_F(Grid, ColumnSetsFallBackToColumnOneAndDefaultWidths) {
  auto caption = [](std::int32_t id) { return W(XELColumnCaption(id) ? XELColumnCaption(id) : u"?"); };
  XELGridColumns empty = XELBuildColumnList(library.options, 0, false, 16, caption);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].id, 1);
  EXPECT_EQ(empty[0].width, 80);
  EXPECT_EQ(empty[0].caption.View(), u"FileName");

  XELWriteListOption(*library.options.FindOrAdd(kOptionColumnSet + 2), {{0, false}, {40, false}});
  EXPECT_EQ(XELBuildColumnList(library.options, 2, false, 16, caption)[0].id, 1);  // ids outside 1-31 only

  XELWriteListOption(*library.options.FindOrAdd(kOptionColumnSet + 1), {{3, false}, {23, false}, {29, false}});
  XELOpt* widths = library.options.FindOrAdd(kOptionColumnWidth + 1);
  widths->SetInt(3, 0);  // below 1: the default
  widths->SetInt(23, 77);
  XELGridColumns set = XELBuildColumnList(library.options, 1, true, 16, caption);
  ASSERT_EQ(set.size(), 4u);
  EXPECT_EQ(set[0].id, kGridColumnCheck);
  EXPECT_EQ(set[0].width, 20);
  EXPECT_EQ(set[1].width, 150);
  EXPECT_EQ(set[2].width, 77);
  EXPECT_EQ(set[3].width, 40);
  // Widths saved when leaving a mode come back with it.
  set[1].width = 123;
  XELSaveColumnWidths(library.options, 1, set);
  EXPECT_EQ(XELBuildColumnList(library.options, 1, false, 16, caption)[0].width, 123);
}

TEST_F(Grid, MoveColumnRefusesTheCheckColumnAndMovesOthers) {
  auto ids = [](const XELGridColumns& c) {
    std::vector<int> out;
    for (const auto& i : c) out.push_back(i.id);
    return out;
  };
  XELGridColumns c = {{kGridColumnCheck, 20, {}}, {3, 150, {}}, {4, 150, {}}, {23, 50, {}}};
  EXPECT_FALSE(XELMoveColumn(c, 2, 0));  // before the check column
  EXPECT_FALSE(XELMoveColumn(c, 0, 2));  // the check column itself
  EXPECT_FALSE(XELMoveColumn(c, 1, 1));
  EXPECT_FALSE(XELMoveColumn(c, 9, 1));
  EXPECT_EQ(ids(c), (std::vector<int>{-1, 3, 4, 23}));
  EXPECT_TRUE(XELMoveColumn(c, 1, 3));  // right: after the item at 3
  EXPECT_EQ(ids(c), (std::vector<int>{-1, 4, 23, 3}));
  EXPECT_TRUE(XELMoveColumn(c, 3, 1));  // left: before the item at 1
  EXPECT_EQ(ids(c), (std::vector<int>{-1, 3, 4, 23}));
}

// --- Cell texts ----------------------------------------------------------------------

TEST(GridText, EllipsisKeepsTheLongestPrefixThatFits) {
  EXPECT_EQ(XELFitCellText(u"Title", 50, Measure), u"Title");
  EXPECT_EQ(XELFitCellText(u"Long title", 70, Measure), u"Long...");
  EXPECT_EQ(XELFitCellText(u"Long title", 5, Measure), u"L...");  // always one character
  EXPECT_EQ(XELFitCellText(u"", 0, Measure), u"");
  EXPECT_EQ(XELFlattenLines(u"A\r\nB"), u"A;B");
}

TEST(GridText, ShortenAuthorMakesInitialsFromTheRightThenKeepsSurnames) {
  const std::u16string author = u"John Smith\r\nJane Doe";
  const std::string mask = "0000 11111  0000 111";
  EXPECT_EQ(XELShortenAuthor(author, mask, 1000, Measure), u"John Smith;Jane Doe");
  EXPECT_EQ(XELShortenAuthor(author, mask, 170, Measure), u"John Smith;J. Doe");
  EXPECT_EQ(XELShortenAuthor(author, mask, 150, Measure), u"J. Smith;J. Doe");
  EXPECT_EQ(XELShortenAuthor(author, mask, 50, Measure), u"Smith;Doe");
  // A one-letter given name stays as it is.
  EXPECT_EQ(XELShortenAuthor(u"J Smith", "0 11111", 60, Measure), u"Smith");
  // Without surname marks only the line separators remain.
  EXPECT_EQ(XELShortenAuthor(author, "0000 00000  0000 000", 10, Measure), u";");
}

TEST_F(Grid, CellTextsAndRowColours) {
  XELLibraryFile* b = Plain(library, main);
  b->bookSizeText = "1234567";
  b->percent = 50;
  b->category = W(u"A\r\nB");
  b->hasOriginal = 1;
  auto loc = [](const char* key) { return std::u16string(key, key + std::char_traits<char>::length(key)); };
  EXPECT_EQ(XELCellText(*b, 20, loc), u"1 234 567");
  EXPECT_TRUE(XELCellRightAligned(20));
  EXPECT_EQ(XELCellText(*b, 23, loc), u"50%");
  EXPECT_EQ(XELCellText(*b, 5, loc), u"A;B");
  EXPECT_EQ(XELCellText(*b, 28, loc), u"FileOriginal");
  EXPECT_EQ(XELCellText(*b, 2, loc), u"g" + std::u16string(b->path.View()).substr(8));
  b->missing = true;
  EXPECT_EQ(XELCellText(*b, 25, loc), u"FileCorrupted");
  EXPECT_EQ(XELRowColour(1, 1), 0xFFFFC3u);
  EXPECT_EQ(XELRowColour(1, 2), 0xF4F4B6u);
  EXPECT_EQ(XELRowColour(0, 2), 0xF0F0F0u);
}

TEST_F(Grid, AutosizeTakesTheWidestTextUpToTheGridWidth) {
  XELLibraryFile* a = Plain(library, main);
  XELLibraryFile* b = Plain(library, main);
  a->title = W(u"Short");
  b->title = W(u"A much longer title than the grid is wide");
  a->authorDisplay = W(u"Ann\r\nBob");
  XELGridColumns columns = {
      {kGridColumnCheck, 20, {}}, {4, 10, W(u"Title")}, {3, 10, W(u"Author")}, {23, 300, W(u"%")}};
  auto loc = [](const char*) { return std::u16string(); };
  XELAutosizeColumns(columns, {a, b}, 200, Measure, loc);
  EXPECT_EQ(columns[0].width, 8);    // no caption, no text
  EXPECT_EQ(columns[1].width, 176);  // capped at the grid width - 24
  EXPECT_EQ(columns[2].width, 78);   // "Ann;Bob", unshortened, beats the caption
  EXPECT_EQ(columns[3].width, 28);   // "0%": a wide column narrows too
}

// --- Selection ------------------------------------------------------------------------

TEST_F(Grid, ShiftRangeGrowsAwayFromTheAnchorAndShrinksBack) {
  MakeRows(12);
  XELGridSelection sel(library);
  ASSERT_TRUE(sel.Press(5, XELGridSelection::kPlain));
  // The grid reports rows current..current+1 for Shift+Down, and is then put
  // back on the single new current row.
  for (int i = 0; i < 3; ++i) {
    int c = library.current->row;
    EXPECT_EQ(sel.GridMoved(c, c + 1), c + 1);
  }
  EXPECT_EQ(Selected(), (std::vector<int>{5, 6, 7, 8}));
  EXPECT_EQ(library.current->row, 8);
  EXPECT_EQ(sel.GridMoved(7, 8), 7);  // Shift+Up
  EXPECT_EQ(Selected(), (std::vector<int>{5, 6, 7}));
  EXPECT_EQ(library.current->row, 7);
  EXPECT_EQ(sel.SelectedCount(), 3);
  EXPECT_EQ(sel.SelectedSize(), 300);
  // A plain step clears the range.
  EXPECT_EQ(sel.GridMoved(8, 8), 8);
  EXPECT_EQ(Selected(), (std::vector<int>{8}));
  EXPECT_EQ(sel.GridMoved(8, 8), -1);  // already there
}

TEST_F(Grid, PlainCtrlAndShiftClicks) {
  MakeRows(10);
  XELGridSelection sel(library);
  EXPECT_FALSE(sel.Press(4, XELGridSelection::kShift));  // no current book
  EXPECT_TRUE(Selected().empty());
  sel.Press(2, XELGridSelection::kPlain);
  sel.Press(5, XELGridSelection::kShift);
  EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4, 5}));
  sel.Press(3, XELGridSelection::kCtrl);  // a selected row: deselected, yet current
  EXPECT_EQ(Selected(), (std::vector<int>{2, 4, 5}));
  EXPECT_EQ(library.current->row, 3);
  sel.Press(8, XELGridSelection::kPlain);
  EXPECT_EQ(Selected(), (std::vector<int>{8}));
  EXPECT_EQ(sel.SelectedCount(), 1);
  sel.SelectAll();
  EXPECT_EQ(sel.SelectedCount(), 10);
  EXPECT_FALSE(sel.Press(10, XELGridSelection::kPlain));  // no book there
}

TEST(GridScroll, WheelStaysBetweenTheFirstRowAndTheLastFullPage) {
  // 100 books: grid rows 0 (header) to 100; 20 visible rows.
  EXPECT_EQ(XELWheelTopRow(1, false, 101, 20), 1);
  EXPECT_EQ(XELWheelTopRow(2, false, 101, 20), 1);
  EXPECT_EQ(XELWheelTopRow(80, true, 101, 20), 81);
  EXPECT_EQ(XELWheelTopRow(81, true, 101, 20), 81);
  EXPECT_EQ(XELWheelTopRow(1, true, 5, 20), 1);  // a list shorter than the page
  EXPECT_EQ(XELTopRowFor(50, 1, 20), 41);        // centred when out of view
  EXPECT_EQ(XELTopRowFor(5, 1, 20), 1);
  EXPECT_EQ(XELTopRowFor(0, 10, 20), 1);
}

// --- Preview timer ----------------------------------------------------------------------

TEST_F(Grid, PreviewReadsTheFileAfterTheDelay) {
  XELLibraryFile* b = Plain(library, main);
  struct Case {
    std::int32_t delay;
    int loadTick;  // 0 never
  };
  for (Case c : {Case{0, 2}, Case{2, 21}, Case{1, 11}, Case{9, 21}, Case{5, 0}}) {
    XELPreviewState state;
    int loaded = 0;
    for (int tick = 1; tick <= 200 && loaded == 0; ++tick)
      if (XELPreviewTick(state, b, 1, c.delay) == XELPreviewAction::kLoad) loaded = tick;
    EXPECT_EQ(loaded, c.loadTick) << "delay " << c.delay;
  }
  // A second selected book clears the preview; the delay starts again.
  XELPreviewState state;
  XELPreviewTick(state, b, 1, 0);
  EXPECT_EQ(XELPreviewTick(state, b, 2, 0), XELPreviewAction::kCleared);
  EXPECT_EQ(state.book, nullptr);
  EXPECT_EQ(XELPreviewTick(state, b, 1, 0), XELPreviewAction::kNewBook);
  // Books of an index database, and missing ones, are never read.
  auto* index = new XELLibraryCollection(library, XELLibraryCollection::kOutsideIndex, W(u"IDX"));
  XELLibraryFile* stored = Plain(library, index);
  XELPreviewState s2;
  for (int i = 0; i < 5; ++i) EXPECT_NE(XELPreviewTick(s2, stored, 1, 0), XELPreviewAction::kLoad);
  b->missing = true;
  XELPreviewState s3;
  EXPECT_EQ(XELPreviewTick(s3, b, 1, 0), XELPreviewAction::kNone);
}

// --- Edit panel ----------------------------------------------------------------------------

TEST_F(Grid, EditPanelStoresInOrderAndRenamesOnceForNameFields) {
  XELLibraryFile* b = libuitest::Book(library, main, u"Old Author", {}, u"S\\3");
  int renames = 0;
  auto rename = [&](XELLibraryFile& book) {
    ++renames;
    // Renaming sees every name field already stored.
    EXPECT_EQ(book.title.View(), u"New");
    EXPECT_EQ(book.series.View(), u"S\\5");
  };
  XELEditFields f;
  f.text[XELEditFields::kTitle] = W(u"New");
  f.modified[XELEditFields::kTitle] = true;
  f.text[XELEditFields::kNumber] = W(u"5");
  f.modified[XELEditFields::kNumber] = true;
  f.text[XELEditFields::kComments] = W(u"  as typed ");
  f.modified[XELEditFields::kComments] = true;
  EXPECT_TRUE(XELStoreEditFields(*b, f, u'\\', rename));
  EXPECT_EQ(renames, 1);
  EXPECT_EQ(b->comments.View(), u"  as typed ");

  // Clearing the series name while the number is 5 stores 5 alone.
  XELEditFields g;
  g.modified[XELEditFields::kSeries] = true;
  EXPECT_TRUE(XELStoreEditFields(*b, g, u'\\', {}));
  EXPECT_EQ(b->series.View(), u"5");

  // Categories and comments alone rename nothing.
  XELEditFields h;
  h.text[XELEditFields::kCategory] = W(u"Prose");
  h.modified[XELEditFields::kCategory] = true;
  renames = 0;
  EXPECT_FALSE(XELStoreEditFields(*b, h, u'\\', rename));
  EXPECT_EQ(renames, 0);
  EXPECT_EQ(b->category.View(), u"Prose");
}

// --- Adding books ------------------------------------------------------------------------------

struct TempFolder {
  fs::path root = fs::temp_directory_path() / ("xel_grid_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempFolder() {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~TempFolder() { fs::remove_all(root); }
  void Touch(const fs::path& rel, const std::string& content = "x") const {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << content;
  }
  XELWideString Path(const fs::path& rel = {}) const { return W((root / rel).u16string()); }
};

TEST(GridAdd, FolderImportFiltersExtensionsInEverySubFolder) {
  TempFolder t;
  t.Touch("a.txt");
  t.Touch("b.HTM");
  t.Touch("c.doc");
  t.Touch("sub/deeper/d.TXT");
  t.Touch("sub/e.zip");
  auto names = [&](const std::vector<std::u16string>& ext) {
    std::vector<std::u16string> out;
    for (const XELWideString& p : XELFolderFilesByExtension(t.Path(), ext))
      out.push_back(fs::path(std::u16string(p.View())).filename().u16string());
    return out;
  };
  EXPECT_EQ(names({u"txt", u".htm"}), (std::vector<std::u16string>{u"a.txt", u"b.HTM", u"d.TXT"}));
  EXPECT_EQ(names({}).size(), 5u);
  EXPECT_TRUE(XELFolderFilesByExtension(t.Path("missing"), {}).empty());
}

TEST(GridAdd, ClipboardPrefersRtfThenHtmlThenText) {
  auto pick = [](std::vector<std::u16string> present) {
    return XELPickClipboardFormat(
        [&](const char16_t* name) { return std::find(present.begin(), present.end(), name) != present.end(); });
  };
  int both = pick({u"HTML Format", u"Rich Text Format"});
  ASSERT_GE(both, 0);
  EXPECT_EQ(XELClipboardFormatAt(both).kind, 3);
  int html = pick({u"HTML Format"});  // an empty RTF item counts as absent
  EXPECT_EQ(XELClipboardFormatAt(html).kind, 2);
  EXPECT_TRUE(XELClipboardFormatAt(html).utf8Text);
  EXPECT_EQ(pick({u"text/plain"}), -1);  // plain text: the caller's fallback
  EXPECT_EQ(XELClipboardJobName(2011, 3, 5, 14, 7), u"ClipBoard - 2011.03.05 14-07");
}

TEST(GridAdd, CopiesTakeTheNextFreeNumber) {
  TempFolder t;
  t.Touch("src/Novel.qlb", "book");
  t.Touch("lib/Novel.qlb");
  t.Touch("lib/Novel - 01.qlb");
  const XELWideString source = t.Path("src/Novel.qlb");
  EXPECT_EQ(fs::path(std::u16string(XELNumberedCopyPath(t.Path("lib"), source).View())).filename(), "Novel - 02.qlb");
  for (int n = 2; n <= 9; ++n) t.Touch("lib/Novel - 0" + std::to_string(n) + ".qlb");
  XELWideString copy = XELCopyBookFile(t.Path("lib"), source);
  EXPECT_EQ(fs::path(std::u16string(copy.View())).filename(), "Novel - 10.qlb");
  EXPECT_EQ(fs::file_size(std::u16string(copy.View())), 4u);
  EXPECT_TRUE(XELNumberedCopyPath(t.Path("lib"), W(u"/x/..")).IsEmpty());
}

TEST(GridAdd, AFailedCopyLeavesNoFileBehind) {
  TempFolder t;
  EXPECT_TRUE(XELCopyBookFile(t.Path(), t.Path("absent.qlb")).IsEmpty());
  EXPECT_TRUE(fs::is_empty(t.root));
  // A folder that cannot be written to.
  EXPECT_TRUE(XELCopyBookFile(t.Path("no/such/folder"), t.Path("absent.qlb")).IsEmpty());
}

}  // namespace
