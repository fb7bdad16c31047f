// The comparison of the main collection with an outside collection: the
// dialog's header and summary boxes, its saved checks, the commands that
// run it from the menu, and the marking of the pairs; and the custom
// duplicate commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "../windows/windows_test_app.h"
#include "XEL_Library.h"
#include "XEL_LibraryGrid.h"
#include "library_ui/windows/TQV_Columns.h"
#include "library_ui/windows/TQV_LibFindDiff.h"
#include "library_ui/windows/TQV_Library.h"
#include "library_ui_test_util.h"

namespace {

using libuitest::Book;

// The three tri-state values become one character each, x for checked, ~ for grayed and a dot for
// unchecked, so that a failed comparison prints a readable picture of the dialog.
char StateChar(const QCheckBox* box) {
  switch (box->checkState()) {
    case Qt::Checked:
      return 'x';
    case Qt::PartiallyChecked:
      return '~';
    default:
      return '.';
  }
}

// The headers A, B, C and the summary, as "ABC=S".
std::string Headers(const TQV_LibFindDiff& d) {
  // The braces pick the string constructor that takes a list of characters. A fresh dialog gives
  // "~~.=~": A and B partly checked, C unchecked, the summary grayed.
  return std::string{StateChar(d.CBA), StateChar(d.CBB), StateChar(d.CBC), '=', StateChar(d.CheckBoxAll)};
}

TEST(FindDiffDialog, StartStatesAndTheFieldsTags) {
  WindowsTestApp();
  TQV_LibFindDiff d;
  EXPECT_EQ(Headers(d), "~~.=~");
  // Expected column tag of each pair, in the order of the dialog's rows. The first eight rows have
  // a case box, the last eight have none. Indexes 1 and 2, columns 3 and 4, are the ones that
  // start active and case sensitive.
  const std::int32_t columns[16] = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 22, 23, 25};
  std::vector<XELDiffPair> pairs = d.DiffPairs();
  // A fatal check, because the loop below indexes the vector up to 15.
  ASSERT_EQ(pairs.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(pairs[i].column, columns[i]) << i;
    EXPECT_EQ(pairs[i].active, i == 1 || i == 2) << i;
    EXPECT_EQ(pairs[i].caseSensitive, i == 1 || i == 2) << i;
    EXPECT_EQ(d.CheckPairs[i].caseBox == nullptr, i >= 8) << "dates and numbers have no case box";
  }
  EXPECT_FALSE(d.CheckBoxMarked->isChecked());
}

TEST(FindDiffDialog, HeadersFollowTheirColumnsAndTheSummaryFollowsTheHeaders) {
  WindowsTestApp();
  TQV_LibFindDiff d;
  XELLibrary library;
  new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  new XELLibraryCollection(library, XELLibraryCollection::kOutsideFolder, XELWideString(u"Shelf"));
  // The library must be set before FormShow, which fills the combo box from it. Of the two
  // collections just the outside one is offered, hence a count of 1 and not 2.
  d.Library = &library;
  d.FormShow();
  ASSERT_EQ(d.TntComboBoxName->count(), 1);
  EXPECT_EQ(d.TntComboBoxName->currentIndex(), 0);
  EXPECT_TRUE(d.BitBtnOK->isEnabled());
  // Checking the dates one by one: unchecked, grayed ..., checked at the eighth.
  for (int i = 0; i < 8; ++i) {
    d.Items[2][i]->setChecked(true);
    EXPECT_EQ(StateChar(d.CBC), i < 7 ? '~' : 'x') << i;
  }
  // The steps build on each other: each row starts from the boxes the row before has left. The
  // first one starts from "~~x=~", the state after the date loop.
  struct Step {
    const char* what;
    QCheckBox* box;
    // Read for the last row alone. The other rows click a header, and the outcome depends on the
    // state that header is in.
    bool check;
    const char* headers;
    bool okEnabled;
  } steps[] = {
      {"every active text box", d.CBB, true, "~xx=~", true},
      {"every case box", d.CBA, true, "xxx=x", true},
      // Unchecking a checked header clears its column.
      {"no case box", d.CBA, false, ".xx=~", true},
      {"no active text box", d.CBB, false, "..x=~", true},
      {"no date box", d.CBC, false, "...=.", false},
      // A case box alone keeps the summary grayed: OK stays though nothing is compared.
      {"one case box", d.Items[0][3], true, "~..=~", true},
  };
  for (const Step& s : steps) {
    // QCheckBox emits clicked() for click() but not for setChecked(), so a header has to be
    // clicked to act as it does for a user. A single box in a column needs just its change of
    // state.
    if (s.box == d.CBA || s.box == d.CBB || s.box == d.CBC)
      s.box->click();  // a user's click on the header
    else
      s.box->setChecked(s.check);
    EXPECT_EQ(Headers(d), s.headers) << s.what;
    EXPECT_EQ(d.BitBtnOK->isEnabled(), s.okEnabled) << s.what;
  }
  // A click on a grayed header checks its whole column.
  d.CBA->click();
  EXPECT_EQ(Headers(d), "x..=~");
  for (QCheckBox* box : d.Items[0]) EXPECT_TRUE(box->isChecked());
}

TEST(FindDiffDialog, WithoutAnOutsideCollectionOkStaysDisabled) {
  WindowsTestApp();
  TQV_LibFindDiff d;
  XELLibrary library;
  new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  d.Library = &library;
  d.FormShow();
  EXPECT_EQ(d.TntComboBoxName->count(), 0);
  EXPECT_EQ(d.TntComboBoxName->currentIndex(), -1);
  // The start checks leave the summary grayed, which is enough for OK when a collection is chosen.
  // Here the missing collection alone keeps the button disabled.
  EXPECT_FALSE(d.BitBtnOK->isEnabled());
}

// A library of a main collection and two outside folders.
class Comparison : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowsTestApp();
    window = std::make_unique<TQV_Library>();
    XELLibrary& library = window->Library;
    main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
    shelf = new XELLibraryCollection(library, XELLibraryCollection::kOutsideFolder, XELWideString(u"Shelf"));
    attic = new XELLibraryCollection(library, XELLibraryCollection::kOutsideFolder, XELWideString(u"Attic"));
    // Ann's "Tale" is in both main and Shelf, and her "Poems" in both main and Attic. Bob's
    // "Story" and "STORY" differ by case alone, so their match depends on the title's case box.
    // Cid's "Songs" has no counterpart in main.
    mainTale = Make(main, u"Ann", u"Tale");
    mainOnly = Make(main, u"Ann", u"Poems");
    mainCase = Make(main, u"Bob", u"Story");
    shelfTale = Make(shelf, u"Ann", u"Tale");
    shelfCase = Make(shelf, u"Bob", u"STORY");
    shelfOnly = Make(shelf, u"Cid", u"Songs");
    atticPoems = Make(attic, u"Ann", u"Poems");
    window->BuildGridColumns();
    Select(kNodeAllBooks);
  }
  XELLibraryFile* Make(XELLibraryCollection* collection, const char16_t* author, const char16_t* title) {
    XELLibraryFile* b = Book(window->Library, collection, author);
    b->SetTitle(XELWideString(title));
    return b;
  }
  void Select(std::int32_t kind) {
    // Clearing the selection first makes the next call a real change even when the node is already
    // selected. The Cancel test relies on this to have the duplicates node rebuilt.
    window->TntTreeViewOther->SetSelected(nullptr);
    window->TntTreeViewOther->SetSelected(window->FixedNode(kind));
  }
  std::vector<XELLibraryFile*> Listed() const {
    std::vector<XELLibraryFile*> out(window->Library.rows.begin(), window->Library.rows.end());
    // Ordered by address, as in Sorted, so that two lists compare by their members and not by the
    // order of the rows. A book listed twice would still show as a difference.
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<XELLibraryFile*> Sorted(std::vector<XELLibraryFile*> books) {
    std::sort(books.begin(), books.end());
    return books;
  }
  std::unique_ptr<TQV_Library> window;
  XELLibraryCollection *main = nullptr, *shelf = nullptr, *attic = nullptr;
  XELLibraryFile *mainTale = nullptr, *mainOnly = nullptr, *mainCase = nullptr, *shelfTale = nullptr,
                 *shelfCase = nullptr, *shelfOnly = nullptr, *atticPoems = nullptr;
};

TEST_F(Comparison, FindDifferencesAndDuplicatesFromTheMenu) {
  QAction* differences = window->MenuItems[kCmdFindDiffColl];
  QAction* duplicates = window->MenuItems[kCmdFindDuplColl];
  ASSERT_TRUE(differences->isEnabled() && duplicates->isEnabled());
  // The first outside collection is offered first: "Shelf".
  QTimer::singleShot(0, [] {
    // Runs inside trigger() while the dialog is open, so the timer has to be set before the
    // command starts. A failed ASSERT here leaves the lambda and not the test.
    ASSERT_NE(QV_LibFindDiff, nullptr);
    EXPECT_EQ(QV_LibFindDiff->TntComboBoxName->currentText(), QStringLiteral("Shelf"));
    QV_LibFindDiff->BitBtnOK->click();
  });
  differences->trigger();
  EXPECT_EQ(window->TntPageControl->ActivePageIndex(), kTreeOthers);
  EXPECT_EQ(window->TntTreeViewOther->Selected(), window->FixedNode(kNodeCollectionDifferences));
  // Author and title compared with case: "Story" and "STORY" differ.
  EXPECT_EQ(Listed(), Sorted({mainOnly, mainCase, shelfCase, shelfOnly}));

  // Title without case, the second collection chosen.
  QTimer::singleShot(0, [] {
    // Pair 2 is the title. Its case box stays unchecked after OK, and the next run of the dialog
    // depends on that.
    QV_LibFindDiff->CheckPairs[2].caseBox->setChecked(false);
    QV_LibFindDiff->TntComboBoxName->setCurrentIndex(1);
    QV_LibFindDiff->BitBtnOK->click();
  });
  duplicates->trigger();
  EXPECT_EQ(window->TntTreeViewOther->Selected(), window->FixedNode(kNodeCollectionDuplicates));
  // A duplicate is listed with both of its sides, the main book and the outside one.
  EXPECT_EQ(Listed(), Sorted({mainOnly, atticPoems}));
  QTimer::singleShot(0, [] {
    // Back to Shelf with the title still compared without case: "Story" now matches "STORY", so
    // Bob's two books join the two copies of "Tale".
    QV_LibFindDiff->TntComboBoxName->setCurrentIndex(0);
    QV_LibFindDiff->BitBtnOK->click();
  });
  duplicates->trigger();
  EXPECT_EQ(Listed(), Sorted({mainTale, mainCase, shelfTale, shelfCase}));
}

TEST_F(Comparison, CancelPutsTheChecksBackAndKeepsTheLastList) {
  QTimer::singleShot(0, [] { QV_LibFindDiff->BitBtnOK->click(); });
  window->MenuItems[kCmdFindDuplColl]->trigger();
  // With the start checks and Shelf this holds mainTale and shelfTale, so the later comparison is
  // not between two empty lists.
  const std::vector<XELLibraryFile*> before = Listed();
  QTimer::singleShot(0, [] {
    // A click on the grayed header would check its whole column; Cancel has to bring back the two
    // fields that were active when the dialog opened.
    QV_LibFindDiff->CBB->click();
    QV_LibFindDiff->CheckBoxMarked->setChecked(true);
    QV_LibFindDiff->BitBtnCancel->click();
  });
  window->MenuItems[kCmdFindDuplColl]->trigger();
  TQV_LibFindDiff& d = window->FindDiffDialog();
  EXPECT_EQ(Headers(d), "~~.=~");
  for (std::int32_t i = 0; i < 8; ++i) EXPECT_EQ(d.CheckPairs[i].active->isChecked(), i == 1 || i == 2) << i;
  EXPECT_TRUE(d.CheckBoxMarked->isChecked()) << "only the field checks are put back";
  EXPECT_EQ(Listed(), before);
  // A rebuild of the node after Cancel lists nothing.
  Select(kNodeCollectionDuplicates);
  EXPECT_TRUE(Listed().empty());
}

TEST_F(Comparison, MarkingPairsOnlyMainWithTheChosenCollection) {
  // Two equal books of the same outside collection are no pair; nor is an
  // unknown collection.
  Make(shelf, u"Cid", u"Songs");
  XELLibrary& library = window->Library;
  // The marking compares by the checks of this dialog, as the unchecking further down shows. Left
  // untouched they mean author and title, both with case.
  window->FindDiffDialog();
  library.ClearProcessedMarks();
  window->MarkCollectionDuplicates(nullptr);
  // Without a collection there is nothing to pair with, so no book in the library's chain may be
  // marked.
  for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook) EXPECT_FALSE(b->workMark);
  window->MarkCollectionDuplicates(shelf);
  std::vector<XELLibraryFile*> marked;
  for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook)
    if (b->workMark) marked.push_back(b);
  // Bob's books stay out because of case, and the two "Songs" because both are in Shelf and main
  // has no such book.
  EXPECT_EQ(Sorted(marked), Sorted({mainTale, shelfTale}));
  // Nothing compared: each side has a counterpart.
  for (auto& pair : window->FindDiffDialog().CheckPairs) pair.active->setChecked(false);
  // Cleared again so that the mark shelfTale got from the run before cannot be taken for a result
  // of this one.
  library.ClearProcessedMarks();
  window->MarkCollectionDuplicates(attic);
  // With no field to tell books apart, any main book equals any Attic book. Even mainCase is
  // marked, while the Shelf books stay unmarked.
  for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook)
    EXPECT_EQ(b->workMark, b->collection == main || b->collection == attic);
}

// Custom duplicates: the column list of option 322 decides, the sort keys
// of option 323 order the runs.
class CustomDuplicates : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowsTestApp();
    window = std::make_unique<TQV_Library>();
    main = new XELLibraryCollection(window->Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
    // Created out of title order on purpose: sorted by title they run Anthem, Beacon, Carol, so a
    // command that kept the creation order would keep the wrong book.
    for (const char16_t* title : {u"Carol", u"Anthem", u"Beacon"}) {
      XELLibraryFile* b = Book(window->Library, main, u"Ann");
      b->SetTitle(XELWideString(title));
      books.push_back(b);
    }
    XELWriteListOption(*window->Library.options.FindOrAdd(kOptionCustomDuplicateKeys), {{4, false}});  // by title
    window->BuildGridColumns();
    window->TntTreeViewOther->SetSelected(nullptr);
    window->TntTreeViewOther->SetSelected(window->FixedNode(kNodeAllBooks));
  }
  // Looks the action up by its object name among the window's descendants and gives nullptr when
  // there is none.
  QAction* Item(const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }
  std::unique_ptr<TQV_Library> window;
  XELLibraryCollection* main = nullptr;
  std::vector<XELLibraryFile*> books;  // Carol, Anthem, Beacon
};

TEST_F(CustomDuplicates, AnEmptyColumnListMakesOneRunFirstOrLastKept) {
  // With no column to compare, nothing separates the three books and they form a single run. The
  // title key from SetUp decides which of them is first and last.
  XELWriteListOption(*window->Library.options.FindOrAdd(322), {});
  QAction* first = Item("SelectFirstCustomDuplicates1");
  QAction* last = Item("SelectLastCustomDuplicates1");
  ASSERT_TRUE(first != nullptr && last != nullptr);
  EXPECT_EQ(qobject_cast<QMenu*>(first->parent())->title(), QStringLiteral("&Search"));
  const std::int32_t sortBefore = window->Library.sortMode;
  first->trigger();
  // In title order Anthem comes first: it alone stays unselected.
  EXPECT_FALSE(books[1]->selected);
  EXPECT_TRUE(books[0]->selected && books[2]->selected);
  // The command orders the books by its own keys, yet the list's sort mode must come out
  // unchanged.
  EXPECT_EQ(window->Library.sortMode, sortBefore);
  // The second command replaces the selection of the first: Anthem, spared before, is now
  // selected, and Carol is released.
  last->trigger();
  EXPECT_FALSE(books[0]->selected) << "Carol is last by title";
  EXPECT_TRUE(books[1]->selected && books[2]->selected);
}

TEST_F(CustomDuplicates, TheListedColumnsDecide) {
  XELWriteListOption(*window->Library.options.FindOrAdd(322), {{4, false}});
  // Beacon becomes "Carol:", which counts as equal to "Carol" but sorts after it. Those two form a
  // run and the first is kept; Anthem is alone in its run and stays unselected.
  books[2]->SetTitle(XELWideString(u"Carol:"));
  Item("SelectFirstCustomDuplicates1")->trigger();
  EXPECT_FALSE(books[0]->selected);
  EXPECT_TRUE(books[2]->selected) << "Carol: is alike Carol";
  EXPECT_FALSE(books[1]->selected);
}

TEST_F(CustomDuplicates, SettingsOpenTheOptionsOnTheirPage) {
  TQV_Columns& options = TQV_Columns::Instance();
  // A start value unlike the expected page, so the test fails if the timer never reads the dialog.
  std::int32_t pageAtShow = -2;
  QTimer::singleShot(0, [&] {
    pageAtShow = options.CurrentPage();
    // Closes the dialog so that trigger() can return. The captured references stay valid because
    // this runs before the test's scope ends.
    options.reject();
  });
  Item("CustomDuplicatesSettings1")->trigger();
  EXPECT_EQ(pageAtShow, 15);
  // The dialog keeps its last page: later tests start with a fresh one.
  delete &options;
}

}  // namespace
