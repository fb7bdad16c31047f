// The library window on Qt's offscreen platform: its trees over the
// library's indexes, the change of node that rebuilds the list, the command
// table and menus, the life cycle with the deferred message, the history
// and the saved view.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "../import/import_test_util.h"
#include "../library/library_test_util.h"
#include "../windows/windows_test_app.h"
#include "TQV_Main.h"
#include "XEL_FilesSystem.h"
#include "XEL_LibraryGrid.h"
#include "XEL_Options.h"
#include "library_ui/windows/TQV_Delete.h"
#include "library_ui/windows/TQV_LibFind.h"
#include "library_ui/windows/TQV_Library.h"
#include "library_ui_test_util.h"

using libuitest::Book;

namespace {

// Turns the event loop at least once even for 0 ms, since the time is checked after the messages
// have run. Posted work, such as the window's deferred action or a queued close, runs only inside
// such a call.
void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  do {
    vcl::ProcessMessages();
  } while (t.elapsed() < ms);
}

// Reads the direct children only, in display order, so one comparison checks both which nodes
// exist and how they are sorted. Deeper levels need a call of their own.
std::vector<QString> Texts(vcl::TTreeNode& parent) {
  std::vector<QString> out;
  for (std::int32_t i = 0; i < parent.Count(); ++i) out.push_back(parent.Item(i)->Text);
  return out;
}

// Follows the library's chain of shown books from firstShown over nextShown, not the grid's rows
// vector. The pointers are borrowed and go stale as soon as a book is deleted.
std::vector<XELLibraryFile*> Shown(const XELLibrary& library) {
  std::vector<XELLibraryFile*> out;
  for (XELLibraryFile* b = library.firstShown; b != nullptr; b = b->nextShown) out.push_back(b);
  return out;
}

// Selects a node even when it is selected already (the change runs again).
void Select(vcl::TTreeView* tree, vcl::TTreeNode* node) {
  // SetSelected on the node that is already selected reports no change, so the selection is
  // cleared first. Clearing is a change too, so the tree's handler also runs once with no node.
  if (tree->Selected() == node) tree->SetSelected(nullptr);
  tree->SetSelected(node);
}

// Matches the whole text among direct children and gives the first hit, or nullptr when there is
// none. The parent itself must not be null.
vcl::TTreeNode* Child(vcl::TTreeNode* parent, const QString& text) {
  for (std::int32_t i = 0; i < parent->Count(); ++i)
    if (parent->Item(i)->Text == text) return parent->Item(i);
  return nullptr;
}

// Each test gets a fresh window with one main collection in its library. Several tests replace or
// drop the window in the middle; as main belongs to the library of one window, it has to be made
// anew together with it.
class LibraryWindow : public ::testing::Test {
 protected:
  // The application object has to exist before the window, because Qt refuses to build a widget
  // without one.
  void SetUp() override {
    WindowsTestApp();
    window = std::make_unique<TQV_Library>();
    main = new XELLibraryCollection(window->Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  }
  // The cast is unchecked: it holds for nodes whose Data is an index record, as it is for the
  // window's trees, but not for nodes the control tests make with a null Data.
  XELLibraryIndexItem* Record(vcl::TTreeNode* node) { return static_cast<XELLibraryIndexItem*>(node->Data); }
  std::unique_ptr<TQV_Library> window;
  // Valid only as long as the library in window lives; the fixture never deletes it itself.
  XELLibraryCollection* main = nullptr;
};

// Runs on an untouched window, so it pins the state the other tests start from. In particular
// \"All books\" is already selected, which is why selecting it again elsewhere needs Select or
// RefreshCurrentNode to have an effect.
TEST_F(LibraryWindow, FixedNodesTheirOrderAndFirstSelection) {
  TQV_Library& w = *window;
  EXPECT_EQ(Texts(w.TntTreeViewCategory->Items()), (std::vector<QString>{"Categories", "Category is unknown"}));
  EXPECT_EQ(Texts(w.TntTreeViewAuthor->Items()), (std::vector<QString>{"Authors", "Author is unknown"}));
  EXPECT_EQ(Texts(w.TntTreeViewOther->Items()),
            (std::vector<QString>{"Found", "Duplicates", "Duplicated titles", "Duplicates custom", "Surname is unknown",
                                  "Marked", "Suspicious", "Collections", "Collection Differences",
                                  "Collection Duplicates", "Last Modified", "Read books (>99%)",
                                  "The not read books (<99%)", "Last read", "Last books", "All books"}));
  // Pairs by position with the sixteen texts above: \"Found\" is 9, \"Duplicates\" is 11 and \"All
  // books\" is 1. The number identifies the kind of node and says nothing about its place in the
  // tree.
  const std::int32_t otherKinds[] = {9, 11, 14, 22, 15, 13, 12, 19, 20, 21, 16, 17, 18, 10, 8, 1};
  for (std::int32_t i = 0; i < 16; ++i) EXPECT_EQ(Record(w.TntTreeViewOther->Items().Item(i))->number, otherKinds[i]);
  EXPECT_EQ(w.TntTreeViewCategory->Selected()->Text, "Categories");
  EXPECT_EQ(w.TntTreeViewAuthor->Selected()->Text, "Authors");
  EXPECT_EQ(w.TntTreeViewOther->Selected()->Text, "All books");
  EXPECT_EQ(w.TntPageControl->ActivePageIndex(), kTreeOthers);
  EXPECT_EQ(w.windowTitle(), "Library");
  // The minimum is 640 at 96 dpi and grows with the screen's resolution: at 120 dpi it is 640 *
  // 120 / 96 = 800.
  EXPECT_EQ(w.minimumWidth(), 640 * w.logicalDpiX() / 96);
}

// The books arrive out of order on purpose, so a sorted result can only come from each node being
// filed between its siblings. The second Adams adds no second author node, only a series node
// below the first.
TEST_F(LibraryWindow, AuthorNodesGoBetweenTheirSiblingsAndSeriesBelowTheirAuthor) {
  XELLibrary& lib = window->Library;
  Book(lib, main, u"Carter");
  Book(lib, main, u"Adams");
  Book(lib, main, u"Zed");
  Book(lib, main, u"Baker");
  Book(lib, main, u"Adams", {}, u"Saga\\2");
  vcl::TTreeNode* authors = window->FixedNode(kNodeAuthorsRoot);
  EXPECT_EQ(Texts(*authors), (std::vector<QString>{"Adams", "Baker", "Carter", "Zed"}));
  vcl::TTreeNode* adams = Child(authors, "Adams");
  ASSERT_NE(adams, nullptr);
  // The part after the backslash in the series text is not part of the node: \"Saga\\2\" gives a
  // node named \"Saga\".
  EXPECT_EQ(Texts(*adams), (std::vector<QString>{"Saga"}));
  // A series node carries the same number as an author node, so the number alone does not tell the
  // two apart.
  EXPECT_EQ(Record(adams->Item(0))->number, kNodeAuthor);
  EXPECT_EQ(Record(adams->Item(0))->view, window->TntTreeViewAuthor);

  // The model the view shows follows the nodes.
  QAbstractItemModel* model = window->TntTreeViewAuthor->model();
  // Row 0 at the top level is \"Authors\", the first fixed node of this tree; its children in the
  // model are the author nodes.
  QModelIndex authorsIndex = model->index(0, 0, {});
  ASSERT_EQ(model->rowCount(authorsIndex), 4);
  EXPECT_EQ(model->index(1, 0, authorsIndex).data().toString(), "Baker");

  // The last book of an author takes the node with it.
  XELLibraryFile* baker = lib.firstBook->nextBook->nextBook->nextBook;
  // The fourth book made is Baker's only one. Deleting the book is enough: its destructor takes it
  // out of the index, and the emptied author node leaves both the tree and the model.
  delete baker;
  EXPECT_EQ(Texts(*authors), (std::vector<QString>{"Adams", "Carter", "Zed"}));
  EXPECT_EQ(model->rowCount(authorsIndex), 3);
}

// Each backslash in a category opens a level, so one book with \"Fiction\\Fantasy\\Epic\" makes
// three nested nodes. The second half checks that expansion and the record's mark follow each
// other in both directions.
TEST_F(LibraryWindow, CategoryLevelsNestAndExpandedStatesAreKept) {
  XELLibrary& lib = window->Library;
  Book(lib, main, u"A", u"Fiction\\Fantasy\\Epic");
  Book(lib, main, u"B", u"Drama");
  vcl::TTreeNode* categories = window->FixedNode(kNodeCategoriesRoot);
  EXPECT_EQ(Texts(*categories), (std::vector<QString>{"Drama", "Fiction"}));
  vcl::TTreeNode* fiction = Child(categories, "Fiction");
  ASSERT_EQ(fiction->Count(), 1);
  EXPECT_EQ(fiction->Item(0)->Text, "Fantasy");
  EXPECT_EQ(Texts(*fiction->Item(0)), (std::vector<QString>{"Epic"}));
  // The record's key joins the levels with a tab, while the node's text shows only its own level.
  EXPECT_EQ(Record(fiction->Item(0))->key.View(), u"Fiction\tFantasy");

  // Expanding by the user marks the record; a saved mark expands the node.
  window->TntTreeViewCategory->setExpanded(window->TntTreeViewCategory->IndexOf(fiction), true);
  EXPECT_TRUE(Record(fiction)->marked);
  // The marks are saved while the node is open and loaded after it was closed. Closing clears the
  // mark, so the later expansion can only come from the saved names.
  XELOpt saved;
  lib.categoryIndex.SaveMarkedNames(saved);
  window->TntTreeViewCategory->setExpanded(window->TntTreeViewCategory->IndexOf(fiction), false);
  EXPECT_FALSE(Record(fiction)->marked);
  lib.categoryIndex.LoadMarkedNames(saved);
  // The node's own flag and the state of the Qt view are kept in two places and have to agree, so
  // both are checked.
  EXPECT_TRUE(fiction->Expanded);
  EXPECT_TRUE(window->TntTreeViewCategory->isExpanded(window->TntTreeViewCategory->IndexOf(fiction)));
}

// Collections take numbers upward from 4096 in the order they were made, clear of the small
// numbers of the fixed nodes. Selecting such a node lists the books of that one collection.
TEST_F(LibraryWindow, CollectionNodesAreNumberedFrom4096AndListTheirBooks) {
  XELLibrary& lib = window->Library;
  XELLibraryFile* mine = Book(lib, main, u"A");
  auto* other = new XELLibraryCollection(lib, XELLibraryCollection::kOutsideFolder, XELWideString(u"Shelf"));
  XELLibraryFile* theirs = Book(lib, other, u"B");
  vcl::TTreeNode* collections = window->FixedNode(kNodeCollectionsRoot);
  EXPECT_EQ(Texts(*collections), (std::vector<QString>{"MAIN", "Shelf"}));
  EXPECT_EQ(Record(collections->Item(0))->number, 4096);
  EXPECT_EQ(Record(collections->Item(1))->number, 4097);
  window->TntTreeViewOther->SetSelected(collections->Item(1));
  EXPECT_EQ(Shown(lib), (std::vector<XELLibraryFile*>{theirs}));
  window->TntTreeViewOther->SetSelected(collections->Item(0));
  EXPECT_EQ(Shown(lib), (std::vector<XELLibraryFile*>{mine}));
  // Deleting the collection takes its node out of the tree without any call to the window.
  delete other;
  EXPECT_EQ(Texts(*collections), (std::vector<QString>{"MAIN"}));
}

// An ampersand in the author text marks the surname that follows it. A node is bold when its count
// of marked surnames equals its count of books: Smith has 2 of 2, Lee 0 of 1, and a fixed node 0
// of 0.
TEST_F(LibraryWindow, AuthorsAreBoldWhenEveryBookHasItsSurnameMarked) {
  XELLibrary& lib = window->Library;
  Book(lib, main, u"John &Smith");
  Book(lib, main, u"John &Smith", {}, u"Saga\\1");
  Book(lib, main, u"Ann Lee");
  vcl::TTreeView* tree = window->TntTreeViewAuthor;
  auto bold = [&](vcl::TTreeNode* node) {
    // Asks the model for the font, as the view does when it paints, so the answer is what the user
    // would see.
    return tree->model()->data(tree->IndexOf(node), Qt::FontRole).value<QFont>().bold();
  };
  // The fixed nodes have no books and no marks: bold.
  EXPECT_TRUE(bold(window->FixedNode(kNodeAuthorsRoot)));
  EXPECT_TRUE(bold(window->FixedNode(kNodeUnknownAuthor)));
  vcl::TTreeNode* authors = window->FixedNode(kNodeAuthorsRoot);
  ASSERT_EQ(authors->Count(), 2);
  vcl::TTreeNode* lee = authors->Item(0);
  vcl::TTreeNode* smith = authors->Item(1);
  // The book in the series counts for the author as well, so Smith has 2 books although one of
  // them sits below \"Saga\".
  EXPECT_EQ(Record(smith)->count, 2);
  EXPECT_TRUE(bold(smith));
  EXPECT_FALSE(bold(lee));
  ASSERT_EQ(smith->Count(), 1);
  EXPECT_FALSE(bold(smith->Item(0))) << "a series node counts no surnames";
}

// Follows the ways a selection can change and checks which of them rebuild the list: a plain
// change does, a change while the library is busy does not, and a page change does only when the
// user clicked the tab.
TEST_F(LibraryWindow, SelectingANodeRebuildsTheListUnlessTheLibraryIsBusy) {
  XELLibrary& lib = window->Library;
  XELLibraryFile* a = Book(lib, main, u"Smith", u"Fiction");
  // Has neither author nor category, so it appears under \"All books\" but must stay out of the
  // list for \"Authors\" below.
  XELLibraryFile* b = Book(lib, main, {}, {});
  vcl::TTreeView* others = window->TntTreeViewOther;
  others->SetSelected(window->FixedNode(kNodeAllBooks));
  // \"All books\" was selected before the books came, so selecting it again is no change; the
  // explicit refresh is what fills the list.
  window->RefreshCurrentNode();
  EXPECT_EQ(Shown(lib), (std::vector<XELLibraryFile*>{a, b}));
  // The grid's header counts as a row, so two books mean a RowCount of 3.
  EXPECT_EQ((window->DrawGrid1->RowCount() - 1), 2);
  EXPECT_EQ(lib.current, a);

  // Between Enter and Leave a new selection adds nothing to the history and leaves the list alone;
  // both the count and the two shown books have to be the same afterwards.
  std::int32_t history = lib.treeUndo.count;
  lib.Enter();
  others->SetSelected(window->FixedNode(kNodeLastBooks));
  lib.Leave();
  EXPECT_EQ(lib.treeUndo.count, history);
  EXPECT_EQ(Shown(lib).size(), 2u);

  // A page made active by the program rebuilds nothing; the user's tab does.
  window->TntPageControl->SetActivePageIndex(kTreeCategories);
  EXPECT_EQ(Shown(lib).size(), 2u);
  // The click signal has to come before the page change, because it is what tells a user's change
  // from one made by the program. Without it the next line would behave like the program's change
  // above.
  emit window->TntPageControl->tabBar()->tabBarClicked(kTreeAuthors);
  window->TntPageControl->setCurrentIndex(kTreeAuthors);
  EXPECT_EQ(Shown(lib), (std::vector<XELLibraryFile*>{a}));  // "Authors"
  vcl::TTreeNode* smith = window->FixedNode(kNodeAuthorsRoot)->Item(0);
  window->TntTreeViewAuthor->SetSelected(smith);
  // The second selection of the same node is no change; the newest history entry still points at
  // Smith's record.
  window->TntTreeViewAuthor->SetSelected(smith);
  EXPECT_EQ(lib.treeUndo.last->nodeRecord, Record(smith));
  EXPECT_EQ(Shown(lib), (std::vector<XELLibraryFile*>{a}));
}

// A book added while a node is selected joins the list only if it fits that node. Three cases are
// tried: one the node's rule rejects, one it accepts, and a node whose list cannot be extended by
// a single book.
TEST_F(LibraryWindow, KeepBookListedFollowsTheSelectedNode) {
  XELLibrary& lib = window->Library;
  window->TntTreeViewOther->SetSelected(window->FixedNode(kNodeMarked));
  XELLibraryFile* unmarked = Book(lib, main, u"A");
  window->KeepBookListed(unmarked);
  EXPECT_TRUE(Shown(lib).empty());
  window->TntTreeViewOther->SetSelected(window->FixedNode(kNodeAllBooks));
  XELLibraryFile* added = Book(lib, main, u"B");
  window->KeepBookListed(added);
  // An accepted book is put at the end of the shown chain.
  EXPECT_EQ(Shown(lib).back(), added);
  window->TntTreeViewOther->SetSelected(window->FixedNode(kNodeDuplicates));
  XELLibraryFile* later = Book(lib, main, u"C");
  window->KeepBookListed(later);
  EXPECT_FALSE(later->listed) << "a duplicates list waits for the node to be selected again";
}

TEST_F(LibraryWindow, TheDispatcherRunsTheLowestEntryAndOnlyDispatchedOnes) {
  // A real book file, selected in the focused grid: the commands below show
  // in what they do to it and which dialog comes up.
  librarytest::TempDir dir;
  // An empty options tree is enough: the book only needs a place where its reading position can be
  // stored.
  XELOpt options;
  librarytest::MakeBook(dir.File("a.qlb"),
                        {{u"Text", librarytest::Bytes(1000, 0x20)}, {u"Options", librarytest::TreeBytes(options)}});
  // Built on a real file instead of through the Book helper, because the percent commands write
  // the reading position into the file and the test reads it back from there.
  XELLibraryFile* book = new XELLibraryFile(window->Library, nullptr, main, "0", dir.Wide("a.qlb"));
  // A hidden window cannot give its grid the keyboard focus, so it is shown and the messages are
  // run before the focus is relied on.
  window->show();
  window->RefreshCurrentNode();
  window->DrawGrid1->setFocus();
  vcl::ProcessMessages();
  // The commands are meant for the focused grid, so without the focus the checks below would say
  // nothing and the test stops here.
  ASSERT_TRUE(window->DrawGrid1->hasFocus());
  // The percent commands act on the selected books, so the book is selected by hand.
  book->selected = true;
  // The commands of this test come with their windows later; the part that
  // builds one enables its menu item.
  for (std::int32_t entry : {7, 8, 11, 12}) window->MenuItems[entry]->setEnabled(true);
  // A reference into the window's own table: changes made here take effect with the next key.
  XELLibraryShortcuts& table = *window->Shortcuts;
  table.primary[kCmdSetPercent0] = 0x74;               // F5
  table.primary[kCmdSetPercent100] = 0x75;             // F6
  // Two commands now hold Ctrl+F, Find and the third sort mode. The lower entry has to win, which
  // shows later as a find dialog that came up and a sort mode that did not change.
  table.alternate[kCmdSortMode3] = win::scCtrl | 'F';  // a second holder of Ctrl+F
  // 100% comes before 0% so that each command visibly changes something: a fresh book sent to 0%
  // would look untouched.
  EXPECT_TRUE(window->DispatchCommandKey(0x75, 0));
  EXPECT_EQ(book->percent, 100);
  // The text has 1000 bytes, so 100% is the position of the last one, 999, not the length.
  EXPECT_EQ(librarytest::StoredBookPosition(*book), 999);
  EXPECT_TRUE(window->DispatchCommandKey(0x74, 0));
  EXPECT_EQ(book->percent, 0);
  EXPECT_EQ(librarytest::StoredBookPosition(*book), 0);
  // Ctrl+F shows the search criteria, cancelled here; the sort mode that
  // holds it too stays.
  std::int32_t findShown = 0, deleteShown = 0;
  // The click is queued before the key is sent, because the dispatch returns only after the dialog
  // has closed. The dialog's own event loop runs the timer, so the count is already right on the
  // line after the dispatch.
  const auto cancelFind = [&] {
    QTimer::singleShot(0, [&] {
      findShown += window->FindDialog().isVisible();
      window->FindDialog().BitBtnCancel->click();
    });
  };
  // Ctrl+Del asks before deleting; "No" keeps the book.
  const auto refuseDelete = [&] {
    // If the dialog was not made, the lambda leaves without counting, and the check of deleteShown
    // fails instead of a null pointer being used.
    QTimer::singleShot(0, [&] {
      if (QV_Delete == nullptr) return;
      deleteShown += QV_Delete->isVisible();
      QV_Delete->Button2->click();
    });
  };
  const std::int32_t sortMode = window->SortModeIndex;
  cancelFind();
  EXPECT_TRUE(window->DispatchCommandKey('F', vcl::ssCtrl));
  EXPECT_EQ(findShown, 1);
  EXPECT_EQ(window->SortModeIndex, sortMode);
  // The dialog took the focus while it was up. The window and the grid have to get it back before
  // the next command is tried.
  window->activateWindow();
  window->DrawGrid1->setFocus();
  vcl::ProcessMessages();
  ASSERT_TRUE(window->DrawGrid1->hasFocus());
  refuseDelete();
  EXPECT_TRUE(window->DispatchCommandKey(0x2E, vcl::ssCtrl));  // the alternate of Delete
  EXPECT_EQ(deleteShown, 1);
  // The book is still the library's first, so the refused deletion removed nothing.
  EXPECT_EQ(window->Library.firstBook, book);
  // A key that belongs to a menu entry only, a key no command holds and an empty key are all
  // reported as not handled, so the caller may pass them on.
  EXPECT_FALSE(window->DispatchCommandKey(0x72, 0));  // F3: Simple Search, menu only
  EXPECT_FALSE(window->DispatchCommandKey('Q', vcl::ssCtrl));
  EXPECT_FALSE(window->DispatchCommandKey(0, 0));

  // The grid selects every listed book with Ctrl+A (not a table entry) and
  // passes the other keys on.
  XELLibraryFile* a = Book(window->Library, main, u"A");
  XELLibraryFile* b = Book(window->Library, main, u"B");
  // The two new books are not in the list until it is rebuilt, and Ctrl+A selects only listed
  // books.
  window->RefreshCurrentNode();
  XELLibraryFile* current = window->Library.current;
  // Sent as real key events rather than through DispatchCommandKey, so the grid's own key handling
  // is on the path.
  QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  QCoreApplication::sendEvent(window->DrawGrid1, &ctrlA);
  EXPECT_TRUE(a->selected && b->selected);
  EXPECT_EQ(window->Library.current, current);
  QKeyEvent ctrlF(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
  // Has to be queued again for each dialog, since a single shot fires once.
  cancelFind();
  QCoreApplication::sendEvent(window->DrawGrid1, &ctrlF);
  EXPECT_EQ(findShown, 2);

  // The trees pass their keys to it.
  bool handled = false;
  // Only the book with a real file stays selected, so the percent command below works on that one
  // alone.
  for (XELLibraryFile* other : {a, b}) other->selected = false;
  book->selected = true;
  window->TntTreeViewOther->setFocus();
  // Calls the tree's key hook with F6. The hook sets handled when the dispatcher ran a command,
  // and the book going from 0 to 100 shows which one it was.
  window->TntTreeViewOther->OnKeyDown(0x75, 0, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(book->percent, 100);
  window->hide();
}

// While an edit has the focus, keys such as Delete belong to its text. The test calls the enter
// and exit handlers directly and checks that the menu gives up every shortcut and gets them back.
TEST_F(LibraryWindow, MenuShortcutsAreTakenAwayWhileAnEditHasTheFocus) {
  window->ApplyMenuShortcuts();
  std::int32_t withShortcut = 0, items = 0;
  for (QAction* a : window->MenuItems) {
    // Some command numbers have no menu item, so their slots in the table are null and are left
    // out of the count.
    if (a == nullptr) continue;
    ++items;
    withShortcut += !a->shortcut().isEmpty();
  }
  // Both totals have to be adapted when a menu item is added or one gains or loses its shortcut.
  EXPECT_EQ(items, 47);
  EXPECT_EQ(withShortcut, 15);
  EXPECT_EQ(window->MenuItems[kCmdDelete]->shortcut(), QKeySequence(Qt::Key_Delete)) << "the primary, not Ctrl+Del";
  EXPECT_EQ(window->MenuItems[kCmdCloseApplication]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
  window->TntControlEnter();
  for (QAction* a : window->MenuItems) {
    if (a != nullptr) {
      EXPECT_TRUE(a->shortcut().isEmpty());
    }
  }
  window->TntControlExit();
  // F3 stands for the rest: a shortcut that was cleared on entering comes back from the table on
  // leaving.
  EXPECT_EQ(window->MenuItems[kCmdSimpleSearch]->shortcut(), QKeySequence(Qt::Key_F3));
}

// Shows the window four times and runs the event loop after each. Every showing adds exactly one
// deferred run, and DeferredAction decides what it does: 0 nothing more, 1 the search, 2 the
// import of a position file.
TEST_F(LibraryWindow, EveryShowingPostsTheDeferredActionOnce) {
  TQV_Library& w = *window;
  std::int32_t searches = 0;
  std::vector<std::u16string> imports;
  // The two hooks stand in for the real search and import, so the test can count calls and see the
  // path that is handed over.
  w.OnDeferredSearch = [&] { ++searches; };
  w.ImportReadPositionFile = [&](const XELWideString& path) { imports.emplace_back(path.View()); };
  w.show();
  // Showing only posts the message; nothing has run until the event loop turns.
  EXPECT_EQ(w.DeferredRuns, 0) << "the message arrives after the show";
  EXPECT_TRUE(w.Shown);
  Pump(50);
  EXPECT_EQ(w.DeferredRuns, 1);
  EXPECT_EQ(searches, 0);
  EXPECT_EQ(w.ToolButtonCheck->toolTip(), "Persistent selectionSelect 'Ctrl+S'Deselect 'Ctrl+D'Invert 'Ctrl+E'");
  w.close();
  EXPECT_FALSE(w.Shown);

  w.DeferredAction = 2;  // no pending file in the main window
  w.show();
  Pump(50);
  EXPECT_EQ(w.DeferredRuns, 2);
  EXPECT_EQ(imports, (std::vector<std::u16string>{u""}));
  // The action is set back once it has run, so the next showing does not repeat it.
  EXPECT_EQ(w.DeferredAction, 0);
  w.close();
  XELWideString pending(u"/tmp/x.pos");
  // The window keeps a pointer to a string it does not own, which must outlive the run. After
  // handing the path on, it empties that string, so the same file is not imported twice.
  w.PendingPositionFile = &pending;
  w.DeferredAction = 2;
  w.show();
  Pump(50);
  EXPECT_EQ(imports.back(), u"/tmp/x.pos");
  EXPECT_TRUE(pending.IsEmpty());
  w.close();
  w.DeferredAction = 1;
  w.show();
  Pump(50);
  EXPECT_EQ(searches, 1);
  EXPECT_EQ(w.DeferredRuns, 4);
  w.close();
}

// After the detach the library can still change, but its callbacks no longer reach the window: the
// new author gets no node, the category tree stays empty, and a new selection rebuilds nothing.
TEST_F(LibraryWindow, DetachedCallbacksLeaveTheTreesAndListAlone) {
  XELLibrary& lib = window->Library;
  Book(lib, main, u"Adams");
  window->DetachCallbacks();
  // The library is also left busy, by one large step instead of the ordinary count, so that
  // selecting a node is ignored from here on.
  EXPECT_EQ(lib.busy, 0x10000);
  Book(lib, main, u"Baker", u"Drama");
  EXPECT_EQ(Texts(*window->FixedNode(kNodeAuthorsRoot)), (std::vector<QString>{"Adams"}));
  EXPECT_EQ(window->FixedNode(kNodeCategoriesRoot)->Count(), 0);
  window->TntTreeViewOther->SetSelected(window->FixedNode(kNodeLastBooks));
  EXPECT_TRUE(Shown(lib).empty());
}

// Walks the history of selected nodes backwards in two rounds: first within one tree, then across
// pages with a node that disappeared in the meantime.
TEST_F(LibraryWindow, BackReturnsToThePreviousNodeAndItsRow) {
  XELLibrary& lib = window->Library;
  for (int i = 0; i < 3; ++i) Book(lib, main, u"A", u"Fiction");
  XELLibraryFile* drama = Book(lib, main, u"B", u"Drama");
  vcl::TTreeView* others = window->TntTreeViewOther;
  Select(others, window->FixedNode(kNodeAllBooks));  // A
  ASSERT_EQ(lib.rows.size(), 4u);
  // Moves away from the first row, so that a return to the top of the list could not pass for a
  // restored position.
  window->ScrollToRow(2);
  lib.current = lib.rows[2];
  window->ShowCurrentBook();
  others->SetSelected(window->FixedNode(kNodeLastBooks));  // B
  // Visiting A a second time does not leave its first visit behind B. The way back is A to B and
  // ends there, which the second Back below confirms.
  others->SetSelected(window->FixedNode(kNodeAllBooks));   // A again
  window->RunCommand(kCmdPreviousNode);
  EXPECT_EQ(others->Selected(), window->FixedNode(kNodeLastBooks));
  window->ToolButtonBackClick();
  EXPECT_EQ(others->Selected(), window->FixedNode(kNodeLastBooks)) << "nothing before B";

  // A category node whose last book goes is stepped over.
  window->TntPageControl->SetActivePageIndex(kTreeOthers);
  // Select forces a change even if the node is selected already, so \"All books\" becomes the
  // newest entry before the category nodes are visited.
  Select(others, window->FixedNode(kNodeAllBooks));
  // Row 1 this time, not row 2 as in the first round, so the check at the end can tell the latest
  // position from the older one.
  window->ScrollToRow(1);
  lib.current = lib.rows[1];
  window->ShowCurrentBook();
  window->TntPageControl->SetActivePageIndex(kTreeCategories);
  window->TntTreeViewCategory->SetSelected(Child(window->FixedNode(kNodeCategoriesRoot), "Drama"));
  window->TntTreeViewCategory->SetSelected(window->FixedNode(kNodeCategoriesRoot));
  // Drama loses its only book and with it its node. Going back from \"Categories\" therefore finds
  // an entry without a node and goes on to \"All books\", on another page.
  delete drama;
  window->ToolButtonBackClick();
  EXPECT_EQ(window->TntPageControl->ActivePageIndex(), kTreeOthers);
  EXPECT_EQ(others->Selected(), window->FixedNode(kNodeAllBooks));
  EXPECT_EQ(lib.current, lib.rows[1]) << "the row last shown for All books";
}

// Saves the view of one window, destroys it, builds the same books in a second one and restores.
// Only the configuration and the book paths cross over, so no pointer from the first window can
// help.
TEST_F(LibraryWindow, TheSavedViewComesBack) {
  window->BooksFolder = XELWideString(u"/books/");
  XELLibrary& lib = window->Library;
  Book(lib, main, u"Adams");
  XELLibraryFile* second = Book(lib, main, u"Adams", {}, u"Saga\\1");
  Book(lib, main, u"Baker");
  window->TntPageControl->SetActivePageIndex(kTreeAuthors);
  vcl::TTreeNode* adams = Child(window->FixedNode(kNodeAuthorsRoot), "Adams");
  window->TntTreeViewAuthor->SetSelected(adams);
  // The second of Adams's two books is made current, as the first would also be the natural
  // default after a restore.
  window->ScrollToRow(second->row);
  lib.current = second;

  XELLibraryViewState view;
  window->GetSelection(view.selectedNode, view.selectedKey, view.currentBook);
  EXPECT_EQ(view.selectedNode, kNodeAuthor);
  EXPECT_EQ(view.selectedKey.View(), u"Adams");
  // The current book is stored by file name without the books folder, and the folder is set again
  // in the second window before the restore.
  EXPECT_EQ(view.currentBook.View(), XELExtractFileName(second->path).View());
  XELOpt configuration;
  view.Write(configuration);

  // The next start: the same books, the view read back.
  std::vector<XELWideString> paths;
  // Copies the paths while the books still exist; the reset below destroys the window and the
  // library in it.
  for (XELLibraryFile* b = lib.firstBook; b != nullptr; b = b->nextBook) paths.push_back(b->path);
  // The old window is gone before the new one is made. From here until main is set again, it
  // points into a library that no longer exists.
  window.reset();
  window = std::make_unique<TQV_Library>();
  window->BooksFolder = XELWideString(u"/books/");
  XELLibrary& next = window->Library;
  main = new XELLibraryCollection(next, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  const char16_t* authors[] = {u"Adams", u"Adams", u"Baker"};
  // Runs parallel to authors: the middle book is the one in the series, as in the first window.
  const char16_t* series[] = {u"", u"Saga\\1", u""};
  for (int i = 0; i < 3; ++i) {
    auto* b = new XELLibraryFile(next, nullptr, main, "1", paths[static_cast<std::size_t>(i)]);
    b->SetSeries(XELWideString(series[i]));
    b->SetAuthor(XELWideString(authors[i]));
    // Comes last, because the author and the series decide which nodes the book is filed under.
    b->AddToAuthorTree();
  }
  XELLibraryViewState restored = next.RestoreLibraryState(configuration);
  // Needs the books and their nodes to exist already, since it looks up the saved author by key
  // and the book by name.
  window->RestoreSelection(restored.selectedNode, restored.selectedKey, restored.currentBook);
  EXPECT_EQ(window->TntPageControl->ActivePageIndex(), kTreeAuthors);
  ASSERT_NE(window->TntTreeViewAuthor->Selected(), nullptr);
  EXPECT_EQ(window->TntTreeViewAuthor->Selected()->Text, "Adams");
  ASSERT_NE(next.current, nullptr);
  EXPECT_EQ(next.current->path.View(), paths[1].View());
  // The restored book is not only current but also selected, so commands on the selection apply to
  // it at once.
  EXPECT_TRUE(next.current->selected);

  // An author that is gone leaves "Authors" selected; a "Found" node comes
  // back as "All books".
  window->RestoreSelection(kNodeAuthor, XELWideString(u"Nobody"), XELWideString());
  // A key without a node falls back to the root of its tree.
  EXPECT_EQ(window->TntTreeViewAuthor->Selected(), window->FixedNode(kNodeAuthorsRoot));
  window->RestoreSelection(kNodeFound, XELWideString(), XELWideString(u"../book1.qlb"));
  EXPECT_EQ(window->TntPageControl->ActivePageIndex(), kTreeOthers);
  EXPECT_EQ(window->TntTreeViewOther->Selected(), window->FixedNode(kNodeAllBooks));
}

// Steps through activations in the order a user causes them: the reader first, then the library,
// then the reader again. Only the last one may close the library, because only then had the
// library been active before.
TEST_F(LibraryWindow, ActivatingTheMainWindowClosesTheLibrary) {
  // Drops the fixture's window, so the library window examined below is the one the reader makes,
  // reached through QV_Library.
  window.reset();
  TQV_Main reader;
  reader.ToolButtonLibraryClick();
  ASSERT_NE(QV_Library, nullptr);
  EXPECT_EQ(reader.Library, &QV_Library->Library);
  EXPECT_TRUE(QV_Library->isVisible());
  EXPECT_TRUE(QV_Library->Shown);
  // The same event object is sent twice to the reader; sendEvent delivers at once and leaves
  // ownership here.
  QEvent activate(QEvent::WindowActivate);
  // The reader's activation before the library ever had the focus (both
  // come up together at the first start) stops long loops but closes nothing.
  QCoreApplication::sendEvent(&reader, &activate);
  EXPECT_TRUE(QV_Library->StopRequested);
  EXPECT_FALSE(QV_Library->CloseRequested);
  // The user was in the library and goes back to the reader.
  QEvent libraryActive(QEvent::WindowActivate);
  QCoreApplication::sendEvent(QV_Library, &libraryActive);
  // Activating the library withdraws the stop request, so loops started from then on run through.
  EXPECT_FALSE(QV_Library->StopRequested);
  QCoreApplication::sendEvent(&reader, &activate);
  EXPECT_TRUE(QV_Library->StopRequested);
  EXPECT_TRUE(QV_Library->CloseRequested);
  // The close runs from the event loop; a loaded machine may take a while.
  for (int i = 0; i < 100 && QV_Library->isVisible(); ++i) Pump(50);
  // One more round after the window is hidden, so work still queued by the close is done before
  // the flags are read.
  Pump(50);
  EXPECT_FALSE(QV_Library->isVisible());
  EXPECT_FALSE(QV_Library->Shown);
  EXPECT_FALSE(QV_Library->CloseRequested);
  // Closing only hides it: the same window comes back.
  TQV_Library* same = QV_Library;
  reader.ToolButtonLibraryClick();
  EXPECT_EQ(QV_Library, same);
  QV_Library->close();
}

// The search test throws at the second book. The error must reach the message handler with that
// book's names, while the book found before it stays in the list.
TEST_F(LibraryWindow, AFailedSearchSaysWhichBookAndKeepsWhatItFound) {
  XELLibrary& lib = window->Library;
  XELLibraryFile* first = Book(lib, main, u"A");
  XELLibraryFile* broken = Book(lib, main, u"B");
  broken->fileName = XELWideString(u"broken.txt");
  // Search state and match function are set by hand, so the search runs without the find dialog.
  window->ShownList.searchResult = 1;
  window->ShownList.matchesSearch = [&](XELLibraryFile* b) {
    if (b == broken) throw std::runtime_error("damaged");
    return true;
  };
  std::u16string shown;
  // Takes the place of a message box, which would wait for a user. The handler captures a local
  // variable by reference, so it is removed again right after the selection.
  vcl::SetErrorMessageHandler([&](const std::u16string& text) { shown = text; });
  window->TntTreeViewOther->SetSelected(window->FixedNode(kNodeFound));
  vcl::SetErrorMessageHandler(nullptr);
  EXPECT_EQ(shown, u"Error during file search\r\ndamaged\r\nBook FileName: " + std::u16string(broken->path.View()) +
                       u"\r\nOriginal Book FileName: broken.txt");
  EXPECT_EQ(Shown(lib), (std::vector<XELLibraryFile*>{first}));
  // The broken book adds no row: the header and one book make a RowCount of 2.
  EXPECT_EQ((window->DrawGrid1->RowCount() - 1), 1);
}

// A text set for language 3 has to appear as soon as that language becomes active, without the
// window being made anew. Esc is then tried through the same dispatcher as the command keys.
TEST_F(LibraryWindow, TheCaptionFollowsTheInterfaceLanguageAndEscCloses) {
  window->siLang1.SetText("TextCaption", 3, u"Bibliothek");
  vcl::TsiLangDispatcher::Instance().SetActiveLanguage(3);
  EXPECT_EQ(window->windowTitle(), "Bibliothek");
  // The dispatcher is one instance shared by the whole test program, so the language has to go
  // back to 1 or later tests would compare against the wrong texts.
  vcl::TsiLangDispatcher::Instance().SetActiveLanguage(1);
  EXPECT_EQ(window->windowTitle(), "Library");
  window->show();
  EXPECT_TRUE(window->DispatchCommandKey(0x1B, 0));
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->Shown);
}

// The window made at every start makes no find dialog; the first search
// makes it, in the interface language in force by then.
TEST_F(LibraryWindow, TheFindDialogIsMadeByTheFirstSearchInTheLanguageThenInForce) {
  // Relies on any find dialog of an earlier test having gone together with its window.
  EXPECT_EQ(QV_LibFind, nullptr);
  EXPECT_EQ(window->ShownList.searchResult, 0);
  librarytest::TempDir folder;
  const std::string file = folder.File("German.lng");
  {
    // The stream lives in a block of its own, so it is flushed and closed before the language file
    // is read.
    std::ofstream out(file);
    out << "TQV_LibFind.TextCaption=Suche in der Bibliothek\n";
  }
  vcl::TsiLangDispatcher& languages = vcl::TsiLangDispatcher::Instance();
  ASSERT_GT(languages.LoadLanguageFile(file, 3), 0);
  languages.SetActiveLanguage(3);
  // The first call makes the dialog, and it picks up the language chosen just before.
  TQV_LibFind& find = window->FindDialog();
  EXPECT_EQ(&find, QV_LibFind);
  EXPECT_EQ(find.windowTitle(), "Suche in der Bibliothek");
  languages.SetActiveLanguage(1);
  // A dialog that exists already follows later changes of language as well.
  EXPECT_EQ(find.windowTitle(), "Find Books");
  // Making the dialog starts no search, so the search state is unchanged.
  EXPECT_EQ(window->ShownList.searchResult, 0);
}

// A books folder scanned, looked at and saved; the next start shows the
// same node, current book and opened categories.
TEST(LibraryWindowSavedView, ABooksFolderComesBackAsItWasLeft) {
  WindowsTestApp();
  librarytest::TempDir books;
  // Writes a small but complete book file with its author and category in the PubInfo stream,
  // where the scan finds them.
  auto make = [&](const std::string& name, const char16_t* author, const char16_t* category) {
    XELOpt record;
    record.SetText(kPubInfoAuthor, XELWideString(author));
    record.SetText(kPubInfoCategory, XELWideString(category));
    librarytest::MakeBook(books.File(name),
                          {{u"PubInfo", librarytest::TreeBytes(record)}, {u"Text", librarytest::Text("text")}});
  };
  make("a.qlb", u"Adams", u"Fiction\\Fantasy");
  make("b.qlb", u"Baker", u"Drama");
  make("c.qlb", u"Adams", u"Fiction");
  const XELWideString folder = books.Wide("");
  // The one object that passes from the first window to the second; scan, view and opened
  // categories all go through it.
  XELOpt configuration;
  std::u16string currentPath;
  {
    TQV_Library w;
    w.BooksFolder = folder;
    // The scan returns the number of books it took in, which has to be all three files.
    ASSERT_EQ(w.Library.ScanBooksFolder(folder, configuration, nullptr), 3);
    vcl::TTreeNode* fiction = Child(w.FixedNode(kNodeCategoriesRoot), "Fiction");
    ASSERT_NE(fiction, nullptr);
    w.TntTreeViewCategory->setExpanded(w.TntTreeViewCategory->IndexOf(fiction), true);
    w.TntPageControl->SetActivePageIndex(kTreeAuthors);
    w.TntTreeViewAuthor->SetSelected(Child(w.FixedNode(kNodeAuthorsRoot), "Adams"));
    // Adams wrote a.qlb and c.qlb, so the list for that node has two rows and row 1 differs from
    // the default first row.
    ASSERT_EQ(w.Library.rows.size(), 2u);
    w.Library.current = w.Library.rows[1];
    currentPath = w.Library.current->path.View();
    XELLibraryViewState view;
    // Read before saving, since SaveLibraryState takes the view as an argument and adds it to the
    // rest of the library's state.
    w.GetSelection(view.selectedNode, view.selectedKey, view.currentBook);
    w.Library.SaveLibraryState(configuration, view);
  }
  TQV_Library next;
  next.BooksFolder = folder;
  // The scan comes before both restore steps: nodes and books must exist before marks can open
  // them and a selection can find them.
  ASSERT_EQ(next.Library.ScanBooksFolder(folder, configuration, nullptr), 3);
  XELLibraryViewState view = next.Library.RestoreLibraryState(configuration);
  next.RestoreSelection(view.selectedNode, view.selectedKey, view.currentBook);
  EXPECT_EQ(next.TntPageControl->ActivePageIndex(), kTreeAuthors);
  EXPECT_EQ(next.TntTreeViewAuthor->Selected()->Text, "Adams");
  ASSERT_NE(next.Library.current, nullptr);
  EXPECT_EQ(std::u16string(next.Library.current->path.View()), currentPath);
  vcl::TTreeNode* fiction = Child(next.FixedNode(kNodeCategoriesRoot), "Fiction");
  vcl::TTreeNode* drama = Child(next.FixedNode(kNodeCategoriesRoot), "Drama");
  EXPECT_TRUE(fiction->Expanded);
  EXPECT_TRUE(next.TntTreeViewCategory->isExpanded(next.TntTreeViewCategory->IndexOf(fiction)));
  // Drama was never opened, so only saved marks open nodes and the restore does not simply expand
  // everything.
  EXPECT_FALSE(drama->Expanded);
}

// The form has to catch Esc before the focused control gets it, or an edit could swallow the key
// and leave the form open.
TEST(ClassLibraryControls, EscInAnyControlCancelsAModalFormAndReachesNoControl) {
  WindowsTestApp();
  vcl::TModalForm form;
  auto* edit = new QLineEdit(&form);
  // An event filter sees an event before the control does. It returns false, so it only counts and
  // would not itself keep the key from the edit.
  struct KeyCounter : QObject {
    int keys = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      keys += e->type() == QEvent::KeyPress ? 1 : 0;
      return false;
    }
  } counter;
  edit->installEventFilter(&counter);
  // Queued before ShowModal, which blocks until the form has a result; the timer fires inside the
  // modal loop.
  QTimer::singleShot(0, &form, [&] {
    edit->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QCoreApplication::sendEvent(edit, &press);
  });
  EXPECT_EQ(form.ShowModal(), vcl::mrCancel);
  EXPECT_EQ(counter.keys, 0) << "the control never saw the Esc";
  // The same form is shown a second time, so the earlier cancel must not carry over into the new
  // result.
  QTimer::singleShot(0, &form, [&] { form.SetModalResult(vcl::mrOk); });
  EXPECT_EQ(form.ShowModal(), vcl::mrOk);
}

// The click event reports a change of state, whether the program or the user made it. Setting the
// state the box already has reports nothing.
TEST(ClassLibraryControls, ACheckBoxClicksOnEveryChangeOfItsState) {
  WindowsTestApp();
  vcl::TCheckBox box;
  int clicks = 0;
  box.OnClick = [&] { ++clicks; };
  box.SetChecked(true);
  box.SetState(vcl::cbGrayed);
  box.SetChecked(true);  // grey to checked
  box.SetChecked(true);  // no change
  // Checked, greyed and checked again are three changes; the fourth call changes nothing.
  EXPECT_EQ(clicks, 3);
  box.SetState(vcl::cbGrayed);
  box.click();  // a user's click on a greyed box checks it
  EXPECT_TRUE(box.Checked());
  // Greying adds the fourth click and the user's click the fifth; the state change caused by that
  // click is not counted twice.
  EXPECT_EQ(clicks, 5);
}

// Starts with single changes of selection and goes on to deletions among 1000 children, comparing
// the nodes' own order with the Qt model each time.
TEST(ClassLibraryControls, TheTreeViewTellsEveryChangeOfSelection) {
  WindowsTestApp();
  vcl::TTreeView tree;
  std::vector<vcl::TTreeNode*> changes;
  tree.OnChange = [&](vcl::TTreeNode* n) { changes.push_back(n); };
  vcl::TTreeNode* a = tree.AddChild(nullptr, "a", nullptr);
  vcl::TTreeNode* c = tree.AddChild(nullptr, "c", nullptr);
  // Insert puts the new node in front of the given one, so the order becomes a, b, c and c moves
  // from row 1 to row 2.
  vcl::TTreeNode* b = tree.Insert(c, "b", nullptr);
  EXPECT_EQ(b->Index(), 1);
  EXPECT_EQ(c->Index(), 2);
  tree.SetSelected(a);
  tree.SetSelected(a);
  tree.SetSelected(nullptr);
  // The user's choice arrives the same way.
  tree.selectionModel()->setCurrentIndex(tree.IndexOf(c), QItemSelectionModel::ClearAndSelect);
  // The repeated selection of a is missing here, and clearing the selection shows up as a null
  // node.
  EXPECT_EQ(changes, (std::vector<vcl::TTreeNode*>{a, nullptr, c}));
  tree.Delete(c);  // the selected node goes: no selection, no event
  EXPECT_EQ(tree.Selected(), nullptr);
  EXPECT_EQ(changes.size(), 3u);
  tree.BeginUpdate();
  for (int i = 0; i < 1000; ++i) tree.AddChild(b, QString::number(i), nullptr);
  tree.EndUpdate();
  EXPECT_EQ(tree.model()->rowCount(tree.IndexOf(b)), 1000);
  // Removals one after the other, from the front (each shifts the rows
  // behind it), take the right rows, and the view's model agrees.
  std::vector<vcl::TTreeNode*> kept, gone;
  // The pointers are collected before anything is deleted, because every deletion shifts the rows
  // behind it. Of 1000 children, 334 are kept and 666 go.
  for (std::int32_t i = 0; i < 1000; ++i) (i % 3 == 0 ? kept : gone).push_back(b->Item(i));
  for (std::size_t i = 0; i < gone.size(); ++i) {
    tree.Delete(gone[i]);
    if (i % 100 == 0) {
      // After step i, i + 1 children are gone, which leaves 999 - i. Only every hundredth step is
      // checked.
      EXPECT_EQ(tree.model()->rowCount(tree.IndexOf(b)), 999 - static_cast<int>(i));
    }
  }
  ASSERT_EQ(b->Count(), static_cast<std::int32_t>(kept.size()));
  for (std::int32_t r = 0; r < b->Count(); ++r) {
    EXPECT_EQ(b->Item(r), kept[static_cast<std::size_t>(r)]);
    EXPECT_EQ(b->Item(r)->Index(), r);
    // Every third child was kept, so row r shows 3r: the last row, 333, shows 999.
    EXPECT_EQ(tree.model()->index(r, 0, tree.IndexOf(b)).data().toString(), QString::number(r * 3));
  }
}

TEST(ClassLibraryControls, DeletionsInsideAnUpdateBracketCloseUpOnceAtItsEnd) {
  // Books leaving together (a folder gone) take their nodes out of parents
  // of 10^5 children inside the trees' brackets: each deletion leaves a
  // hole, the parent closes up when the outermost bracket ends, and what the
  // tree and its model show then is what deleting one by one gives.
  WindowsTestApp();
  vcl::TTreeView tree;
  // Compares as numbers, since as text \"10\" would sort before \"2\". AddChildInOrder below
  // relies on it.
  tree.CompareNodes = [](const vcl::TTreeNode* a, const vcl::TTreeNode* b) {
    return a->Text.toInt() - b->Text.toInt();
  };
  std::vector<vcl::TTreeNode*> changes;
  tree.OnChange = [&](vcl::TTreeNode* n) { changes.push_back(n); };
  vcl::TTreeNode* p = tree.AddChild(nullptr, "p", nullptr);
  vcl::TTreeNode* q = tree.AddChild(nullptr, "q", nullptr);
  // Gives the even numbers from 0 to 5998, which leaves room between neighbours for the \"1\"
  // added later.
  for (int i = 0; i < 3000; ++i) tree.AddChild(p, QString::number(i * 2), nullptr);
  for (int i = 0; i < 10; ++i) tree.AddChild(tree.AddChild(q, QString::number(i), nullptr), "leaf", nullptr);
  tree.Expand(p);
  // Child 5 is among those deleted, as 5 % 3 is not 0, so the selection has to go inside the
  // bracket.
  tree.SetSelected(p->Item(5));
  // Forgets the event of the selection just made, so the list must be empty at the end if the
  // deletions report none.
  changes.clear();
  std::vector<vcl::TTreeNode*> gone;
  std::vector<QString> kept;
  for (int i = 0; i < 3000; ++i) {
    if (i % 3 == 0)
      kept.push_back(QString::number(i * 2));
    else
      gone.push_back(p->Item(i));
  }
  // A fixed seed repeats the same deletion order on every run, so a failure can be reproduced.
  std::mt19937 random(61);
  std::shuffle(gone.begin(), gone.end(), random);
  tree.BeginUpdate();
  // The brackets are nested, so only the second EndUpdate may close up the parents.
  tree.BeginUpdate();
  for (std::size_t i = 0; i < gone.size(); ++i) {
    tree.Delete(gone[i]);
    if (i == gone.size() / 2) {
      // Asked for in the middle, the parent answers as it stands, and the
      // deletions that follow still find their nodes.
      EXPECT_EQ(p->Count(), 3000 - static_cast<std::int32_t>(i) - 1);
      tree.AddChildInOrder(p, "1", nullptr);  // filed in order at the bracket's end
      // Kept children read 0, 6, 12 and so on, so \"1\" belongs at index 1.
      kept.insert(kept.begin() + 1, "1");
      // Leaves a hole in a second parent, which is deleted whole later while that hole is still
      // open.
      tree.Delete(q->Item(3));
    }
  }
  EXPECT_EQ(tree.Selected(), nullptr);  // the selected node went, without an event
  tree.Delete(q->Item(0));              // a parent with a hole of its own goes with it
  tree.Delete(q);
  tree.EndUpdate();
  EXPECT_EQ(p->Count(), static_cast<std::int32_t>(kept.size()));  // the inner bracket ends nothing
  tree.EndUpdate();
  EXPECT_TRUE(changes.empty());
  ASSERT_EQ(tree.Items().Count(), 1);
  ASSERT_EQ(p->Count(), static_cast<std::int32_t>(kept.size()));
  // Taken after the outermost bracket has ended, when nodes and model rows agree again.
  const QModelIndex parent = tree.IndexOf(p);
  ASSERT_EQ(tree.model()->rowCount(parent), static_cast<int>(kept.size()));
  for (std::int32_t r = 0; r < p->Count(); ++r) {
    EXPECT_EQ(p->Item(r)->Text, kept[static_cast<std::size_t>(r)]);
    EXPECT_EQ(p->Item(r)->Index(), r);
    EXPECT_EQ(tree.model()->index(r, 0, parent).data().toString(), kept[static_cast<std::size_t>(r)]);
  }
  // Outside a bracket the tree goes on as before.
  tree.Delete(p->Item(0));
  EXPECT_EQ(tree.model()->rowCount(parent), static_cast<int>(kept.size()) - 1);
  // With \"0\" gone, the child added inside the bracket moves up to the first row.
  EXPECT_EQ(p->Item(0)->Text, "1");
}

TEST_F(LibraryWindow, BooksWhoseFilesWentLeaveTheTreesTogetherWhenSaved) {
  // Edited books whose files have gone (a folder on a drive no longer there)
  // are marked missing as their edits are saved: their author nodes leave
  // the tree, many inside one bracket, a few one by one, with the same
  // result. The save is the one the window runs as the program closes.
  for (const int n : {5, 3000}) {
    // Each round starts with a new window, so the small and the large case do not influence each
    // other; main has to follow it.
    window = std::make_unique<TQV_Library>();
    main = new XELLibraryCollection(window->Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
    XELLibraryFile* stays = Book(window->Library, main, u"Stays");
    stays->modified = false;  // nothing to save: it stays what it is
    std::vector<XELLibraryFile*> gone;
    for (int i = 0; i < n; ++i)
      gone.push_back(Book(window->Library, main, u"Gone " + QString::number(i).toStdU16String()));
    vcl::TTreeNode* authors = window->FixedNode(kNodeAuthorsRoot);
    ASSERT_EQ(authors->Count(), n + 1);
    // The selected node is one that will leave, which is how the check at the end can find the
    // selection empty.
    window->TntTreeViewAuthor->SetSelected(Child(authors, "Gone 1"));
    // Only edited books are tried when saving, so an unmodified one would never be found missing
    // and the test would prove nothing.
    for (XELLibraryFile* b : gone) ASSERT_TRUE(b->modified);
    XELOpt saved;
    // Saving each edit finds no file behind it, marks the book missing and takes it out of the
    // trees. The book Stays is skipped because it has nothing to save.
    window->SaveLibraryState(saved);
    for (XELLibraryFile* b : gone) EXPECT_TRUE(b->missing);
    EXPECT_FALSE(stays->missing);
    EXPECT_EQ(Texts(*authors), (std::vector<QString>{"Stays"})) << n << " books";
    EXPECT_EQ(window->TntTreeViewAuthor->model()->rowCount(window->TntTreeViewAuthor->IndexOf(authors)), 1);
    EXPECT_EQ(window->TntTreeViewAuthor->Selected(), nullptr);
  }
}

// --- The book grid in the window ------------------------------------------------

class LibraryGrid : public LibraryWindow {
 protected:
  void SetUp() override {
    LibraryWindow::SetUp();
    window->resize(900, 600);
    // Column 4 is the title and 23 the percent; the set must be stored before BuildGridColumns
    // reads it.
    XELWriteListOption(*window->Library.options.FindOrAdd(kOptionColumnSet), {{4, false}, {23, false}});
    for (int i = 0; i < 3; ++i) {
      books[i] = Book(window->Library, main, kAuthors[i]);
      // The fields are written directly, after the book was filed under its author, so they have
      // to be in place before the list is built below.
      books[i]->title = XELWideString(kTitles[i]);
      books[i]->percent = kPercents[i];
    }
    window->BuildGridColumns();
    // \"All books\" is selected from the start, so the change is forced to list the three books.
    Select(window->TntTreeViewOther, window->FixedNode(kNodeAllBooks));
  }
  std::u16string Titles() const {
    std::u16string out;
    for (XELLibraryFile* b : window->Library.rows) out += std::u16string(b->title.View()) + u",";
    return out;
  }
  // A click at the middle of a grid cell.
  void Click(std::int32_t column, std::int32_t row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    window->DrawGrid1->SetTopRow(1);  // the hidden window's grid shows one row
    // Row 0 is the header, so grid row n belongs to the book at rows[n - 1].
    const QPoint at = window->DrawGrid1->CellRect(column, row).center();
    // Press and release both belong to a click: a header sorts on the release, which is also where
    // the end of a column drag is told apart.
    window->DrawGrid1MouseDown(Qt::LeftButton, modifiers, at.x(), at.y());
    window->DrawGrid1MouseUp(Qt::LeftButton, at.x(), at.y());
  }
  static constexpr const char16_t* kAuthors[3] = {u"Baker", u"Adams", u"Carter"};
  // Chosen so that the orders differ: as made 10, 9, 1; by percent 1, 10, 9; by title with natural
  // digits 1, 9, 10.
  static constexpr const char16_t* kTitles[3] = {u"x 10", u"x 9", u"x 1"};
  static constexpr int kPercents[3] = {50, 100, 5};
  XELLibraryFile* books[3] = {};
};

TEST_F(LibraryGrid, HeaderClicksSortAndToggleAndModesRestoreTheirColumns) {
  ASSERT_EQ(window->Columns.size(), 2u);
  EXPECT_EQ(Titles(), u"x 10,x 9,x 1,");
  Click(1, 0);  // Percent
  // Percents 5, 50 and 100 in ascending order; the second click on the same header turns it round.
  EXPECT_EQ(Titles(), u"x 1,x 10,x 9,");
  Click(1, 0);
  EXPECT_EQ(Titles(), u"x 9,x 10,x 1,");
  Click(0, 0);  // Title: ascending, natural digits
  EXPECT_EQ(Titles(), u"x 1,x 9,x 10,");
  // The release that ends a column drag does not sort.
  window->DrawGrid1ColumnMoved(1, 0);
  EXPECT_EQ(window->Columns[0].id, 23);
  // The move is remembered until the next release, which is then taken as the end of the drag and
  // leaves the order alone.
  window->DrawGrid1MouseUp(Qt::LeftButton, 5, 5);
  EXPECT_EQ(Titles(), u"x 1,x 9,x 10,");

  // Mode B has no columns of its own: column 1 alone; back in A the widths
  // it had come back.
  window->Columns[0].width = 99;
  window->ApplySortMode(1);
  ASSERT_EQ(window->Columns.size(), 1u);
  EXPECT_EQ(window->Columns[0].id, 1);
  EXPECT_EQ(window->Library.sortColumn, 0);
  window->ApplySortMode(0);
  ASSERT_EQ(window->Columns.size(), 2u);
  EXPECT_EQ(window->Columns[0].id, 4) << "the stored order, not the dragged one";
  // The width was set while the percent column stood first. It comes back at position 1, so widths
  // are kept by column and not by place.
  EXPECT_EQ(window->Columns[1].width, 99);

  // A header click in a recent-books view shows all books sorted by it.
  Select(window->TntTreeViewOther, window->FixedNode(kNodeLastBooks));
  // The recent-books view has a sort mode of its own, which a header click has to leave for mode
  // 0.
  EXPECT_EQ(window->Library.sortMode, 12);
  Click(1, 0);
  EXPECT_EQ(window->TntTreeViewOther->Selected(), window->FixedNode(kNodeAllBooks));
  EXPECT_EQ(window->Library.sortMode, 0);
  EXPECT_EQ(Titles(), u"x 1,x 10,x 9,");
}

// Each step changes the selection in another way and then reads the status panels and the edit
// panel, so a step that does not refresh them shows up at once.
TEST_F(LibraryGrid, ClicksSelectAndTheStatusBarAndEditPanelFollow) {
  Click(0, 1);
  EXPECT_EQ(window->StatusText(1), u"Listed books: 3");
  EXPECT_EQ(window->StatusText(2), u"Selected books: 1");
  // The size in kilobytes is rounded up, so 100 bytes read as 1KB and not as 0.
  EXPECT_EQ(window->StatusText(3), u"Size of the selected books: 100  (1KB)");
  EXPECT_TRUE(window->TntEditTitle->isEnabled());
  EXPECT_EQ(window->TntEditTitle->text(), "x 10");
  // Extends from the book clicked before, row 1, to row 3, which selects all three.
  Click(0, 3, Qt::ShiftModifier);
  EXPECT_EQ(window->StatusText(2), u"Selected books: 3");
  // Several books: the panel shows the group-editing hint with the key.
  EXPECT_FALSE(window->TntEditTitle->isEnabled());
  EXPECT_EQ(window->TntEditTitle->text(), "Use menu or press 'Space' for group editing");
  Click(0, 2, Qt::ControlModifier);
  EXPECT_EQ(window->StatusText(2), u"Selected books: 2");
  // The Ctrl click takes the middle book out of the selection and still makes it the current one,
  // so current and selected are separate states.
  EXPECT_EQ(window->Library.current, window->Library.rows[1]);
  EXPECT_FALSE(window->Library.rows[1]->selected);
  // Keys: a plain Down clears the range.
  window->DrawGrid1KeyDown(0x28, 0);
  EXPECT_EQ(window->StatusText(2), u"Selected books: 1");
  EXPECT_EQ(window->Library.current, window->Library.rows[2]);
  // Persistent selection: a check column, marks counted in panels 4 and 5.
  EXPECT_TRUE(window->StatusText(4).empty());
  window->SetPersistentSelection(true);
  // The check column goes in front and shifts the others by one, so column 0 is now the check box
  // and no longer the title.
  ASSERT_EQ(window->Columns[0].id, kGridColumnCheck);
  // Marks the selected books, here only rows[2]. Marks are counted apart from the selection.
  window->RunCommand(kCmdSelect);
  EXPECT_EQ(window->StatusText(4), u"Marked books: 1");
  // A click inside a check box toggles the mark and leaves the selection.
  XELLibraryFile* first = window->Library.rows[0];
  Click(0, 1);
  EXPECT_TRUE(first->marked);
  EXPECT_FALSE(first->selected);
  EXPECT_EQ(window->StatusText(4), u"Marked books: 2");
  EXPECT_TRUE(window->MenuItems[kCmdInvert]->isEnabled());
  window->SetPersistentSelection(false);
  EXPECT_NE(window->Columns[0].id, kGridColumnCheck);
}

// Imports one file already inside the books folder and copies another from outside it, both with
// real files, because the book is read and saved on the way.
TEST_F(LibraryGrid, ImportedBooksGetTheirFieldsAndCopiesTheirNumbers) {
  librarytest::TempDir dir;
  std::filesystem::create_directories(dir.File("books"));
  window->BooksFolder = dir.Wide("books/");
  importtest::MakeQlb(dir.File("books/Novel.qlb"));
  XELLibraryFile* book =
      window->AddImportedBook(false, false, dir.Wide("books/Novel.qlb"), XELWideString(u"Smith &  Jones"),
                              XELWideString(u"  The   Title "), {}, XELWideString(u"en"), {}, true);
  ASSERT_NE(book, nullptr);
  ASSERT_FALSE(book->missing);
  EXPECT_EQ(window->LastImportedBook, book);
  // The ampersand is dropped and runs of spaces become one; the title also loses the spaces at its
  // ends.
  EXPECT_EQ(book->author.View(), u"Smith Jones");
  EXPECT_EQ(book->title.View(), u"The Title");
  EXPECT_EQ(book->language.View(), u"en");
  // An import leaves the last access empty, while the copy made below gets one.
  EXPECT_TRUE(book->lastAccessText.empty());
  EXPECT_FALSE(book->modified) << "saved";

  // A book of an outside folder is copied beside it under the next number.
  importtest::MakeQlb(dir.File("Novel.qlb"));
  XELLibraryFile* copy = window->CopyBookToMainLibrary(dir.Wide("Novel.qlb"), true);
  ASSERT_NE(copy, nullptr);
  // Novel.qlb is taken in the books folder by the imported book, so the copy gets the first free
  // number instead of replacing it.
  EXPECT_EQ(XELExtractFileName(copy->path).View(), u"Novel - 01.qlb");
  EXPECT_FALSE(copy->lastAccessText.empty());
  // A source that does not exist gives null, and no empty target may be left behind in the folder.
  EXPECT_EQ(window->CopyBookToMainLibrary(dir.Wide("absent.qlb"), true), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.File("books/absent.qlb")));
}

TEST_F(LibraryGrid, BooksImportedIntoALargeSortedListGoToTheirPlaces) {
  // 100,000 books sorted by title (the header), then 100 imported ones: each
  // new book goes to its row, and the list stays what a full sort gives.
  window->BeginTreesUpdate();
  // The loop runs between BeginTreesUpdate and EndTreesUpdate, so the trees close up once and not
  // after every book.
  for (int i = 0; i < 100000; ++i) {
    XELLibraryFile* b = Book(window->Library, main, u"Author " + std::u16string(1, u'A' + i % 26));
    // 100003 is prime, so the remainders are all different and well scattered: i = 1 gives 7919, i
    // = 13 gives 102947 - 100003 = 2944. The product stays below the limit of a 32-bit int.
    b->title = XELWideString(u"x " + QString::number((i * 7919) % 100003).toStdU16String());
  }
  window->EndTreesUpdate();
  Select(window->TntTreeViewOther, window->FixedNode(kNodeAllBooks));
  Click(0, 0);  // Title
  ASSERT_EQ(window->Library.sortColumn, 4);
  // 100,000 books and the three of the fixture.
  ASSERT_EQ(window->Library.rows.size(), 100003u);

  librarytest::TempDir dir;
  std::filesystem::create_directories(dir.File("books"));
  window->BooksFolder = dir.Wide("books/");
  std::vector<XELLibraryFile*> imported;
  for (int i = 0; i < 100; ++i) {
    const std::string name = "books/New" + std::to_string(i) + ".qlb";
    importtest::MakeQlb(dir.File(name));
    // Nearly all of these titles exist already, as multiples of 997 up to 98703 fall among the
    // scattered numbers. The place among equal titles therefore has to match a full sort too.
    XELLibraryFile* book =
        window->AddImportedBook(false, false, dir.Wide(name), {},
                                XELWideString(u"x " + QString::number(i * 997).toStdU16String()), {}, {}, {}, false);
    ASSERT_NE(book, nullptr);
    // In place at once, not left for a later sort.
    ASSERT_EQ(window->Library.rows.size(), static_cast<std::size_t>(window->Library.rowCount));
    // A negative row would be turned into a huge index in the next check, so it is ruled out
    // first.
    ASSERT_GE(book->row, 0);
    ASSERT_EQ(window->Library.rows[static_cast<std::size_t>(book->row)], book);
    imported.push_back(book);
  }
  // A copy, since the library's own vector is emptied and rebuilt below for the comparison.
  const std::vector<XELLibraryFile*> placed = window->Library.rows;
  ASSERT_EQ(placed.size(), 100103u);
  // Every insertion shifts the rows behind it, so each book's stored row has to be brought along:
  // rows[i]->row must be i for the whole list.
  for (std::size_t i = 0; i < placed.size(); ++i) ASSERT_EQ(placed[i]->row, static_cast<std::int32_t>(i));
  // The same rows as a sort of the whole list.
  window->Library.rows.clear();
  // With the rows cleared, the refresh has to build and sort them from scratch.
  window->RefreshGridRows();
  EXPECT_TRUE(window->Library.rows == placed);
  for (XELLibraryFile* book : imported) EXPECT_TRUE(book->listed);
}

// Only the difference between the two row heights is tested, as the height itself depends on the
// fonts of the machine.
TEST_F(LibraryGrid, TheLibraryFontSetsTheRowHeightAndTheCheckColumn) {
  window->SetPersistentSelection(true);
  const std::int32_t before = window->DrawGrid1->DefaultRowHeight();
  window->Library.options.SetInt(266, 24);
  window->ApplyLibraryFont();
  const std::int32_t after = window->DrawGrid1->DefaultRowHeight();
  EXPECT_GT(after, before);
  // The check column is as wide as a row is high, plus 4. The window's column record and the
  // grid's own width have to be changed together.
  EXPECT_EQ(window->Columns[0].width, after + 4);
  EXPECT_EQ(window->DrawGrid1->ColumnWidths()[0], after + 4);
  EXPECT_EQ(window->TntEditTitle->font().pointSize(), 24);
}

TEST_F(LibraryGrid, EditsAreStoredWhenTheControlIsLeftAndAFailingPreviewIsSkipped) {
  Click(0, 1);
  XELLibraryFile* book = window->Library.current;
  int reads = 0;
  // Counts the attempt before it throws, so a retry on a later tick would raise the count above 1.
  window->LoadBookPreview = [&](XELLibraryFile*) -> bool {
    ++reads;
    throw std::runtime_error("unreadable");
  };
  window->Library.options.SetInt(kOptionPreviewDelay, 0);  // Instant
  // The first tick only takes note of the current book; reading starts with the second.
  window->PreviewTimerTick();
  EXPECT_EQ(window->Preview.book, book);
  window->PreviewTimerTick();
  window->PreviewTimerTick();
  EXPECT_EQ(reads, 1) << "read once on the second tick, then skipped";
  // The busy flag has to be cleared on the way out of the exception too, or no later preview would
  // start.
  EXPECT_FALSE(window->PreviewBusy);

  window->TntEditTitle->setText("  Renamed  ");
  // QLineEdit::setText clears the modified flag, so it is set by hand to look like typing. Leaving
  // the control then stores the text, trimmed, and clears the flag.
  window->TntEditTitle->setModified(true);
  window->TntControlExit();
  EXPECT_EQ(book->title.View(), u"Renamed");
  EXPECT_FALSE(window->TntEditTitle->isModified());
}

}  // namespace
