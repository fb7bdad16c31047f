// Duplicate books: alike texts, the three duplicate modes, the groups the
// scan links, and the window's "Duplicates" nodes and "Select New / Old
// Duplicates" commands.
#include <gtest/gtest.h>

#include <QAction>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../windows/windows_test_app.h"
#include "XELChars.h"
#include "XEL_LibraryDuplicates.h"
#include "XEL_LibraryGrid.h"
#include "XEL_LibraryView.h"
#include "library_ui/windows/TQV_Library.h"
#include "library_ui_test_util.h"

using libuitest::Book;

namespace {

// In these rows the grade is the length of the common start with case ignored: "Dune" and "Dusk"
// share "Du" and give 2. Texts are alike when what follows that start holds no digit and no cased
// letter, so "Dune -" matches "Dune" while "Dune 2" and "Dunes" do not. Two empty texts are not
// alike.
TEST(TextsAlike, Table) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool alike;
    std::int32_t grade;
  } cases[] = {
      {u"Dune", u"Dune", true, 4},        {u"Dune", u"DUNE", true, 4},
      {u"Dune", u"Dune:", true, 4},       {u"Dune: ", u"dune", true, 4},
      {u"Dune", u"Dune -", true, 4},      {u"Dune", u"Dune 2", false, 4},
      {u"Dune", u"Dune a", false, 4},     {u"Dune", u"Dune \u0416", false, 4},  // a cased letter of another script
      {u"Dune", u"Dune \u05D0", true, 4},                                       // an uncased letter
      {u"Dune", u"Dunes", false, 4},      {u"Dune", u"Dusk", false, 2},
      {u"Dune", u"", false, 0},           {u"", u"", false, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no row expects, so a call that left the grade unset would fail, even for
    // the empty texts that expect 0.
    std::int32_t grade = -1;
    EXPECT_EQ(XELTextsAlike(c.a, c.b, grade), c.alike) << std::string(c.a, c.a + 4);
    EXPECT_EQ(grade, c.grade);
    EXPECT_EQ(XELTextsAlike(c.b, c.a, grade), c.alike) << "either order";
  }
}

// Runs the scans on a plain list of rows without a window. The order in which a test adds its
// books is the order the scan sees, and that order decides which books can be linked.
class DuplicateRows : public ::testing::Test {
 protected:
  void SetUp() override {
    main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  }
  XELLibraryFile* Add(std::u16string author, std::u16string title, std::u16string series = {},
                      std::string imported = {}) {
    XELLibraryFile* book = Book(library, main, std::move(author), {}, std::move(series));
    book->SetTitle(XELWideString(title));
    book->importDateText = std::move(imported);
    book->listed = true;
    rows.push_back(book);
    return book;
  }
  // One number for each row: the index of the row that heads its group, or -1 when it is not
  // linked. The group number counts only while workMark is set.
  std::vector<std::int32_t> Groups() const {
    std::vector<std::int32_t> out;
    for (XELLibraryFile* b : rows) out.push_back(b->workMark ? b->duplicateGroup : -1);
    return out;
  }
  // Clears no marks itself, so a test that scans rows already linked resets workMark first;
  // otherwise Groups would still show links of the earlier scan.
  std::vector<std::int32_t> Find(std::int32_t mode, std::vector<std::int32_t> columns = {}) {
    XELDuplicateScan scan{rows, mode, std::move(columns)};
    XELFindDuplicates(scan);
    return Groups();
  }
  XELLibrary library;
  XELLibraryCollection* main = nullptr;
  std::vector<XELLibraryFile*> rows;
};

using G = std::vector<std::int32_t>;

// Rows 0 and 1 differ only in case and a closing colon, and both carry group 1. The digit in "Dune
// 2" keeps row 2 out, the other series row 3.
TEST_F(DuplicateRows, ModeZeroWantsOneSeriesAlikeAuthorsAndAlikeTitles) {
  Add(u"Frank Herbert", u"Dune", u"Dune");
  Add(u"FRANK HERBERT", u"Dune:", u"dune");
  Add(u"Frank Herbert", u"Dune 2", u"Dune");
  Add(u"Frank Herbert", u"Dune", u"Other");
  EXPECT_EQ(Find(kDuplicateSeriesAuthorTitle), (G{1, 1, -1, -1}));
}

// Rows 0 and 2 agree in all three texts, yet stay apart because the row between them has another
// series. Matches are found only when the sort has brought them together.
TEST_F(DuplicateRows, ADifferingSeriesStopsTheScanAtOnce) {
  Add(u"Ann", u"Tale", u"S");
  Add(u"Ann", u"Tale", u"T");
  Add(u"Ann", u"Tale", u"S");
  EXPECT_EQ(Find(kDuplicateSeriesAuthorTitle), (G{-1, -1, -1}));
  // By title alone the three are one group.
  for (XELLibraryFile* b : rows) b->workMark = false;
  G groups = Find(kDuplicateTitle);
  EXPECT_EQ(groups[0], groups[1]);
  EXPECT_EQ(groups[1], groups[2]);
  // Three rows without a link would be equal as well, at -1, so this check is needed beside the
  // two above.
  EXPECT_NE(groups[0], -1);
}

// Two empty titles are not alike, so neither mode links them, although the author is the same.
TEST_F(DuplicateRows, EmptyTitlesAndMissingAuthors) {
  Add(u"Ann", u"");
  Add(u"Ann", u"");
  EXPECT_EQ(Find(kDuplicateSeriesAuthorTitle), (G{-1, -1}));
  EXPECT_EQ(Find(kDuplicateTitle), (G{-1, -1}));
  // A row without author starts no scan, but its neighbour links it.
  rows.clear();
  Add(u"", u"Tale");
  Add(u"", u"Tale");
  EXPECT_EQ(Find(kDuplicateTitle), (G{-1, -1}));
  Add(u"Ann", u"Tale");
  // The row with an author, at index 2, brings in both rows before it, and all three carry group
  // 1.
  EXPECT_EQ(Find(kDuplicateTitle), (G{1, 1, 1}));
}

// With no column to compare nothing can differ, so "One" and "Two" land in one group. Each column
// added can only split further: the title leaves out Cid, and the author then parts Ann from Bob.
TEST_F(DuplicateRows, CustomModeComparesTheListedColumnsAndAnEmptyListLinksAll) {
  Add(u"Ann", u"One");
  Add(u"Bob", u"One");
  Add(u"Cid", u"Two");
  EXPECT_EQ(Find(kDuplicateCustom), (G{1, 1, 1}));
  for (XELLibraryFile* b : rows) b->workMark = false;
  EXPECT_EQ(Find(kDuplicateCustom, {4}), (G{1, 1, -1}));  // column 4: the title
  for (XELLibraryFile* b : rows) b->workMark = false;
  EXPECT_EQ(Find(kDuplicateCustom, {4, 3}), (G{-1, -1, -1}));  // and the author
}

// Within a group one book is kept and the others are selected; a book outside any group is never
// selected. The dates are written year first with fixed widths, so their order as text is their
// order in time, and one second before midnight on day1 still comes before day2.
TEST_F(DuplicateRows, SelectNewAndOldKeepTheEarliestAndTheLatestImport) {
  XELLibraryFile* day2 = Add(u"Ann", u"Tale", {}, "2024-03-02  10:00:00");
  XELLibraryFile* day1 = Add(u"Ann", u"Tale", {}, "2024-03-01  23:59:59");
  XELLibraryFile* day3 = Add(u"Ann", u"Tale", {}, "2024-03-03  00:00:00");
  XELLibraryFile* alone = Add(u"Bob", u"Other", {}, "2024-01-01  00:00:00");
  Find(kDuplicateSeriesAuthorTitle);
  XELLibraryFile* current = nullptr;
  EXPECT_EQ(XELSelectDuplicates(rows, XELDuplicateKeep::kEarliestImport, &current), 2);
  EXPECT_TRUE(day2->selected && day3->selected);
  EXPECT_FALSE(day1->selected || alone->selected);
  // The book handed back is one of the selected rows, here the last of them in the list, and not
  // the kept one.
  EXPECT_EQ(current, day3);
  // Runs on the selection the first call left: day3 was selected and has to lose the flag, day1
  // was kept and has to gain it.
  EXPECT_EQ(XELSelectDuplicates(rows, XELDuplicateKeep::kLatestImport, &current), 2);
  EXPECT_TRUE(day1->selected && day2->selected);
  EXPECT_FALSE(day3->selected || alone->selected);
}

TEST_F(DuplicateRows, EqualImportDatesKeepTheNearestBeforeTheHeadOnlyWhenStrictlyBetter) {
  XELLibraryFile* a = Add(u"Ann", u"Tale", {}, "2024-03-01  10:00:00");
  XELLibraryFile* b = Add(u"Ann", u"Tale", {}, "2024-03-01  10:00:00");
  Find(kDuplicateSeriesAuthorTitle);
  // Both rows carry the same group number, so either one gives the index of the head.
  const std::int32_t head = a->duplicateGroup;
  XELLibraryFile* current = nullptr;
  XELSelectDuplicates(rows, XELDuplicateKeep::kEarliestImport, &current);
  // The head keeps its place: the other row is selected.
  EXPECT_EQ(rows[static_cast<std::size_t>(head)]->selected, false);
  // Exactly one of the two is selected, so a tie neither selects both copies nor leaves both
  // alone.
  EXPECT_NE(a->selected, b->selected);
}

// The fast scan makes the links the pairwise scan makes, in sorted and in
// shuffled orders, on texts made to hit its corners: case variants, trailing
// separators, digits, short and empty texts, rows without an author. The
// third order is the window's path: the library sorts the rows and the scan
// compares the keys that sort kept. The larger list is read in parts side
// by side.
class FastScanRows : public DuplicateRows, public ::testing::WithParamInterface<int> {};

// Runs both scans over the same generated books, for two modes and three row orders: sorted here,
// as generated, and sorted by the library. The pairwise scan gives the expected groups, and the
// fast one must give the same number for each row.
TEST_P(FastScanRows, TheFastScanLinksAsThePairwiseScanDoes) {
  const std::u16string authors[] = {u"Ann Lee", u"ANN LEE", u"Ann Lee -", u"Ann Leer", u"Ann",
                                    u"Li",      u"LI:",     u"",          u"An"};
  const std::u16string stems[] = {u"The Cat", u"The Car", u"The", u"Th", u"ab", u"AB", u"", u"Dune", u"DUNE"};
  const std::u16string tails[] = {u"", u":", u" -", u" 2", u" a", u"-:", u" \u05D0"};
  // Seven of the ten entries are empty, so many books share a series and the mode that compares
  // series still finds groups.
  const std::u16string series[] = {u"", u"", u"", u"", u"", u"", u"", u"Saga", u"SAGA", u"Other"};
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    // A linear congruential generator with a fixed seed. The unsigned product wraps by definition,
    // and the low eight bits are dropped because they repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  // The bounds 9, 9, 7 and 10 are the lengths of the four tables and must change with them.
  for (int i = 0; i < GetParam(); ++i) Add(authors[next(9)], stems[next(9)] + tails[next(7)], series[next(10)]);
  const std::vector<XELLibraryFile*> original = rows;
  for (XELLibraryFile* b : original) {
    // Add has set the flag already; it is cleared before the library is asked to list the book.
    // The third order needs the books in the library's own list and not only in rows.
    b->listed = false;
    XELPutInShown(library, b);
  }
  for (std::int32_t mode : {kDuplicateSeriesAuthorTitle, kDuplicateTitle}) {
    for (int order = 0; order < 3; ++order) {
      // Each pass starts from the generated order, since the sorts below change or replace rows.
      rows = original;
      XELSortedKeys kept;
      if (order == 2) {
        XELSortRequest request;
        // The sort has to fit the scan's mode, because the scan later compares the keys this sort
        // kept.
        request.specialMode = mode == kDuplicateTitle ? 101 : 100;
        // Emptied so that the rows read back below are the ones the sort put there; the row count
        // then shows that no book was lost.
        library.rows.clear();
        XELSortRows(library, XELResolveSortKeys(request), &kept);
        ASSERT_EQ(kept.RowCount(), original.size());
        rows = library.rows;
      }
      if (order == 0) {
        std::stable_sort(rows.begin(), rows.end(), [mode](XELLibraryFile* a, XELLibraryFile* b) {
          auto key = [mode](XELLibraryFile* x) {
            std::u16string author(x->authorDisplay.View()), title(x->title.View());
            for (char16_t& u : author) u = XELToUpper(u);
            for (char16_t& u : title) u = XELToUpper(u);
            // The separator is lower than any character in the tables, so a shorter first field
            // sorts ahead of a longer one that starts with it: "THE" before "THE CAR", whatever
            // follows. Upper case brings the case variants together.
            return mode == kDuplicateTitle ? title + u'\1' + author : author + u'\1' + title;
          };
          return key(a) < key(b);
        });
      }
      library.ClearProcessedMarks();
      XELDuplicateScan literal{rows, mode, {}};
      XELFindDuplicatesLiteral(literal);
      // Copied out before the marks are cleared again, as both scans write their result into the
      // same books.
      const std::vector<std::int32_t> expected = Groups();
      library.ClearProcessedMarks();
      // The kept keys belong to the row order the library's sort made, so the other two orders
      // pass null.
      XELDuplicateScan scan{rows, mode, {}, order == 2 ? &kept : nullptr};
      XELFindDuplicates(scan);
      const std::vector<std::int32_t> fast = Groups();
      std::int32_t linked = 0;
      for (std::int32_t g : expected) linked += g >= 0;
      // Two scans that link nothing would agree too, so a minimum is asked for. It is lower for
      // the unsorted order, where alike books seldom stand together.
      EXPECT_GT(linked, order == 1 ? 20 : 200) << "the fixture links books, mode " << mode << " order " << order;
      EXPECT_EQ(fast, expected) << "mode " << mode << " order " << order;
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Sizes, FastScanRows, ::testing::Values(2000, 9000));

// The window: the nodes list the groups, the commands select within them.
class DuplicatesWindow : public ::testing::Test {
 protected:
  // Ann has three alike titles, one with a colon, added out of date order. Bob shares only the
  // title and Cid shares nothing, so the two duplicate nodes must list different numbers of books.
  void SetUp() override {
    WindowsTestApp();
    window = std::make_unique<TQV_Library>();
    main = new XELLibraryCollection(window->Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
    auto add = [&](const char16_t* author, const char16_t* title, const char* imported) {
      XELLibraryFile* b = Book(window->Library, main, author);
      b->SetTitle(XELWideString(title));
      b->importDateText = imported;
      return b;
    };
    oldest = add(u"Ann", u"Tale", "2024-03-01  10:00:00");
    newest = add(u"Ann", u"Tale", "2024-03-03  10:00:00");
    middle = add(u"Ann", u"Tale:", "2024-03-02  10:00:00");
    other = add(u"Bob", u"Tale", "2024-03-04  10:00:00");
    single = add(u"Cid", u"Alone", "2024-03-04  10:00:00");
    window->BuildGridColumns();
    Select(kNodeAllBooks);
  }
  void Select(std::int32_t kind) {
    vcl::TTreeView* tree = window->TntTreeViewOther;
    // Deselecting first makes the next line a change of selection even when that node was selected
    // already.
    tree->SetSelected(nullptr);
    tree->SetSelected(window->FixedNode(kind));
  }
  std::vector<XELLibraryFile*> Listed() const {
    std::vector<XELLibraryFile*> out;
    for (XELLibraryFile* b : window->Library.rows) out.push_back(b);
    return out;
  }
  std::unique_ptr<TQV_Library> window;
  XELLibraryCollection* main = nullptr;
  XELLibraryFile *oldest = nullptr, *newest = nullptr, *middle = nullptr, *other = nullptr, *single = nullptr;
};

// By series, author and title only Ann's three books are a group; by title alone Bob's "Tale"
// joins them, which gives four.
TEST_F(DuplicatesWindow, TheDuplicateNodesListTheGroups) {
  Select(kNodeDuplicates);
  std::vector<XELLibraryFile*> listed = Listed();
  EXPECT_EQ(listed.size(), 3u);
  for (XELLibraryFile* b : {oldest, newest, middle}) EXPECT_TRUE(b->listed);
  EXPECT_FALSE(other->listed || single->listed);
  Select(kNodeDuplicatedTitles);
  EXPECT_EQ(Listed().size(), 4u);
  EXPECT_TRUE(other->listed);
  EXPECT_FALSE(single->listed);
}

TEST_F(DuplicatesWindow, TheMenuCommandsSelectAllButTheKeptBook) {
  QAction* selectNew = window->MenuItems[kCmdSelectNewDup];
  QAction* selectOld = window->MenuItems[kCmdSelectOldDup];
  ASSERT_TRUE(selectNew != nullptr && selectOld != nullptr);
  ASSERT_TRUE(selectNew->isEnabled() && selectOld->isEnabled());
  EXPECT_EQ(selectNew->objectName(), "SelectNewDup");
  // Finding groups depends on the order of the rows, yet the command must leave the window's own
  // sort mode as it was.
  const std::int32_t sortBefore = window->Library.sortMode;
  selectNew->trigger();
  EXPECT_TRUE(newest->selected && middle->selected);
  // Bob's "Tale" stays unselected, so the command goes by the author as well and not by the title
  // alone.
  EXPECT_FALSE(oldest->selected || other->selected || single->selected);
  EXPECT_EQ(window->Library.sortMode, sortBefore);
  EXPECT_EQ(window->Library.rows.size(), 5u) << "the list itself is unchanged";
  // The selection's own count has to agree with the flags set on the books.
  EXPECT_EQ(window->Selection.SelectedCount(), 2);
  // Replaces the earlier selection and does not add to it: the newest book was selected before and
  // is now the one kept.
  selectOld->trigger();
  EXPECT_TRUE(oldest->selected && middle->selected);
  EXPECT_FALSE(newest->selected || other->selected || single->selected);
}

}  // namespace
