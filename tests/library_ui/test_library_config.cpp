// The library window as the program starts it: the library options and the
// saved view taken from Global.cfg by the main window's start-up, the
// default column sets of a first start, the sort chosen with the keys and
// the header kept across a restart, the preview pane filled once the book's
// file was read, the commands the menus offer, and a record that goes while
// it is previewed.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <string>
#include <vector>

#include "../library/library_test_util.h"
#include "../windows/windows_test_app.h"
#include "TQV_Main.h"
#include "XEL_Config.h"
#include "XEL_ErrorLog.h"
#include "XEL_Keyboard.h"
#include "XEL_LibraryFile.h"
#include "XEL_LibraryGrid.h"
#include "XEL_LibraryScan.h"
#include "XEL_Options.h"
#include "library_ui/windows/TQV_Library.h"
#include "library_ui_test_util.h"
#include "platform/win/win_text.h"

namespace {

using librarytest::MakeBook;
using librarytest::TreeBytes;

using libuitest::ColumnIds;
using libuitest::WaitFor;

void Key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QCoreApplication::sendEvent(target, &press);
}

void Click(QWidget* target, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
}

class LibraryConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowsTestApp();
    books_ = folder_.File("Books-anna/");
    std::filesystem::create_directories(books_);
  }
  void TearDown() override {
    XELSaveBlocked().store(false);
    LibraryShortCuts = LibraryShortCutsDefault;
  }
  // A main window as the program makes it, with the library started the
  // way its first loop run starts it.
  std::unique_ptr<TQV_Main> Start() {
    auto w = libuitest::StartLibraryWindow(folder_.File(""));
    EXPECT_TRUE(QV_Library != nullptr && QV_Library->DeferredRuns > 0);
    return w;
  }
  void MakeTitled(const std::string& name, const std::u16string& author, const std::u16string& title) {
    XELOpt record;
    record.SetText(kPubInfoAuthor, XELWideString(author));
    record.SetText(kPubInfoTitle, XELWideString(title));
    librarytest::TextBuilder text;
    for (int p = 0; p < 3; ++p) text.Word(u"First").Space().Word(u"lines").Space().Word(title).End();
    MakeBook(
        books_ + name,
        {{u"PubInfo", TreeBytes(record)}, {u"Text", text.Bytes_()}, {u"Index", text.lines}, {u"IndexRaw", text.lines}});
  }

  // The language modules the import detects with, where the program keeps them.
  void InstallLanguages() {
    std::filesystem::create_directory_symlink(std::string(XEL_TEST_DATA) + "/../data/languages",
                                              folder_.File("Languages"));
  }

  librarytest::TempDir folder_;
  std::string books_;
};

vcl::TTreeNode* FindNodeByText(vcl::TTreeNode& parent, const QString& text) {
  for (std::int32_t i = 0; i < parent.Count(); ++i) {
    vcl::TTreeNode* child = parent.Item(i);
    if (child->Text == text) return child;
    if (vcl::TTreeNode* found = FindNodeByText(*child, text)) return found;
  }
  return nullptr;
}

TEST_F(LibraryConfig, AFirstStartShowsTheDefaultColumnsAndTheSortSurvivesARestart) {
  MakeTitled("a.qlb", u"Zed", u"Beta");
  MakeTitled("b.qlb", u"Adams", u"Gamma");
  MakeTitled("c.qlb", u"Moss", u"Alpha");
  {
    auto main = Start();
    TQV_Library& w = *QV_Library;
    EXPECT_EQ(ColumnIds(w), (std::vector<std::int32_t>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                       14, 15, 16, 20, 21, 22, 23, 24, 25, 26, 27, 28}));
    EXPECT_TRUE(w.ToolButtonSort[0]->isChecked());
    // Ctrl+2 in the grid: sort mode 2 with its own columns.
    w.DrawGrid1->setFocus();
    Key(w.DrawGrid1, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(w.SortModeIndex, 1);
    EXPECT_TRUE(w.ToolButtonSort[1]->isChecked());
    EXPECT_FALSE(w.ToolButtonSort[0]->isChecked());
    ASSERT_EQ(ColumnIds(w), (std::vector<std::int32_t>{25, 2, 3, 9, 4, 21, 10}));
    // A click on the title's header sorts by title.
    Click(w.DrawGrid1->viewport(), w.DrawGrid1->CellRect(4, 0).center());
    EXPECT_EQ(w.Library.sortColumn, 4);
    ASSERT_EQ(w.Library.rows.size(), 3u);
    EXPECT_EQ(w.Library.rows[0]->title.View(), u"Alpha");
    EXPECT_EQ(w.Library.rows[2]->title.View(), u"Gamma");
    EXPECT_EQ(w.Library.sortMode, 0);
    // A column made wider by hand.
    w.Columns[2].width = 222;
    w.close();
    main->SaveAllSettings();
    XELOpt saved;
    ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(books_)), saved), XELConfigSource::Current);
    const XELOpt* options = saved.Find(1795);
    ASSERT_NE(options, nullptr);
    EXPECT_NE(options->Find(kOptionColumnSet), nullptr);
    EXPECT_EQ(options->Find(kOptionColumnWidth + 1)->GetInt(3, 0), 222);
    EXPECT_EQ(saved.GetInt(kConfigSortMode, -1), 1);
    EXPECT_EQ(saved.GetInt(kConfigSortColumn, -1), 4);
  }
  // The next start: the same mode, header sort and widths.
  auto main = Start();
  TQV_Library& w = *QV_Library;
  EXPECT_EQ(w.SortModeIndex, 1);
  EXPECT_EQ(w.Library.sortColumn, 4);
  EXPECT_EQ(w.Library.sortMode, 0) << "the button index never becomes a special sort mode";
  EXPECT_FALSE(w.ToolButtonSort[0]->isChecked());
  EXPECT_FALSE(w.ToolButtonSort[1]->isChecked()) << "a header sort leaves the buttons up";
  ASSERT_EQ(ColumnIds(w), (std::vector<std::int32_t>{25, 2, 3, 9, 4, 21, 10}));
  EXPECT_EQ(w.Columns[2].width, 222);
  ASSERT_EQ(w.Library.rows.size(), 3u);
  EXPECT_EQ(w.Library.rows[0]->title.View(), u"Alpha");
}

// The library's part of the saved configuration.
struct SavedView {
  std::int32_t sortMode, sortColumn, selectedNode, columnWidth;
  std::u16string selectedKey, currentBook;
  std::size_t records;
  bool operator==(const SavedView&) const = default;
};

SavedView ReadSavedView(const std::string& books) {
  XELOpt saved;
  EXPECT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(books)), saved), XELConfigSource::Current);
  SavedView v{saved.GetInt(kConfigSortMode, -1),
              saved.GetInt(kConfigSortColumn, -1),
              saved.GetInt(kConfigSelectedNode, -1),
              -1,
              std::u16string(saved.GetText(kConfigSelectedKey, XELWideString()).View()),
              std::u16string(saved.GetText(kConfigCurrentBook, XELWideString()).View()),
              0};
  if (const XELOpt* options = saved.Find(1795))
    if (const XELOpt* widths = options->Find(kOptionColumnWidth + 1)) v.columnWidth = widths->GetInt(3, 0);
  if (const XELOpt* records = saved.Find(kConfigBookRecords))
    v.records = static_cast<std::size_t>(records->ChildCount());
  return v;
}

TEST_F(LibraryConfig, TheViewSurvivesAStartWhoseLibraryWindowWasNeverMade) {
  MakeTitled("a.qlb", u"Zed", u"Beta");
  MakeTitled("b.qlb", u"Adams", u"Gamma");
  MakeTitled("c.qlb", u"Moss", u"Alpha");
  SavedView first;
  {
    auto main = Start();
    TQV_Library& w = *QV_Library;
    w.DrawGrid1->setFocus();
    Key(w.DrawGrid1, Qt::Key_2, Qt::ControlModifier);
    Click(w.DrawGrid1->viewport(), w.DrawGrid1->CellRect(4, 0).center());
    w.Columns[2].width = 222;
    vcl::TTreeNode* moss = FindNodeByText(*w.FixedNode(kNodeAuthorsRoot), QStringLiteral("Moss"));
    ASSERT_NE(moss, nullptr);
    w.RestoreSelection(kNodeAuthor, static_cast<XELLibraryIndexItem*>(moss->Data)->key, XELWideString(u"c.qlb"));
    w.close();
    main->SaveAllSettings();
    first = ReadSavedView(books_);
  }
  EXPECT_EQ(first.sortMode, 1);
  EXPECT_EQ(first.sortColumn, 4);
  EXPECT_EQ(first.selectedNode, kNodeAuthor);
  EXPECT_EQ(first.currentBook, u"c.qlb");
  EXPECT_EQ(first.columnWidth, 222);
  EXPECT_EQ(first.records, 3u);
  {
    // Started, saved and closed without the library window ever being made.
    auto main = libuitest::StartLibraryOnly(folder_.File(""));
    EXPECT_EQ(QV_Library, nullptr);
    ASSERT_NE(main->Library, nullptr);
    EXPECT_NE(main->Library->FindFileByName(XELWideString(u"a.qlb")), nullptr);
    main->SaveAllSettings();
    EXPECT_EQ(QV_Library, nullptr) << "saving needs no window";
    EXPECT_TRUE(ReadSavedView(books_) == first);
  }
  // The window shown at the next start shows what was left in the first.
  auto main = Start();
  TQV_Library& w = *QV_Library;
  EXPECT_EQ(w.SortModeIndex, 1);
  EXPECT_EQ(w.Library.sortColumn, 4);
  EXPECT_EQ(w.Columns[2].width, 222);
  EXPECT_EQ(w.TntPageControl->ActivePageIndex(), kTreeAuthors);
  vcl::TTreeNode* selected = w.TntTreeViewAuthor->Selected();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->Text, QStringLiteral("Moss"));
  ASSERT_NE(w.Library.current, nullptr);
  EXPECT_EQ(std::u16string(XELExtractFileName(w.Library.current->path).View()), u"c.qlb");
  main->SaveAllSettings();
  EXPECT_TRUE(ReadSavedView(books_) == first);
}

TEST_F(LibraryConfig, TheUsersShortcutsRunTheirCommandsAndTheCommandsAreOn) {
  MakeTitled("a.qlb", u"Zed", u"Beta");
  // The user moved "Apply sort mode 3" to Ctrl+K.
  LibraryShortCuts[20][0] = 0x4000 | 'K';
  auto main = Start();
  TQV_Library& w = *QV_Library;
  EXPECT_EQ(w.MenuItems[20]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
  w.DrawGrid1->setFocus();
  Key(w.DrawGrid1, Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(w.SortModeIndex, 2);
  Key(w.DrawGrid1, Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(w.SortModeIndex, 0);
  // Every command of the menus has its window now.
  EXPECT_EQ(w.Library.bookCount, 1);
  for (std::int32_t entry : {0, 2, 3, 10, 11, 12, 19, 21, 29, 30, 32, 33, 34, 36, 40, 41, 46, 50})
    EXPECT_TRUE(w.MenuItems[entry]->isEnabled()) << entry;
}

TEST_F(LibraryConfig, TheReadPreviewIsPaintedAndAGoneRecordLeavesNoPreviewBehind) {
  MakeTitled("a.qlb", u"Zed", u"Beta");
  {
    // No waiting before the preview is read.
    XELOpt config;
    config.FindOrAdd(1795)->SetInt(kOptionPreviewDelay, 0);
    XELSaveGlobalConfig(XELWideString(win::Utf8ToUtf16(books_)), config);
  }
  auto main = Start();
  TQV_Library& w = *QV_Library;
  ASSERT_NE(w.Library.current, nullptr);
  XELLibraryFile* book = w.Library.current;
  // The pane repaints by itself once the read is done.
  struct PaintWatch : QObject {
    XELLibraryFile* book = nullptr;
    bool paintedRead = false;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint && book->cacheEntry != nullptr) paintedRead = true;
      return false;
    }
  } watch;
  watch.book = book;
  w.PaintBoxPreview->installEventFilter(&watch);
  ASSERT_TRUE(WaitFor([&] { return watch.paintedRead; }, 5000)) << "the pane is painted with the read lines";
  w.PaintBoxPreview->removeEventFilter(&watch);
  EXPECT_EQ(w.Library.edited, book);
  const QImage shown = w.PaintBoxPreview->grab().toImage();
  int dark = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) dark += qGray(shown.pixel(x, y)) < 128 ? 1 : 0;
  EXPECT_GT(dark, 20) << "the pane shows the first line";
  // The record goes while it is the preview book: the panel drops it.
  delete book;
  EXPECT_EQ(w.Library.edited, nullptr);
  EXPECT_FALSE(w.TntEditTitle->isEnabled());
  w.PaintBoxPreview->grab();  // paints without the freed record
  w.PreviewTimerTick();
}

TEST_F(LibraryConfig, AChangedRecordReachesItsBookWhenTheSettingsAreSaved) {
  MakeTitled("a.qlb", u"Zed", u"Beta");
  auto main = Start();
  TQV_Library& w = *QV_Library;
  ASSERT_NE(w.Library.firstBook, nullptr);
  // A change that no selection change has written yet.
  w.Library.firstBook->SetComments(XELWideString(u"noted at the end"));
  ASSERT_TRUE(w.Library.firstBook->modified);
  main->SaveAllSettings();
  const auto record = librarytest::ReadPubInfo(books_ + "a.qlb");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetText(kPubInfoComments, XELWideString()).View(), u"noted at the end")
      << "the book itself holds the change, not only Global.cfg";
}

TEST_F(LibraryConfig, AClipboardBookOfTheSelectedAuthorIsListedUnderThatAuthor) {
  InstallLanguages();
  MakeTitled("a.qlb", u"Roe Mary", u"The Long Walk");
  MakeTitled("b.qlb", u"Zed Anna", u"Other Roads");
  auto main = Start();
  TQV_Library& w = *QV_Library;
  // The user opens the authors page and picks Roe Mary.
  w.TntPageControl->SetActivePageIndex(kTreeAuthors);
  vcl::TTreeNode* node = FindNodeByText(w.TntTreeViewAuthor->Items(), QStringLiteral("Roe Mary"));
  ASSERT_NE(node, nullptr);
  w.TntTreeViewAuthor->SetSelected(node);
  ASSERT_EQ(w.Library.rows.size(), 1u);
  // Text copied in another program, with the header that names its author
  // and title; Ctrl+P in the grid imports it.
  const auto importCopied = [&](const std::string& author, const std::string& title) {
    std::string text = "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\r\nAUTHOR: " + author +
                       "\r\nTITLE: " + title + "\r\n_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_\r\n";
    for (int i = 0; i < 30; ++i)
      text += "The keeper of the lamp wrote down the ships that passed and the weather that came with them.\r\n\r\n";
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    w.DrawGrid1->setFocus();
    Key(w.DrawGrid1, Qt::Key_P, Qt::ControlModifier);
    return w.LastImportedBook != nullptr && w.LastImportedBook->title.View() == win::Utf8ToUtf16(title);
  };
  ASSERT_TRUE(importCopied("Roe Mary", "The Short Walk"));
  EXPECT_EQ(w.TntTreeViewAuthor->Selected(), node) << "the author stays selected";
  ASSERT_EQ(w.Library.rows.size(), 2u) << "the new book is listed under its author";
  EXPECT_TRUE(w.LastImportedBook->listed);
  EXPECT_EQ(w.StatusText(1), u"Listed books: 2");

  // Under "All books" the book is listed at once, before the import has
  // named it; once named it stands where the list's sort puts it.
  w.TntPageControl->SetActivePageIndex(kTreeOthers);
  w.ReselectNode(w.FixedNode(kNodeAllBooks));
  ASSERT_EQ(w.Library.rows.size(), 3u);
  // Sorted by title (a click on its header): a book without one comes first.
  ASSERT_EQ(w.Columns[3].id, 4);
  Click(w.DrawGrid1->viewport(), w.DrawGrid1->CellRect(3, 0).center());
  ASSERT_EQ(w.Library.sortColumn, 4);
  ASSERT_TRUE(importCopied("Moss Kate", "Zebra Crossing"));
  const std::vector<XELLibraryFile*> shown = w.Library.rows;
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown.back(), w.LastImportedBook) << "sorted by its title";
  w.RefreshCurrentNode();
  EXPECT_EQ(shown, w.Library.rows) << "the rows as a fresh sort of the list gives them";
}

}  // namespace
