// "Delete the Books" and "Repack the Books" of the library window, on real
// book files: the confirmation and its trash choice, where the files go,
// which books lose their records, which row is current afterwards, the book
// open in the reader, and the repack's progress lines and its stops.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "../library/library_test_util.h"
#include "../windows/windows_test_app.h"
#include "TQV_Main.h"
#include "XEL_BookStreams.h"
#include "XEL_ErrorLog.h"
#include "XEL_Library.h"
#include "library_ui/windows/TQV_Delete.h"
#include "library_ui/windows/TQV_Library.h"
#include "library_ui_test_util.h"
#include "platform/win/win_text.h"

namespace {

using librarytest::Exists;

// The items in the home trash of XDG_DATA_HOME.
std::vector<std::string> TrashedNames(const std::string& dataHome) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dataHome + "/Trash/files", ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Answers the next delete confirmation: the check box as given, then the button.
void AnswerDelete(bool recycle, bool yes, int* shown = nullptr) {
  QTimer::singleShot(0, [=] {
    ASSERT_NE(QV_Delete, nullptr);
    ASSERT_TRUE(QV_Delete->isVisible());
    if (shown != nullptr) ++*shown;
    QV_Delete->CheckBox1->setChecked(recycle);
    (yes ? QV_Delete->Button1 : QV_Delete->Button2)->click();
  });
}

TEST(DeleteDialog, TheWidestRowPlus80AndTheRowsCentred) {
  WindowsTestApp();
  TQV_Delete dialog;
  struct Case {
    const char16_t* question;
  } cases[] = {{u"Are you sure, what you want to delete this is books ?"},
               {u"Wollen Sie die ausgewählten Bücher wirklich aus der Bibliothek und von der Festplatte löschen?"},
               {u"?"}};
  for (const Case& c : cases) {
    dialog.siLang1.SetText("LabelText", 1, c.question);
    dialog.FormShow();
    const int a = dialog.LabelText->width();
    const int b = dialog.CheckBox1->width() + dialog.LabelCheck->width();
    const int buttons = dialog.Button1->width() + dialog.Button2->width() + 12;
    const int w = std::max({a, b, buttons}) + 80;
    EXPECT_EQ(dialog.width(), w);
    EXPECT_EQ(dialog.height(), 104);
    EXPECT_EQ(dialog.LabelText->x(), (w - a) / 2);
    EXPECT_EQ(dialog.CheckBox1->x(), (w - b) / 2);
    EXPECT_EQ(dialog.LabelCheck->x(), dialog.CheckBox1->x() + dialog.CheckBox1->width());
    EXPECT_EQ(dialog.Button1->x(), (w - buttons) / 2);
    EXPECT_EQ(dialog.Button2->x() + dialog.Button2->width(), w - (w - buttons) / 2);
    EXPECT_EQ(dialog.LabelText->y(), 16);
    EXPECT_EQ(dialog.Button1->y(), 72);
  }
}

TEST(DeleteDialog, EveryWayOutStoresTheTrashChoice) {
  WindowsTestApp();
  TQV_Delete dialog;
  bool recycle = true;
  dialog.RecycleChoice = &recycle;
  // No, with the box cleared.
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(dialog.CheckBox1->isChecked());
    dialog.CheckBox1->setChecked(false);
    dialog.Button2->click();
  });
  EXPECT_EQ(dialog.ShowModal(), TQV_Delete::mrNo);
  EXPECT_FALSE(recycle);
  // Esc, after a click on the label checked the box again.
  QTimer::singleShot(0, [&] {
    EXPECT_FALSE(dialog.CheckBox1->isChecked());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(dialog.LabelCheck, &press);
    QApplication::sendEvent(dialog.LabelCheck, &release);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &esc);
  });
  EXPECT_EQ(dialog.ShowModal(), TQV_Delete::mrCancel);
  EXPECT_TRUE(recycle);
  QTimer::singleShot(0, [&] { dialog.Button1->click(); });
  EXPECT_EQ(dialog.ShowModal(), TQV_Delete::mrYes);
}

// A library window with three books of the main collection and one of an
// outside folder, each a real file; the trash lives in the test's folder.
class DeleteWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowsTestApp();
    dataHome = dir.File("data");
    std::filesystem::create_directories(dataHome);
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    std::filesystem::create_directories(dir.File("books"));
    std::filesystem::create_directories(dir.File("outside"));
    window = std::make_unique<TQV_Library>();
    main = new XELLibraryCollection(window->Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
    outside = new XELLibraryCollection(window->Library, XELLibraryCollection::kOutsideFolder, XELWideString(u"OUT"));
    a = Make("books/a.qlb", u"Alpha", main);
    b = Make("books/b.qlb", u"Beta", main);
    c = Make("books/c.qlb", u"Gamma", main);
    d = Make("outside/d.qlb", u"Delta", outside);
    window->LoadBookPreview = [](XELLibraryFile*) { return true; };
    window->BuildGridColumns();
    window->show();
    vcl::ProcessMessages();
    window->TntTreeViewOther->SetSelected(nullptr);
    window->TntTreeViewOther->SetSelected(window->FixedNode(kNodeAllBooks));
    window->DrawGrid1->setFocus();
    vcl::ProcessMessages();
  }
  void TearDown() override {
    vcl::SetErrorMessageHandler(nullptr);
    window.reset();
    unsetenv("XDG_DATA_HOME");
  }
  XELLibraryFile* Make(const std::string& name, const std::u16string& title, XELLibraryCollection* collection) {
    // A book the reader and the rewrite can open.
    XELOpt options;
    librarytest::TextBuilder text;
    text.Word(title).Space().Word(u"words").End();
    librarytest::MakeBook(dir.File(name), {{u"Text", text.Bytes_()},
                                           {u"Index", text.lines},
                                           {u"IndexRaw", text.lines},
                                           {u"Options", librarytest::TreeBytes(options)}});
    auto* book = new XELLibraryFile(window->Library, nullptr, collection, "100", dir.Wide(name));
    book->SetTitle(XELWideString(title));
    book->modified = false;
    book->AddToAuthorTree();
    return book;
  }
  void SelectOnly(std::initializer_list<XELLibraryFile*> books) {
    for (XELLibraryFile* book : window->Library.rows) book->selected = false;
    for (XELLibraryFile* book : books) book->selected = true;
    window->Library.current = *books.begin();
    window->Selection.Recount();
  }
  bool Recorded(const std::u16string& title) const {
    for (XELLibraryFile* book = window->Library.firstBook; book != nullptr; book = book->nextBook)
      if (book->title.View() == title) return true;
    return false;
  }
  librarytest::TempDir dir;
  std::string dataHome;
  std::unique_ptr<TQV_Library> window;
  XELLibraryCollection* main = nullptr;
  XELLibraryCollection* outside = nullptr;
  XELLibraryFile *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

TEST_F(DeleteWindow, DelInTheTitleEditDeletesNothing) {
  ASSERT_TRUE(window->MenuItems[kCmdDelete]->isEnabled());
  ASSERT_TRUE(window->DrawGrid1->hasFocus());
  SelectOnly({b});
  window->TntEditTitle->setFocus();
  vcl::ProcessMessages();
  ASSERT_TRUE(window->TntEditTitle->hasFocus());
  // Were the command to go on, its confirmation would show: answer Yes to it.
  int shown = 0;
  QTimer::singleShot(0, [&] {
    if (QV_Delete != nullptr && QV_Delete->isVisible()) {
      ++shown;
      QV_Delete->Button1->click();
    }
  });
  window->MenuItems[kCmdDelete]->trigger();
  vcl::ProcessMessages();
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(Recorded(u"Beta"));
  EXPECT_TRUE(Exists(dir.File("books/b.qlb")));
}

TEST_F(DeleteWindow, NoKeepsTheBooksAndTheTrashChoice) {
  SelectOnly({b});
  EXPECT_TRUE(window->DeleteToTrash);
  int shown = 0;
  AnswerDelete(false, false, &shown);
  window->MenuItems[kCmdDelete]->trigger();
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(window->DeleteToTrash) << "the choice is kept though nothing was deleted";
  EXPECT_TRUE(Recorded(u"Beta"));
  EXPECT_TRUE(Exists(dir.File("books/b.qlb")));
}

TEST_F(DeleteWindow, YesTrashesTheMainFilesKeepsTheOutsideFileAndSelectsTheNextRow) {
  std::vector<XELLibraryFile*> before = window->Library.rows;
  ASSERT_EQ(before.size(), 4u);
  auto rowOf = [&](XELLibraryFile* book) {
    return static_cast<std::size_t>(std::find(before.begin(), before.end(), book) - before.begin());
  };
  XELLibraryFile* partner = b;
  const std::size_t firstRow = std::min(rowOf(b), rowOf(d));
  std::vector<XELLibraryFile*> remaining;
  for (XELLibraryFile* book : before)
    if (book != d && book != partner) remaining.push_back(book);
  ASSERT_LT(firstRow, remaining.size());
  XELLibraryFile* expected = remaining[firstRow];
  const std::u16string expectedTitle(expected->title.View());
  const std::string partnerFile = "b.qlb";
  SelectOnly({partner, d});
  AnswerDelete(true, true);
  ASSERT_NE(qobject_cast<QToolBar*>(window->ToolButtonDelete->parentWidget()), nullptr) << "on the tool bar";
  window->ToolButtonDelete->click();
  EXPECT_FALSE(Recorded(u"Delta"));
  EXPECT_FALSE(Exists(dir.File("books/" + partnerFile)));
  EXPECT_EQ(TrashedNames(dataHome), std::vector<std::string>{partnerFile});
  EXPECT_TRUE(Exists(dir.File("outside/d.qlb"))) << "an outside collection's file stays";
  ASSERT_EQ(window->Library.rows, remaining);
  // The book now in the first deleted row is current and alone selected.
  EXPECT_EQ(window->Library.current, expected);
  EXPECT_TRUE(expected->selected);
  EXPECT_EQ(window->Selection.SelectedCount(), 1);
  EXPECT_EQ(window->TntEditTitle->text(), QString::fromStdU16String(expectedTitle));
}

TEST_F(DeleteWindow, ForGoodAtTheEndOfTheList) {
  XELLibraryFile* last = window->Library.rows.back();
  const std::string file = last == a ? "books/a.qlb" : last == b ? "books/b.qlb" : last == c ? "books/c.qlb" : "";
  SelectOnly({last});
  AnswerDelete(false, true);
  window->MenuItems[kCmdDelete]->trigger();
  if (!file.empty()) {
    EXPECT_FALSE(Exists(dir.File(file)));
  }
  EXPECT_TRUE(TrashedNames(dataHome).empty()) << "deleted for good, not trashed";
  ASSERT_EQ(window->Library.rows.size(), 3u);
  // The deleted row was the last: the command selects nothing itself; the
  // rebuilt list keeps at most its own current book.
  EXPECT_LE(window->Selection.SelectedCount(), 1);
}

TEST_F(DeleteWindow, AFileThatCannotGoKeepsItsRecordAndTheUserIsTold) {
  // No trash can be made where the data folder is a file.
  const std::string blocked = dir.File("blocked");
  { std::ofstream(blocked) << "x"; }
  setenv("XDG_DATA_HOME", blocked.c_str(), 1);
  std::u16string told;
  vcl::SetErrorMessageHandler([&](const std::u16string& text) { told = text; });
  SelectOnly({a, b});
  AnswerDelete(true, true);
  window->MenuItems[kCmdDelete]->trigger();
  EXPECT_TRUE(Recorded(u"Alpha"));
  EXPECT_TRUE(Recorded(u"Beta"));
  EXPECT_TRUE(Exists(dir.File("books/a.qlb")));
  EXPECT_NE(told.find(u"a.qlb"), std::u16string::npos);
  EXPECT_NE(told.find(u"b.qlb"), std::u16string::npos);
}

// Repack: three selected books of the main collection, one unselected and
// one of an outside folder.
TEST_F(DeleteWindow, RepackShowsItsThreeLinesAndStopsOnEscAndOnTheReadersActivation) {
  XELLibraryFile* e = Make("books/e.qlb", u"Epsilon", main);
  window->RefreshCurrentNode();
  SelectOnly({a, c, d, e});
  struct Seen {
    std::u16string title;
    QString line1, line2, line3;
  };
  std::vector<Seen> seen;
  auto resave = window->ResaveBookFile;
  std::function<void(std::int32_t)> onBook;
  window->ResaveBookFile = [&](XELLibraryFile* book, std::int32_t level) {
    seen.push_back(
        {std::u16string(book->title.View()), window->ProgressLine1, window->ProgressLine2, window->ProgressLine3});
    EXPECT_EQ(level, window->Library.CompressionLevel());
    resave(book, level);
    if (onBook) onBook(static_cast<std::int32_t>(seen.size()));
  };
  window->MenuItems[kCmdRepackBooks]->trigger();
  ASSERT_EQ(seen.size(), 3u);
  const char16_t* titles[] = {u"Alpha", u"Gamma", u"Epsilon"};
  const char* names[] = {"a", "c", "e"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].title, titles[i]);
    EXPECT_EQ(seen[i].line1, QStringLiteral("%1 / 3").arg(i + 1));
    EXPECT_EQ(seen[i].line3, QString::fromLatin1(names[i]));
  }
  EXPECT_TRUE(seen[0].line2.isEmpty()) << "no time left before the first book is done";
  // The rewritten books still open.
  EXPECT_NE(librarytest::StoredBookPosition(*c), -2);
  EXPECT_FALSE(c->missing);

  // Esc during the second book: the run ends after it.
  seen.clear();
  onBook = [&](std::int32_t n) {
    if (n == 2) *window->EscRequested = true;
  };
  window->MenuItems[kCmdRepackBooks]->trigger();
  EXPECT_EQ(seen.size(), 2u);
  // The reader activated during the first book: the run ends before the next.
  seen.clear();
  onBook = [&](std::int32_t) { window->StopRequested = true; };
  window->MenuItems[kCmdRepackBooks]->trigger();
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(window->EscRequested, nullptr);
}

// Commands that free or walk records, given while the repack walks the
// books (the grid keeps the focus, as when the user presses Del): each is
// refused, every record the walk holds stays, and the repack rewrites all
// its books.
TEST_F(DeleteWindow, CommandsDuringARepackAreRefusedAndTheRepackFinishes) {
  SelectOnly({a, b, c});
  // Should a command get through, its confirmation is answered yes rather
  // than left hanging, so that the test fails on what it checks.
  auto answerAnyDialog = [] {
    QTimer::singleShot(0, [] {
      if (QV_Delete != nullptr && QV_Delete->isVisible()) QV_Delete->Button1->click();
    });
  };
  auto* deleteButton = window->findChild<QToolButton*>(QStringLiteral("ToolButtonDelete"));
  ASSERT_NE(deleteButton, nullptr);
  std::vector<std::u16string> rewritten;
  auto resave = window->ResaveBookFile;
  window->ResaveBookFile = [&](XELLibraryFile* book, std::int32_t level) {
    rewritten.emplace_back(book->title.View());
    resave(book, level);
    if (rewritten.size() != 1) return;
    EXPECT_NE(window->Library.busy, 0);
    window->DrawGrid1->setFocus();
    const struct {
      const char* what;
      std::function<void()> give;
    } commands[] = {
        {"Delete from the menu", [&] { window->MenuItems[kCmdDelete]->trigger(); }},
        {"Delete from the key", [&] { window->DispatchCommandKey(0x2E, vcl::TShiftState{}); }},
        {"Delete from the tool bar", [&] { deleteButton->click(); }},
        {"a second repack", [&] { window->MenuItems[kCmdRepackBooks]->trigger(); }},
        {"Disconnect External Library", [&] { window->MenuItems[kCmdUnMountExternalLibrary]->trigger(); }},
        {"a sort button", [&] { window->ToolButtonSort[1]->click(); }},
    };
    for (const auto& command : commands) {
      SCOPED_TRACE(command.what);
      answerAnyDialog();
      command.give();
      vcl::ProcessMessages();
      EXPECT_TRUE(Recorded(u"Alpha") && Recorded(u"Beta") && Recorded(u"Gamma"));
      EXPECT_EQ(rewritten.size(), 1u) << "a second job ran inside the first";
    }
  };
  window->MenuItems[kCmdRepackBooks]->trigger();
  EXPECT_EQ(rewritten, (std::vector<std::u16string>{u"Alpha", u"Beta", u"Gamma"}));
  EXPECT_EQ(window->Library.busy, 0) << "the job let the library go";
  window->ResaveBookFile = resave;
}

// The full-text search lets messages run between books: a Delete, a
// disconnect or a click on another node then is refused, and the walk ends
// over records that all still exist.
TEST_F(DeleteWindow, CommandsDuringAFullTextSearchAreRefused) {
  SelectOnly({a, b, c, d});
  window->ShownList.searchResult = 1;
  window->ShownList.searchInText = true;
  std::vector<std::u16string> tested;
  window->ShownList.matchesSearch = [&](XELLibraryFile* book) {
    tested.emplace_back(book->title.View());
    if (tested.size() == 1) {
      EXPECT_NE(window->Library.busy, 0);
      QTimer::singleShot(0, [] {
        if (QV_Delete != nullptr && QV_Delete->isVisible()) QV_Delete->Button1->click();
      });
      window->DrawGrid1->setFocus();
      window->MenuItems[kCmdDelete]->trigger();
      window->MenuItems[kCmdUnMountExternalLibrary]->trigger();
      window->MenuItems[kCmdFind]->trigger();
      window->TntTreeViewOther->SetSelected(window->FixedNode(kNodeAllBooks));
      vcl::ProcessMessages();
    }
    return true;
  };
  window->TntPageControl->SetActivePageIndex(kTreeOthers);
  window->ReselectNode(window->FixedNode(kNodeFound));
  EXPECT_EQ(tested.size(), 4u);
  for (const char16_t* title : {u"Alpha", u"Beta", u"Gamma", u"Delta"})
    EXPECT_TRUE(Recorded(title)) << win::Utf16ToUtf8(title);
  for (XELLibraryFile* book : {a, b, c, d}) EXPECT_TRUE(book->listed);
  EXPECT_EQ(window->Library.busy, 0);
  window->ShownList.matchesSearch = nullptr;
  window->ShownList.searchResult = 0;
}

// Browsing: each of a hundred books (a fifth of them in an outside folder)
// is made current, previewed and left, twice. With "Store Book Preview in
// Index" off no file changes at all; with it on only the main collection's
// books are written, in the first pass only.
TEST_F(DeleteWindow, SelectingAndLeavingBooksWritesOnlyTheStoredPreviewOnce) {
  for (const bool store : {false, true}) {
    SCOPED_TRACE(store ? "preview stored" : "preview not stored");
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
      const bool out = i % 5 == 4;
      names.push_back((out ? "outside/" : "books/") + std::string(store ? "s" : "n") + std::to_string(i) + ".qlb");
      Make(names.back(), u"Book " + win::Utf8ToUtf16(std::to_string(i)), out ? outside : main);
    }
    window->Library.storePreviewLines = store;
    window->Library.options.SetInt(kOptionPreviewDelay, 0);  // Instant
    window->LoadBookPreview = [](XELLibraryFile* book) { return book->LoadPreview(); };
    window->RefreshCurrentNode();
    auto snapshot = [&] {
      std::vector<std::string> bytes;
      for (const std::string& n : names) {
        std::ifstream in(dir.File(n), std::ios::binary);
        bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      return bytes;
    };
    auto browse = [&] {
      window->Library.cache.Clear();
      const std::vector<XELLibraryFile*> rows = window->Library.rows;
      for (XELLibraryFile* book : rows) {
        SelectOnly({book});
        window->ShowCurrentBook();
        for (int tick = 0; tick < 3; ++tick) window->PreviewTimerTick();
        window->TntControlExit();  // the row is left
      }
      window->SaveModifiedBooks();
    };
    const std::vector<std::string> before = snapshot();
    browse();
    const std::vector<std::string> first = snapshot();
    for (std::size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(first[i] != before[i], store && names[i].rfind("books/", 0) == 0) << names[i];
    browse();
    EXPECT_EQ(snapshot(), first) << "the second pass wrote";
  }
}

// A book with a title that the reader opens: `paragraphs` paragraphs of words.
void ReadableBook(const std::string& path, const char16_t* title, int paragraphs) {
  XELOpt record;
  record.SetText(kPubInfoTitle, XELWideString(title));
  librarytest::TextBuilder text;
  for (int p = 0; p < paragraphs; ++p) text.Word(u"Some").Space().Word(u"words").Space().Word(u"here").End();
  XELOpt options;
  librarytest::MakeBook(path, {{u"PubInfo", librarytest::TreeBytes(record)},
                               {u"Text", text.Bytes_()},
                               {u"Index", text.lines},
                               {u"IndexRaw", text.lines},
                               {u"Options", librarytest::TreeBytes(options)}});
}

// Through the program's main window: confirmations off delete at once, and
// the book open in the reader is closed there before its record goes.
TEST(DeleteInProgram, WithoutConfirmationTheOpenBookIsClosedFirst) {
  WindowsTestApp();
  librarytest::TempDir folder;
  const std::string data = folder.File("data");
  std::filesystem::create_directories(data);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string books = folder.File("Books-anna/");
  std::filesystem::create_directories(books);
  ReadableBook(books + "one.qlb", u"One", 3);
  ReadableBook(books + "two.qlb", u"Two", 3);
  {
    auto reader = libuitest::StartLibraryWindow(folder.File(""));
    ASSERT_NE(QV_Library, nullptr);
    TQV_Library& w = *QV_Library;
    XELLibraryFile* one = nullptr;
    for (XELLibraryFile* book = w.Library.firstBook; book != nullptr; book = book->nextBook)
      if (book->title.View() == u"One") one = book;
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(reader->OpenLibraryBook(one), 0);
    ASSERT_EQ(reader->OpenBook.record, one);
    reader->Options.SetConfirmations(0);
    w.RefreshCurrentNode();
    for (XELLibraryFile* book : w.Library.rows) book->selected = book == one;
    w.Library.current = one;
    w.Selection.Recount();
    w.activateWindow();
    w.DrawGrid1->setFocus();
    vcl::ProcessMessages();
    ASSERT_TRUE(w.DrawGrid1->hasFocus());
    w.MenuItems[kCmdDelete]->trigger();
    EXPECT_TRUE(QV_Delete == nullptr || !QV_Delete->isVisible());
    EXPECT_EQ(reader->OpenBook.record, nullptr);
    EXPECT_FALSE(Exists(books + "one.qlb"));
    EXPECT_EQ(TrashedNames(data), std::vector<std::string>{"one.qlb"});
    ASSERT_EQ(w.Library.rows.size(), 1u);
    EXPECT_EQ(w.Library.rows[0]->title.View(), u"Two");
    XELSaveBlocked().store(false);
  }
  unsetenv("XDG_DATA_HOME");
}

// Set Percent on the book open in the reader moves the reader, not the file.
TEST(SetPercentInProgram, TheOpenBookMovesInTheReaderAndItsFileWaits) {
  WindowsTestApp();
  librarytest::TempDir folder;
  const std::string books = folder.File("Books-anna/");
  std::filesystem::create_directories(books);
  ReadableBook(books + "long.qlb", u"Long", 200);
  auto reader = libuitest::StartLibraryWindow(folder.File(""));
  ASSERT_NE(QV_Library, nullptr);
  TQV_Library& w = *QV_Library;
  XELLibraryFile* book = w.Library.firstBook;
  ASSERT_NE(book, nullptr);
  ASSERT_EQ(reader->OpenLibraryBook(book), 0);
  const auto before = librarytest::ReadFile(books + "long.qlb");
  w.RefreshCurrentNode();
  for (XELLibraryFile* b : w.Library.rows) b->selected = b == book;
  w.MenuItems[kCmdSetPercent100]->trigger();
  EXPECT_EQ(book->percent, 100);
  std::int64_t top = 0;
  std::int32_t y = 0;
  reader->Engine.GetTopPosition(top, y);
  EXPECT_GT(top, static_cast<std::int64_t>(reader->Engine.TextSize / 2)) << "the reader went to the end";
  EXPECT_EQ(librarytest::ReadFile(books + "long.qlb"), before) << "the file waits for the book to close";
  w.MenuItems[kCmdSetPercent0]->trigger();
  EXPECT_EQ(book->percent, 0);
  reader->Engine.GetTopPosition(top, y);
  EXPECT_EQ(top, 0);
  XELSaveBlocked().store(false);
}

}  // namespace
