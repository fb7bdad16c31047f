// The library window's edit panel through the real window: its boxes keep
// room for their text at the smallest and a common window size in every
// interface language, the store button follows what differs from the
// record, a store brings the book back into view and gives the grid the
// focus; and the window's tool bar and menus around it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "XEL_Options.h"
#include "library_ui/windows/TQV_Library.h"
#include "library_ui_test_util.h"
#include "platform/vcl/vcl_localize.h"

namespace {

using libuitest::WaitFor;

class EditPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowsTestApp();
    window = std::make_unique<TQV_Library>();
    main = new XELLibraryCollection(window->Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
    baker = Make("baker.qlb", u"Baker", u"Bread");
    adams = Make("adams.qlb", u"Adams", u"Apples");
    window->LoadBookPreview = [](XELLibraryFile*) { return true; };
    window->BuildGridColumns();
    window->resize(900, 600);
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    vcl::ProcessMessages();
  }
  void TearDown() override {
    window.reset();
    vcl::TsiLangDispatcher::Instance().SetActiveLanguage(1);
  }
  // A book the save can write: a real container with one paragraph.
  XELLibraryFile* Make(const std::string& name, const std::u16string& author, const std::u16string& title) {
    XELOpt options;
    librarytest::TextBuilder text;
    text.Word(title).Space().Word(u"words").End();
    librarytest::MakeBook(dir.File(name), {{u"Text", text.Bytes_()},
                                           {u"Index", text.lines},
                                           {u"IndexRaw", text.lines},
                                           {u"Options", librarytest::TreeBytes(options)}});
    auto* book = new XELLibraryFile(window->Library, nullptr, main, "100", dir.Wide(name));
    book->SetTitle(XELWideString(title));
    book->SetAuthor(XELWideString(author));
    book->modified = false;
    book->AddToAuthorTree();
    book->AddToCategoryTree();
    return book;
  }
  // Makes the book the current and previewed one, as a click and the
  // preview timer's tick do.
  void Show(vcl::TTreeView* tree, vcl::TTreeNode* node, XELLibraryFile* book) {
    window->TntPageControl->SetActivePageIndex(tree->Tag);
    tree->SetSelected(nullptr);
    tree->SetSelected(node);
    ASSERT_TRUE(book->listed);
    for (XELLibraryFile* b : window->Library.rows) b->selected = b == book;
    window->Library.current = book;
    window->Selection.Recount();
    window->ShowCurrentBook();
    window->Library.options.SetInt(kOptionPreviewDelay, 0);
    window->PreviewTimerTick();
    ASSERT_EQ(window->Preview.book, book);
  }
  vcl::TTreeNode* AuthorNode(const QString& name) {
    vcl::TTreeNode* authors = window->FixedNode(kNodeAuthorsRoot);
    for (std::int32_t i = 0; i < authors->Count(); ++i)
      if (authors->Item(i)->Text == name) return authors->Item(i);
    return nullptr;
  }
  librarytest::TempDir dir;
  std::unique_ptr<TQV_Library> window;
  XELLibraryCollection* main = nullptr;
  XELLibraryFile* baker = nullptr;
  XELLibraryFile* adams = nullptr;
};

std::string LanguageFile(int language) {
  return std::string(XEL_TEST_DATA) + "/../data/interface/" + vcl::TsiLangDispatcher::LanguageName(language) + ".txt";
}

TEST_F(EditPanel, BoxesKeepRoomForTheirTextAtEverySizeAndLanguage) {
  vcl::TsiLangDispatcher& d = vcl::TsiLangDispatcher::Instance();
  for (int language : {3, 4, 5}) ASSERT_GT(d.LoadLanguageFile(LanguageFile(language), language), 0);
  Show(window->TntTreeViewOther, window->FixedNode(kNodeAllBooks), baker);
  TQV_Library& w = *window;
  QWidget* boxes[] = {w.TntMemoAuthor, w.TntEditTitle,    w.TntEditSeries,
                      w.TntEditNumber, w.TntMemoCategory, w.TntMemoComments};
  QLabel* labels[] = {w.LabelAuthor, w.LabelTitle, w.LabelSeries, w.LabelNumber, w.LabelCategory, w.LabelComments};
  QToolButton* buttons[] = {w.SpeedButtonFindAuthor, w.SpeedButtonFindSeries, w.SpeedButtonStore};
  for (int language : {1, 3, 4, 5}) {
    d.SetActiveLanguage(language);
    for (QSize size : {QSize(640, 480), QSize(1280, 800)}) {
      w.resize(size);
      vcl::ProcessMessages();
      const std::string where = std::string(vcl::TsiLangDispatcher::LanguageName(language)) + " " +
                                std::to_string(size.width()) + "x" + std::to_string(size.height());
      ASSERT_EQ(w.width(), size.width()) << where;
      const int letter = w.TntEditTitle->fontMetrics().averageCharWidth();
      for (QWidget* box : boxes) {
        EXPECT_TRUE(box->isVisible()) << where;
        // Room for a few digits in the number box, a dozen letters in the others.
        const int least =
            box == w.TntEditNumber ? box->fontMetrics().horizontalAdvance(QStringLiteral("00000")) : 12 * letter;
        EXPECT_GE(box->width(), least) << where << " box " << box->metaObject()->className();
        EXPECT_GE(box->height(), box->fontMetrics().height()) << where;
        if (auto* line = qobject_cast<QLineEdit*>(box)) {
          EXPECT_GE(line->height(), line->minimumSizeHint().height()) << where;
        }
      }
      for (QLabel* label : labels) {
        EXPECT_TRUE(label->isVisible()) << where;
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << where << " label " << label->text().toStdString() << " panel " << w.PanelEdit->width();
      }
      for (QToolButton* b : buttons) {
        EXPECT_TRUE(b->isVisible()) << where;
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << where << " " << b->text().toStdString();
      }
      // Nothing lies on anything else.
      std::vector<std::pair<QWidget*, QRect>> placed;
      auto add = [&](QWidget* x) { placed.push_back({x, QRect(x->mapTo(w.PanelEdit, QPoint(0, 0)), x->size())}); };
      for (QWidget* x : boxes) add(x);
      for (QWidget* x : labels) add(x);
      for (QWidget* x : buttons) add(x);
      for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_TRUE(w.PanelEdit->rect().contains(placed[i].second)) << where << " " << i;
        for (std::size_t j = i + 1; j < placed.size(); ++j)
          EXPECT_FALSE(placed[i].second.intersects(placed[j].second)) << where << " " << i << " and " << j;
      }
    }
  }
  d.SetActiveLanguage(3);
  EXPECT_EQ(w.LabelSeries->text(), "Reihe");
  EXPECT_EQ(w.SpeedButtonStore->text(), "Speichern");
}

TEST_F(EditPanel, TheStoreButtonIsOnWhileABoxDiffersFromTheRecord) {
  Show(window->TntTreeViewOther, window->FixedNode(kNodeAllBooks), baker);
  TQV_Library& w = *window;
  EXPECT_FALSE(w.SpeedButtonStore->isEnabled());
  struct Case {
    std::function<void(const QString&)> set;
    QString original;
  } cases[] = {
      {[&](const QString& t) { w.TntEditTitle->setText(t); }, "Bread"},
      {[&](const QString& t) { w.TntEditSeries->setText(t); }, ""},
      {[&](const QString& t) { w.TntEditNumber->setText(t); }, ""},
      {[&](const QString& t) { w.TntMemoAuthor->setPlainText(t); }, "Baker"},
      {[&](const QString& t) { w.TntMemoCategory->setPlainText(t); }, ""},
      {[&](const QString& t) { w.TntMemoComments->setPlainText(t); }, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    cases[i].set(cases[i].original + "x");
    EXPECT_TRUE(w.SpeedButtonStore->isEnabled()) << i;
    cases[i].set(cases[i].original);
    EXPECT_FALSE(w.SpeedButtonStore->isEnabled()) << i << ": typed back as it was";
  }
  // Clicking it stores, and the button goes off again.
  w.TntEditTitle->setText("Rye");
  w.TntEditTitle->setModified(true);
  w.SpeedButtonStore->click();
  EXPECT_EQ(baker->title.View(), u"Rye");
  EXPECT_FALSE(w.SpeedButtonStore->isEnabled());
  // Several books: nothing to store.
  for (XELLibraryFile* b : w.Library.rows) b->selected = true;
  w.Selection.Recount();
  w.ShowCurrentBook();
  EXPECT_FALSE(w.SpeedButtonStore->isEnabled());
  EXPECT_FALSE(w.LabelTitle->isEnabled());
}

TEST_F(EditPanel, AStoreShowsTheBooksNewNodeWhenItLeftTheList) {
  // A second book keeps the "Baker" node when the first leaves it.
  Make("baker2.qlb", u"Baker", u"Buns");
  vcl::TTreeNode* bakerNode = AuthorNode("Baker");
  ASSERT_NE(bakerNode, nullptr);
  Show(window->TntTreeViewAuthor, bakerNode, baker);
  TQV_Library& w = *window;
  w.TntMemoAuthor->setPlainText("Zeta");
  w.TntMemoAuthor->document()->setModified(true);
  w.TntControlExit();
  EXPECT_EQ(baker->author.View(), u"Zeta");
  // The book left "Baker": the window goes to its new author node and row.
  ASSERT_NE(AuthorNode("Zeta"), nullptr);
  EXPECT_EQ(w.TntTreeViewAuthor->Selected(), AuthorNode("Zeta"));
  EXPECT_TRUE(baker->listed);
  EXPECT_EQ(w.Library.current, baker);

  // On the categories page a book whose categories were all taken away
  // goes to "Category is unknown".
  adams->SetCategory(XELWideString(u"Fruit"));
  adams->modified = false;
  adams->AddToCategoryTree();
  Make("pears.qlb", u"Pearson", u"Pears")->SetCategory(XELWideString(u"Fruit"));
  vcl::TTreeNode* categories = w.FixedNode(kNodeCategoriesRoot);
  vcl::TTreeNode* fruit = nullptr;
  for (std::int32_t i = 0; i < categories->Count(); ++i)
    if (categories->Item(i)->Text == "Fruit") fruit = categories->Item(i);
  ASSERT_NE(fruit, nullptr);
  Show(w.TntTreeViewCategory, fruit, adams);
  w.TntMemoCategory->setPlainText("");
  w.TntMemoCategory->document()->setModified(true);
  w.TntControlExit();
  EXPECT_EQ(w.TntTreeViewCategory->Selected(), w.FixedNode(kNodeUnknownCategory))
      << w.TntTreeViewCategory->Selected()->Text.toStdString();
  // Its row is scrolled to: the grid's next drawing makes it current.
  EXPECT_TRUE(adams->listed);
  w.DrawGrid1->Repaint();
  EXPECT_TRUE(WaitFor([&] { return w.Library.current == adams; }, 5000));
}

TEST_F(EditPanel, LeavingABoxGivesTheGridTheFocusUnlessAnotherBoxTakesIt) {
  Show(window->TntTreeViewOther, window->FixedNode(kNodeAllBooks), baker);
  TQV_Library& w = *window;
  w.TntEditTitle->setFocus();
  ASSERT_TRUE(WaitFor([&] { return w.TntEditTitle->hasFocus(); }, 5000));
  w.TntEditTitle->setText("Rye");
  w.TntEditTitle->setModified(true);
  // Tab on to the series box: stored, and the series box keeps the focus.
  w.TntEditSeries->setFocus(Qt::TabFocusReason);
  vcl::ProcessMessages();
  EXPECT_EQ(baker->title.View(), u"Rye");
  EXPECT_TRUE(w.TntEditSeries->hasFocus());
  // To the trees: the grid takes it, so Delete, Export and Copy find it.
  w.TntTreeViewOther->setFocus(Qt::MouseFocusReason);
  EXPECT_TRUE(WaitFor([&] { return w.DrawGrid1->hasFocus(); }, 5000))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
  // The store button stores from a box that keeps its focus meanwhile.
  w.TntEditNumber->setFocus();
  ASSERT_TRUE(WaitFor([&] { return w.TntEditNumber->hasFocus(); }, 5000));
  w.TntEditNumber->setText("7");
  w.TntEditNumber->setModified(true);
  w.SpeedButtonStore->click();
  EXPECT_EQ(baker->seriesNumberText.View(), u"7");
  EXPECT_TRUE(WaitFor([&] { return w.DrawGrid1->hasFocus(); }, 5000));
}

TEST_F(EditPanel, MarkingWaitsForPersistentSelectionAndTheCopiesStandInExport) {
  TQV_Library& w = *window;
  for (std::int32_t entry : {kCmdSelect, kCmdDeselect, kCmdInvert}) EXPECT_FALSE(w.MenuItems[entry]->isEnabled());
  w.SetPersistentSelection(true);
  for (std::int32_t entry : {kCmdSelect, kCmdDeselect, kCmdInvert}) EXPECT_TRUE(w.MenuItems[entry]->isEnabled());
  w.SetPersistentSelection(false);
  for (std::int32_t entry : {kCmdSelect, kCmdDeselect, kCmdInvert}) EXPECT_FALSE(w.MenuItems[entry]->isEnabled());

  auto menuOf = [&](std::int32_t entry) {
    for (QAction* m : w.menuBar()->actions())
      if (m->menu() != nullptr && m->menu()->actions().contains(w.MenuItems[entry])) return m->menu()->objectName();
    return QString();
  };
  EXPECT_EQ(menuOf(kCmdCopyBooks), "MenuExport");
  EXPECT_EQ(menuOf(kCmdCopyBooksCollection), "MenuExport");
  EXPECT_EQ(menuOf(kCmdCopyFromExtLibrary), "MenuCollections");

  // The clipboard's tool button sits next to the file import's and runs
  // the clipboard import's command.
  ASSERT_NE(w.ToolButtonAddClip, nullptr);
  EXPECT_TRUE(w.ToolButtonAddClip->isVisible());
  EXPECT_EQ(w.ToolButtonAddClip->toolTip(), "Import text from the Clipboard");
}

}  // namespace

namespace {

// Showing the library from the reader: the reading session ends there (the
// time in the library is no reading time), and the reader's reading speed
// is what the "NegativeTime" column reckons with.
TEST(LibraryShowing, EndsTheReadingSessionAndTakesTheReadersSpeed) {
  WindowsTestApp();
  librarytest::TempDir folder;
  std::filesystem::create_directories(folder.File("Books-anna/"));
  auto reader = libuitest::StartLibraryOnly(folder.File(""));
  reader->Options.SetCharsPerSecond(10);
  reader->SessionStart = 0;
  reader->MarkSessionStart();
  ASSERT_NE(reader->SessionStart, 0);
  reader->ToolButtonLibraryClick();
  ASSERT_TRUE(WaitFor([] { return QV_Library != nullptr && QV_Library->DeferredRuns > 0; }, 5000));
  EXPECT_EQ(reader->SessionStart, 0) << "the session ended when the library showed";
  EXPECT_EQ(QV_Library->Library.readingSpeed, 10);
  auto* main = QV_Library->Library.firstCollection;
  ASSERT_NE(main, nullptr);
  auto* book = new XELLibraryFile(QV_Library->Library, nullptr, main, "100", XELWideString(u"/books/speed.qlb"));
  book->letterCountText = "72000";
  EXPECT_EQ(book->GetNegativeTimeText(), "2:00") << "72,000 letters at 10 a second";
  delete book;
  // Closing the library starts a new session.
  QV_Library->close();
  EXPECT_TRUE(WaitFor([&] { return reader->SessionStart != 0; }, 5000));
}

}  // namespace
