// The bookmarks window, the go-to and jump dialogs and position files
// through the main window, offscreen: selection rules, chapters, memo edits
// kept on a row change, deletes, the go-to conversions, the jump dialog's
// colours, and the touch buttons in the configuration.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "../library/library_test_util.h"
#include "../render/render_book.h"
#include "TQV_Bookmarks.h"
#include "TQV_GoTo.h"
#include "TQV_Jump.h"
#include "TQV_Main.h"
#include "TQV_TelePrompter.h"
#include "TXELScroll.h"
#include "XELStringUtils.h"
#include "XEL_BookStreams.h"
#include "XEL_Bookmarks.h"
#include "XEL_PosFile.h"
#include "XEL_StartUp.h"
#include "library_ui/windows/TQV_LibFind.h"
#include "library_ui/windows/TQV_Library.h"
#include "windows_test_app.h"

using namespace librarytest;

namespace {

XELWideString W(std::u16string_view s) {
  return XELWideString(s);
}

// A main window whose engine holds a small book without a container: the
// bookmarks and chapters work on the engine alone.
struct AppFirst {
  // The work is done in the constructor so that a class can run WindowsTestApp() through a member,
  // ahead of its other members.
  AppFirst() { WindowsTestApp(); }
};

// Gives each test its own main window, engine and four-paragraph book. The order of the members
// matters: they are constructed as declared, so app runs WindowsTestApp() before TQV_Main creates
// any Qt widgets, and main exists before window is bound to its bookmarks window.
struct Reader {
  AppFirst app;
  TQV_Main main;
  TextBook book;
  TQV_Bookmarks& window;
  Reader() : window(main.BookmarksWindow()) {
    book.Set(main.Engine, {u"Chapter one", u"Text of the first chapter", u"Chapter two", u"More text here"});
    // The range is set by hand rather than taken from the four short paragraphs. With a span of
    // 1000 a position divided by 10 is its percentage, so the expected texts are easy to work out:
    // 123 is 12.3%.
    main.OpenBook.textStart = 0;
    main.OpenBook.textEnd = 1000;
  }
  // Adds straight to the engine's list and not through the window. The tests call it before Show()
  // or before a click on a mode button, which fill the rows again.
  void Mark(std::int32_t position, std::u16string text) { main.Engine.Bookmarks.Add(position, XELWideString(text)); }
  QTreeWidget& List() { return *window.TntListView1; }
  std::vector<QString> Column(int c) {
    std::vector<QString> out;
    for (int i = 0; i < List().topLevelItemCount(); ++i) out.push_back(List().topLevelItem(i)->text(c));
    return out;
  }
  // Returns the row numbers in ascending order, whatever order the rows were selected in, so a
  // test can compare them with a plain vector.
  std::vector<int> Selected() {
    std::vector<int> out;
    for (int i = 0; i < List().topLevelItemCount(); ++i)
      if (List().topLevelItem(i)->isSelected()) out.push_back(i);
    return out;
  }
  // The target is stored before FormShowHandler() runs because it decides which row is selected at
  // the start. The handler is called directly, so the rows can be read as soon as this returns.
  void Show(std::int32_t target) {
    window.TargetPosition = target;
    window.show();
    window.FormShowHandler();
  }
  // Chooses a row through the widget instead of a mouse event. The widget's change signals still
  // run, and through them the window loads the memo. The row is also left selected, so a test can
  // add a second one with setSelected().
  void Click(int row) {
    List().clearSelection();
    List().setCurrentItem(List().topLevelItem(row));
  }
};

TEST(BookmarksWindow, RowsAndTheSelectionRule) {
  // With the target at 500 the cases fit one rule: find the first mark at or after the target and
  // select the row above it, or row 0 if there is none above. 100, 500, 700 stops at 500 and
  // selects 100; 600, 700 stops at once and selects 600; 100, 300 finds no such mark and selects
  // nothing.
  const struct {
    std::vector<std::int32_t> marks;
    std::vector<int> selected;
  } cases[] = {{{100, 500, 700}, {0}}, {{600, 700}, {0}}, {{100, 300}, {}}};
  for (const auto& c : cases) {
    // A new Reader for each case, so the marks of one case do not add to the next.
    Reader r;
    for (std::int32_t m : c.marks) r.Mark(m, u"m");
    r.Show(500);
    EXPECT_EQ(r.Selected(), c.selected);
  }
  Reader r;
  r.Mark(123, u"first line\r\nsecond line");
  r.Mark(500, u"half");
  r.Show(0);
  // 500 of 1000 must read "50%" and not "50.0%": the decimal appears only when it is not zero, as
  // in 12.3%.
  EXPECT_EQ(r.Column(0), (std::vector<QString>{QStringLiteral("12.3%"), QStringLiteral("50%")}));
  // The carriage return and the line feed each become one space, which is why two spaces stand
  // between the lines.
  EXPECT_EQ(r.Column(1)[0], QStringLiteral("first line  second line"));
  r.Click(0);
  EXPECT_EQ(r.window.TntMemo1->toPlainText(), QStringLiteral("first line\nsecond line")) << "the memo shows the lines";
  EXPECT_EQ(r.List().headerItem()->text(0), QStringLiteral("Position"));
}

TEST(BookmarksWindow, MemoEditsAreKeptWhenAnotherRowIsChosen) {
  Reader r;
  r.Mark(100, u"one");
  r.Mark(200, u"two");
  r.Show(0);
  r.Click(0);
  r.window.TntMemo1->setPlainText(QStringLiteral("edited\nagain"));
  // setPlainText() leaves the document marked as unmodified, as it does for text the program
  // loads. The flag is set by hand to make the new text count as typed by the user.
  r.window.TntMemo1->document()->setModified(true);
  r.Click(1);
  // The edit must land in the entry being left, not in the one just chosen. Qt's memo separates
  // lines with a line feed alone, while the stored text has CR LF again.
  EXPECT_EQ(r.main.Engine.Bookmarks.first->text, W(u"edited\r\nagain"));
  EXPECT_EQ(r.main.Engine.Bookmarks.first->position, 100) << "the entry keeps its place";
  EXPECT_EQ(r.Column(1)[0], QStringLiteral("edited  again"));
  EXPECT_EQ(r.window.TntMemo1->toPlainText(), QStringLiteral("two"));
  // An emptied memo leaves the bookmark without text.
  r.window.TntMemo1->clear();
  r.window.TntMemo1->document()->setModified(true);
  // Leaving the memo is the second way an edit is stored, here without a row change. The memo
  // belongs to row 1 at this point, so the last entry is the one that loses its text.
  r.window.TntMemo1Exit();
  EXPECT_TRUE(r.main.Engine.Bookmarks.last->text.IsEmpty());
}

TEST(BookmarksWindow, DeletesAndChapterModeRefusals) {
  Reader r;
  r.Mark(100, u"a");
  r.Mark(200, u"b");
  r.Mark(300, u"c");
  r.Show(0);
  r.Click(0);
  // Adds row 2 to the selection that Click(0) made, so rows 0 and 2 are deleted together and only
  // "b" remains.
  r.List().topLevelItem(2)->setSelected(true);
  r.window.Button3Click();
  EXPECT_EQ(r.Column(1), (std::vector<QString>{QStringLiteral("b")})) << "both selected rows go";

  // Delete All while the memo shows a bookmark: the memo is empty on the
  // next change; No keeps everything.
  r.Click(0);
  // Confirm replaces the question box, so nothing modal opens and the test picks the answer.
  r.window.Confirm = [](const QString&) { return false; };
  r.window.ToolButtonDelAllClick();
  EXPECT_EQ(r.main.Engine.Bookmarks.count, 1);
  // Says yes only to a question that starts with these words, so the empty list below also proves
  // the wording.
  r.window.Confirm = [](const QString& q) { return q.startsWith(QStringLiteral("Are you sure")); };
  r.window.ToolButtonDelAllClick();
  EXPECT_EQ(r.main.Engine.Bookmarks.count, 0);
  // The entry the memo was showing is gone. The pointer has to be null before the next row change,
  // or that change could store the memo's text into a deleted entry.
  EXPECT_EQ(r.window.MemoEntry, nullptr);
  r.window.TntListView1Change(nullptr);
  EXPECT_TRUE(r.window.TntMemo1->toPlainText().isEmpty());

  // Chapter mode: Add, Delete and Delete All change nothing.
  r.Mark(400, u"d");
  r.window.ToolButtonChaptersClick();
  EXPECT_TRUE(r.window.ToolButtonChapters->isChecked());
  EXPECT_FALSE(r.window.ToolButtonBookmark->isChecked());
  r.List().selectAll();
  r.window.Button3Click();
  // Confirm still answers yes to the "Are you sure" question, so it is the chapter mode and not a
  // refusal that keeps the bookmark.
  r.window.ToolButtonDelAllClick();
  r.window.AddBookmarkClick();
  EXPECT_EQ(r.main.Engine.Bookmarks.count, 1);
}

TEST(BookmarksWindow, ChaptersListHeadingsAndGoToTheirParagraph) {
  Reader r;
  XELOpt* headings = r.main.Engine.BookOptions.FindOrAdd(2306);
  // The keys are paragraph numbers counted from 0. In Reader's book, 0 is "Chapter one" and 2 is
  // "Chapter two", so both become headings and the two text paragraphs do not.
  headings->SetInt(0, 2);
  headings->SetInt(2, 2);
  r.window.ListMode = 1;
  const std::int64_t second = r.main.Engine.ParagraphIndex.PositionAt(2);
  // One position before the second heading still belongs to the first chapter, which is the
  // closest case to the border. The rule is the one for bookmarks: the row above the first entry
  // at or after the target.
  r.Show(static_cast<std::int32_t>(second) - 1);
  EXPECT_EQ(r.Column(1), (std::vector<QString>{QStringLiteral("Chapter one"), QStringLiteral("Chapter two")}));
  EXPECT_EQ(r.Selected(), (std::vector<int>{0})) << "the heading before the position";
  r.List().clearSelection();
  r.List().topLevelItem(1)->setSelected(true);
  // Reset so that the mrOk checked below can only come from the double click.
  r.window.ModalResult = 0;
  r.window.TntListView1DblClick();
  EXPECT_EQ(r.window.ModalResult, TQV_Bookmarks::mrOk);
  EXPECT_EQ(r.window.TargetPosition, second);

  // Bookmark mode: the chosen bookmark's position; no row, no result.
  r.Mark(250, u"x");
  // Going back to bookmark mode fills the list from the engine, so the mark added just before is
  // now row 0.
  r.window.ToolButtonBookmarkClick();
  r.List().clearSelection();
  r.window.ModalResult = 0;
  r.window.TntListView1DblClick();
  EXPECT_EQ(r.window.ModalResult, 0);
  r.List().topLevelItem(0)->setSelected(true);
  r.window.TntListView1DblClick();
  EXPECT_EQ(r.window.TargetPosition, 250);
}

TEST(BookmarksWindow, ScreenshotWithThreeBookmarks) {
  Reader r;
  r.Mark(120, u"It was a bright cold day in April, and the clocks were striking thirteen.");
  r.Mark(480, u"The hallway smelt of boiled cabbage and old rag mats.");
  r.Mark(910, u"He loved Big Brother.");
  r.Show(500);
  r.Click(1);
  r.window.resize(640, 460);
  const QImage shot = r.window.grab().toImage();
  // grab() delivers device pixels, so this size holds at a scale factor of 1. It also fails if the
  // window's minimum size is larger than 640 by 460.
  ASSERT_EQ(shot.size(), QSize(640, 460));
  // The process number keeps test processes that run at the same time in one folder from
  // overwriting each other's picture.
  const std::string path = std::string("bookmarks_window_") + std::to_string(getpid()) + ".png";
  EXPECT_TRUE(shot.save(QString::fromStdString(path)));
  EXPECT_EQ(r.List().topLevelItemCount(), 3);
}

// --- The go-to dialog ------------------------------------------------------------------

TEST(GoToDialog, ConversionsBetweenPercentAndPages) {
  WindowsTestApp();
  TQV_Percent d;
  d.TextLength = 10000;
  d.show();
  d.FormShowHandler();
  // Mode 1, 100 pages: 100 percent is page 100 of 100.
  d.RadioButton2->setChecked(true);
  d.EditTotal->setText(QStringLiteral("100"));
  d.Edit1->setText(QStringLiteral("100"));
  EXPECT_EQ(d.Edit2->text(), QStringLiteral("100"));
  EXPECT_EQ(d.Edit3->text(), QStringLiteral("100"));
  EXPECT_TRUE(d.EditTotal->isEnabled());
  EXPECT_FALSE(d.EditSize->isEnabled());
  // Mode 2, page size 2500: 4 whole pages, 100 percent shows page 5.
  d.RadioButton3->setChecked(true);
  d.EditSize->setText(QStringLiteral("2500"));
  EXPECT_EQ(d.Edit2->text(), QStringLiteral("4"));
  EXPECT_EQ(d.Edit3->text(), QStringLiteral("5"));
  d.Edit1->setText(QStringLiteral("50"));
  // 50 percent of 10000 is 5000, and 5000 / 2500 + 1 is page 3. The same sum gives 10000 / 2500 +
  // 1 = 5 at 100 percent, one more than the 4 pages of the total.
  EXPECT_EQ(d.Edit3->text(), QStringLiteral("3"));
  // 150 disables OK, and Enter then does nothing; junk reads as 0.
  d.Edit1->setText(QStringLiteral("150"));
  EXPECT_FALSE(d.BitBtn1->isEnabled());
  d.ModalResult = 0;
  d.EditEnter();
  EXPECT_EQ(d.ModalResult, 0);
  d.Edit1->setText(QStringLiteral("abc"));
  EXPECT_TRUE(d.BitBtn1->isEnabled());
  d.EditEnter();
  EXPECT_EQ(d.ModalResult, TQV_Percent::mrOk);
  // Percent mode: the page fields are off.
  d.RadioButton1->setChecked(true);
  EXPECT_FALSE(d.Edit3->isEnabled());
  EXPECT_EQ(d.LabelPercent->text(), QStringLiteral("(0.0% - 100.0%)"));
}

// The arguments are the start and end of the text, the mode, the page total, the page size, the
// page and the percentage; the mode decides which of them count. Mode 1 takes page - 1 parts of
// the last position: 9999 * 99 / 100 = 9899 for page 100 of 100. A result of -1 means there is no
// place to go to.
TEST(GoToDialog, WhereOkGoes) {
  // f = 0, L = 10000.
  EXPECT_EQ(XELGoToTarget(0, 10000, 1, 100, 2500, 100, 0), 9999 * 99 / 100);
  EXPECT_EQ(XELGoToTarget(0, 10000, 1, 100, 2500, 101, 0), -1) << "a page beyond the total";
  // Page 5 starts at 4 * 2500 = 10000, one past the last position, and is pulled back to 9999.
  // Page 10000 below lies far beyond the text and is refused with -1 instead.
  EXPECT_EQ(XELGoToTarget(0, 10000, 2, 100, 2500, 5, 0), 9999) << "never past the end";
  EXPECT_EQ(XELGoToTarget(0, 10000, 2, 100, 2500, 2, 0), 2500);
  EXPECT_EQ(XELGoToTarget(0, 10000, 2, 100, 2500, 10000, 0), -1);
  EXPECT_EQ(XELGoToTarget(0, 10000, 0, 100, 2500, 0, 100), 9999);
  // Zero percent is the start of the text, not position 0, so books whose text begins later are
  // handled too.
  EXPECT_EQ(XELGoToTarget(500, 10500, 0, 100, 2500, 0, 0), 500);
}

// --- Position files and the jump dialog ----------------------------------------------

struct Shelf {
  // Declared before the library so that it is destroyed after it: the folder with the book files
  // is still there while the library is taken down.
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  // Writes a two-paragraph book into the folder and returns a library entry for it. The file
  // exists before the entry is created. A caller that only needs the file on disk may ignore the
  // result.
  XELLibraryFile* Book(const std::string& name) {
    TextBuilder t;
    t.Word(u"Hello").Space().Word(u"world").End();
    t.Word(u"Second").Space().Word(u"paragraph").End();
    XELOpt options;
    MakeBook(dir.File(name),
             {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
    return new XELLibraryFile(library, nullptr, main, "0", dir.Wide(name));
  }
};

// Clicks a button of the modal dialog once it shows, after looking at it.
void WhenShown(std::function<void()> look) {
  // The call that opens a modal dialog does not return until the dialog closes, so this must be
  // queued before that call. The timer then fires inside the dialog's own event loop. The function
  // passed in has to close the dialog, or the test hangs.
  QTimer::singleShot(0, [look] { look(); });
}

TEST(JumpDialog, ASavedFileOfTheOpenBookMatchesItsCurrentState) {
  WindowsTestApp();
  TQV_Main main;
  main.resize(640, 480);
  Shelf shelf;
  ASSERT_EQ(main.OpenLibraryBook(shelf.Book("My Book.qlb")), 0);
  main.Options.SetCurrentAuthor(W(u"Smith & Sons"));
  main.Options.SetCurrentTitle(W(u"A <b> title"));
  TQV_Bookmarks& window = main.BookmarksWindow();
  const std::string path = shelf.dir.File("saved.pos");
  // Stands in for the file dialog. The proposed name is the book's file name without its suffix.
  window.ChooseSaveFile = [&](const QString& title, const QString& proposed) {
    EXPECT_EQ(title, QStringLiteral("Save Position in the Text"));
    EXPECT_EQ(proposed, QStringLiteral("My Book"));
    return QString::fromStdString(path);
  };
  main.SavePositionFileAs();
  XELXMLData record(XELXMLData::kElement);
  ASSERT_TRUE(XELReadPosFile(shelf.dir.Wide("saved.pos"), record));
  XELPosFileFields f;
  ASSERT_TRUE(XELInterpretPosFile(record, f));
  // The characters &, < and > are dropped when saving, not escaped. Removing the & leaves both of
  // its spaces, hence the double space here.
  EXPECT_EQ(f.author, W(u"Smith  Sons"));
  EXPECT_EQ(f.title, W(u"A b title"));
  EXPECT_EQ(f.percent, W(u"0.0000"));
  EXPECT_EQ(f.fragment, W(u"Hello world\r\nSecond paragraph\r\n"));

  // Read back: every field equal, nothing marked, and Jump goes to the
  // file's position.
  TQV_JumpPos& jump = main.JumpDialog();
  // Taken before the dialog compares anything, as the reference for a field that is not marked.
  const QColor plain = jump.palette().color(QPalette::Button);
  WhenShown([&] {
    EXPECT_EQ(jump.TntEditBookFileName->text(), jump.TntEditBookFileNameImport->text());
    for (QLineEdit* e : {jump.TntEditBookFileNameImport, jump.TntEditPositionImport, jump.TntEditAuthorImport,
                         jump.TntEditTitleImport})
      EXPECT_EQ(TQV_JumpPos::FieldColor(e), plain) << e->text().toStdString();
    jump.ButtonGo->click();
  });
  // Neither a position nor the -1 for "no place", so a target that was never written would be
  // noticed.
  std::int64_t target = -2;
  EXPECT_EQ(main.ImportPositionFile(shelf.dir.Wide("saved.pos"), record, target), TQV_JumpPos::mrOk);
  EXPECT_EQ(target, main.OpenBook.textStart);

  // Another book at 45,5 percent in a comma locale: names red, the
  // position usable (green, focus on Jump); Jump goes there.
  XELSetDecimalSeparator(u',');
  std::ofstream(shelf.dir.File("other.pos"), std::ios::binary)
      << "<book filename=\"my book\"><percent>45.5</percent><title>T</title></book>";
  WhenShown([&] {
    EXPECT_EQ(TQV_JumpPos::FieldColor(jump.TntEditBookFileNameImport), QColor(255, 0, 0)) << "case counts";
    EXPECT_EQ(TQV_JumpPos::FieldColor(jump.TntEditTitleImport), QColor(255, 0, 0));
    EXPECT_EQ(TQV_JumpPos::FieldColor(jump.TntEditPositionImport), QColor(0, 255, 0));
    EXPECT_EQ(jump.focusWidget(), jump.ButtonGo);
    jump.ButtonGo->click();
  });
  EXPECT_EQ(main.ImportPositionFile(shelf.dir.Wide("other.pos"), record, target), TQV_JumpPos::mrOk);
  const std::int64_t span = main.OpenBook.textEnd - main.OpenBook.textStart;
  // The percentage is taken of the last position, span - 1, and the fraction is cut off. A span of
  // 101 would give 100 * 0.455 = 45.5, so 45 past the start.
  EXPECT_EQ(target, main.OpenBook.textStart + static_cast<std::int64_t>((span - 1) * 0.455));
  XELSetDecimalSeparator(u'.');

  // 150 percent: red, focus on Close, Jump changes nothing; Search is
  // handed to the library with the file's book.
  std::ofstream(shelf.dir.File("far.pos"), std::ios::binary) << "<book filename=\"x\"><percent>150</percent></book>";
  WhenShown([&] {
    EXPECT_EQ(TQV_JumpPos::FieldColor(jump.TntEditPositionImport), QColor(255, 0, 0));
    EXPECT_EQ(jump.focusWidget(), jump.ButtonClose);
    jump.ButtonGo->click();
  });
  EXPECT_EQ(main.ImportPositionFile(shelf.dir.Wide("far.pos"), record, target), TQV_JumpPos::mrOk);
  // The return value only tells which button closed the dialog. Whether the reader may move is
  // told by the target, and -1 means it stays.
  EXPECT_EQ(target, -1);
  XELPosFileFields searched;
  main.OnPositionSearch = [&](const XELPosFileFields& s) { searched = s; };
  WhenShown([&] { jump.ButtonSearch->click(); });
  main.OpenPositionFile(shelf.dir.Wide("far.pos"));
  EXPECT_EQ(searched.fileName, W(u"x"));

  // Files that cannot be read, or name no book.
  std::vector<std::u16string> errors;
  vcl::SetErrorMessageHandler([&](const std::u16string& t) { errors.push_back(t); });
  // An unreadable file gives -1 and a message, while a readable one without a book gives 0 and no
  // message. The dialog opens in neither case, so nothing is queued to close it.
  EXPECT_EQ(main.ImportPositionFile(shelf.dir.Wide("missing.pos"), record, target), -1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with(u"File Read Error - ")) << std::string(errors[0].begin(), errors[0].end());
  std::ofstream(shelf.dir.File("nobook.pos"), std::ios::binary) << "<other/>";
  EXPECT_EQ(main.ImportPositionFile(shelf.dir.Wide("nobook.pos"), record, target), 0);
  EXPECT_EQ(errors.size(), 1u) << "a file without a book shows nothing";
  // A file that cannot be written: "File Write Error".
  window.ChooseSaveFile = [&](const QString&, const QString&) {
    // The folder "no" does not exist, so writing fails whatever rights the test runs with.
    return QString::fromStdString(shelf.dir.File("no/folder.pos"));
  };
  main.SavePositionFileAs();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1], u"File Write Error");
  // A name typed without the suffix gets it, so the program opens it again.
  window.ChooseSaveFile = [&](const QString&, const QString&) {
    return QString::fromStdString(shelf.dir.File("typed"));
  };
  main.SavePositionFileAs();
  EXPECT_TRUE(std::filesystem::exists(shelf.dir.File("typed.pos")));
  EXPECT_FALSE(std::filesystem::exists(shelf.dir.File("typed")));
  // The handler refers to the local list of errors, so it must be removed before that list goes
  // out of scope.
  vcl::SetErrorMessageHandler(nullptr);
  main.CloseBook();
}

// The program's own start installs the library window's hooks: a position
// file handed to the library (its deferred action 2) opens the jump dialog,
// whose Search shows the library's "Find Books" preset with the file's book
// name, author and title; its OK lists that book in the "Found" node.
TEST(JumpDialog, TheProgramsLibraryOpensPositionFilesAndSearchesForTheirBook) {
  WindowsTestApp();
  std::vector<std::string> trace;
  XELSetStartTraceSink([&](const std::string& line) { trace.push_back(line); });
  Shelf shelf;
  shelf.Book("Other Book.qlb");
  TQV_Main main;
  main.resize(640, 480);
  // Set before StartLibrary(), so the library starts on the test's own folder.
  main.BooksFolder = XELWideString(shelf.dir.Wide("").View());
  main.StartLibrary();
  main.LibraryWindow();
  ASSERT_NE(QV_Library, nullptr);
  EXPECT_TRUE(QV_Library->ImportReadPositionFile);
  EXPECT_TRUE(QV_Library->OnDeferredSearch);
  EXPECT_EQ(QV_Library->PendingPositionFile, &main.PendingPosFile);
  EXPECT_TRUE(main.OnPositionSearch);
  ASSERT_EQ(main.OpenLibraryBook(shelf.Book("My Book.qlb")), 0);
  main.show();

  std::ofstream(shelf.dir.File("other.pos"), std::ios::binary)
      << "<book filename=\"other book\"><percent>50</percent></book>";
  TQV_JumpPos& jump = main.JumpDialog();
  TQV_LibFind& find = QV_Library->FindDialog();
  bool offered = false, confirmed = false;
  QString preset;
  QTimer waiter;
  // A repeating timer is used because two dialogs appear one after the other at times the test
  // cannot know. The flags make sure each is answered once, even if a later tick still finds it
  // visible.
  QObject::connect(&waiter, &QTimer::timeout, [&] {
    if (jump.isVisible() && !offered) {
      offered = true;
      jump.ButtonSearch->click();
    } else if (find.isVisible() && !confirmed) {
      confirmed = true;
      preset = find.TntEditA[kSearchBookFileName]->text();
      EXPECT_TRUE(find.CBA_[kSearchAuthor]->Checked()) << "checked also with an empty text";
      EXPECT_TRUE(find.CBA_[kSearchTitle]->Checked());
      find.BitBtnOK->click();
    }
  });
  waiter.start(20);
  main.OpenPendingPosFile(shelf.dir.Wide("other.pos"));
  QElapsedTimer t;
  t.start();
  const auto found = [&] {
    // The trace line is the sign that the search has finished. The wait for it ends after ten
    // seconds, so a search that finds nothing fails the checks below instead of waiting forever.
    return std::find(trace.begin(), trace.end(), "library found 1 Other Book.qlb") != trace.end();
  };
  while (!found() && t.elapsed() < 10000) vcl::ProcessMessages();
  EXPECT_TRUE(offered) << "the jump dialog was not shown";
  EXPECT_TRUE(confirmed) << "the search dialog was not shown";
  // The stars allow text on both sides, so the name matches without its suffix. "other book" finds
  // "Other Book.qlb", so the search ignores case, unlike the colours in the jump dialog.
  EXPECT_EQ(preset, QStringLiteral("*other book*"));
  EXPECT_TRUE(found()) << "the library did not list the position's book";
  EXPECT_TRUE(main.PendingPosFile.IsEmpty());
  EXPECT_EQ(main.BookmarksWindow().PositionRecord.FirstChild, nullptr) << "the record is cleared";
  waiter.stop();

  // "Import Read Position" of the library's menu: a file that cannot be
  // read is reported with its path and changes nothing.
  std::vector<std::u16string> errors;
  vcl::SetErrorMessageHandler([&](const std::u16string& text) { errors.push_back(text); });
  QString title;
  QV_Library->ChoosePositionFile = [&](const QString& t) {
    title = t;
    return QString::fromStdString(shelf.dir.File("missing.pos"));
  };
  QV_Library->RunCommand(kCmdImportReadPosition);
  EXPECT_EQ(title, QStringLiteral("Import Text Potition"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], u"File Read Error - " + win::Utf8ToUtf16(shelf.dir.File("missing.pos")));
  vcl::SetErrorMessageHandler(nullptr);

  // Jump to 150 percent leaves the reader where it is and the library
  // open; Jump to 50 percent moves the reader and closes the library.
  QV_Library->show();
  std::ofstream(shelf.dir.File("far.pos"), std::ios::binary)
      << "<book filename=\"my book\"><percent>150</percent></book>";
  std::ofstream(shelf.dir.File("half.pos"), std::ios::binary)
      << "<book filename=\"my book\"><percent>50</percent></book>";
  const std::int64_t before = main.GetTextPosition();
  QV_Library->ChoosePositionFile = [&](const QString&) { return QString::fromStdString(shelf.dir.File("far.pos")); };
  // Queued before RunCommand(), which opens the jump dialog and returns only once it is closed.
  WhenShown([&] { jump.ButtonGo->click(); });
  QV_Library->RunCommand(kCmdImportReadPosition);
  EXPECT_EQ(main.GetTextPosition(), before);
  EXPECT_TRUE(QV_Library->isVisible());
  QV_Library->ChoosePositionFile = [&](const QString&) { return QString::fromStdString(shelf.dir.File("half.pos")); };
  WhenShown([&] { jump.ButtonGo->click(); });
  QV_Library->RunCommand(kCmdImportReadPosition);
  EXPECT_NE(main.GetTextPosition(), before);
  EXPECT_FALSE(QV_Library->isVisible());
  main.CloseBook();
  // The sink writes into the local trace, so it is taken out before the test ends.
  XELSetStartTraceSink(nullptr);
}

TEST(GoToDialog, FilledFromTheScreenAndItsChoicesKept) {
  WindowsTestApp();
  TQV_Main main;
  main.resize(640, 480);
  Shelf shelf;
  ASSERT_EQ(main.OpenLibraryBook(shelf.Book("book.qlb")), 0);
  main.Options.PageNumberMode = 0;
  main.Options.TotalPages = 100;
  main.Options.PageSize = 2500;
  TQV_Percent& d = main.PercentDialog();
  WhenShown([&] {
    EXPECT_EQ(d.Edit1->text(), QStringLiteral("0.0000")) << "the start of the book";
    EXPECT_EQ(d.Edit3->text(), QStringLiteral("1"));
    EXPECT_TRUE(d.RadioButton1->isChecked());
    EXPECT_EQ(d.TextLength, main.OpenBook.textEnd - main.OpenBook.textStart);
    d.RadioButton2->setChecked(true);
    d.EditTotal->setText(QStringLiteral("50"));
    // 99 is just below the smallest page size that is kept. The total of 50 typed beside it is
    // still taken over, so one ignored value does not hold back the others.
    d.EditSize->setText(QStringLiteral("99"));
    d.Edit1->setText(QStringLiteral("100"));
    EXPECT_EQ(d.Edit3->text(), QStringLiteral("50"));
    d.BitBtn1->click();
  });
  main.ShowGoToPercentDialog();
  EXPECT_EQ(main.Options.PageNumberMode, 1);
  EXPECT_EQ(main.Options.TotalPages, 50);
  EXPECT_EQ(main.Options.PageSize, 2500) << "a page size below 100 is ignored";
  EXPECT_EQ(main.UndoPos.count, 1) << "the place left is in the history";

  // Cancel changes nothing.
  WhenShown([&] {
    EXPECT_TRUE(d.RadioButton2->isChecked());
    // Changed before Cancel on purpose: the mode staying 1 shows that the choices reach the
    // options through OK only.
    d.RadioButton3->setChecked(true);
    d.BitBtn2->click();
  });
  main.ShowGoToPercentDialog();
  EXPECT_EQ(main.Options.PageNumberMode, 1);
  main.CloseBook();
}

TEST(JumpDialog, WithoutABookTheCurrentPositionIsEmpty) {
  WindowsTestApp();
  TQV_Main main;
  TQV_JumpPos& jump = main.JumpDialog();
  XELXMLData record(XELXMLData::kElement);
  const std::string bytes = "<book filename=\"b\"><percent>1.0000</percent></book>";
  XELParsePosFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int64_t>(bytes.size()), record);
  ASSERT_TRUE(jump.LoadPosition(record));
  // LoadPosition() comes first, because showing the form fills the fields from the record it was
  // given.
  jump.FormShowHandler();
  EXPECT_TRUE(jump.TntEditPosition->text().isEmpty());
  EXPECT_EQ(jump.TntEditPositionImport->text(), QStringLiteral("1.0000"));
}

// --- The teleprompter -------------------------------------------------------------------

TEST(Teleprompter, StaysHiddenWithOneScreenWhateverItsSetting) {
  WindowsTestApp();
  TQV_Main main;
  // The main window is not shown in this test, so the reading surface gets its size directly
  // before it is laid out.
  main.Scroll->resize(640, 480);
  main.ApplyDisplaySettings(true);
  for (std::int32_t mode : {1, 2, 0}) {  // Normal, Mirror, off
    main.Options.SetTeleprompterSecondMonitor(mode);
    main.LayoutReadingSurface(0);
    EXPECT_FALSE(main.TeleprompterShown) << mode;
    ASSERT_NE(QV_TelePrompter, nullptr);
    EXPECT_FALSE(QV_TelePrompter->isVisible()) << mode;
  }
}

// --- Touch buttons in the configuration -------------------------------------------------

TEST(MainTouchButtons, LoadedFromAndSavedIntoTheConfiguration) {
  WindowsTestApp();
  TQV_Main main;
  XELOpt config;
  XELOpt* stored = config.FindOrAdd(kConfigTouchButtons);
  stored->SetText(0, W(u"Up"));
  stored->SetText(1, W(u"Down"));
  stored->SetText(5, W(u"Stop"));
  // A button's number is stored under 4096 plus its index, so 4101 belongs to button 5, "Stop".
  // The gap between 1 and 5 is deliberate: loading must accept it and still count three buttons.
  stored->SetInt(4101, 0x74);
  main.LoadTouchButtons(config);
  ASSERT_EQ(main.TouchButtons.count, 3);
  XELOpt out;
  main.SaveTouchButtons(out);
  const XELOpt* saved = out.Find(kConfigTouchButtons);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->Find(2)->AsText(), W(u"Stop"));
  // "Stop" has moved from index 5 to 2, and its number has to move with it, from 4101 to 4096 + 2
  // = 4098.
  EXPECT_EQ(saved->GetInt(4098, 0), 0x74);
  EXPECT_EQ(saved->Find(5), nullptr) << "renumbered 0, 1, 2";
}

}  // namespace
