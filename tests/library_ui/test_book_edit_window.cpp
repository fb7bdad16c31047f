// The library window's "Edit the Books Info" and "Change Case" run from
// their menu items over books with real files, the editor driven by its
// keys while it is shown; and the editor's own keys, picks and labels.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <memory>

#include "../library/library_test_util.h"
#include "../windows/windows_test_app.h"
#include "XEL_BookStreams.h"
#include "XEL_Library.h"
#include "library_ui/windows/TQV_BookEdit.h"
#include "library_ui/windows/TQV_ChangeCase.h"
#include "library_ui/windows/TQV_Library.h"

namespace {

// sendEvent delivers the key at once and straight to the target, so the result can be checked on
// the next line and the widget needs no keyboard focus.
void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &press);
}

class BookEditWindow : public ::testing::Test {
 protected:
  // The application object must exist before the first widget is made. The books come next,
  // because the grid and the selected node below are filled from them.
  void SetUp() override {
    WindowsTestApp();
    window = std::make_unique<TQV_Library>();
    main = new XELLibraryCollection(window->Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
    first = Make("a.qlb", u"War", u"Tolstoy");
    second = Make("b.qlb", u"war", u"Tolstoy");
    other = Make("c.qlb", u"Other", u"Gogol");
    // These books hold no paragraphs to preview: the reading of their first
    // lines reports a failure without marking them missing.
    window->LoadBookPreview = [](XELLibraryFile*) { return true; };
    window->BuildGridColumns();
    // Clearing the selection first makes the next call a real change, even if that node is
    // selected already.
    window->TntTreeViewOther->SetSelected(nullptr);
    window->TntTreeViewOther->SetSelected(window->FixedNode(kNodeAllBooks));
    // The flag is set directly on the records, so the selection has to be recounted afterwards;
    // the menu items' enabled state is checked against it.
    for (XELLibraryFile* b : window->Library.rows) b->selected = b != other;
    window->Selection.Recount();
  }
  void TearDown() override {
    // The dialogs are the window's children.
    window.reset();
  }
  // Writes a real container file with a text and an options stream, then files a record for it.
  // The edits under test are saved into the book, so a record alone would not do.
  XELLibraryFile* Make(const std::string& name, const std::u16string& title, const std::u16string& author) {
    XELOpt options;
    librarytest::MakeBook(dir.File(name),
                          {{u"Text", librarytest::Bytes(100, 0x20)}, {u"Options", librarytest::TreeBytes(options)}});
    auto* book = new XELLibraryFile(window->Library, nullptr, main, "0", dir.Wide(name));
    book->SetTitle(XELWideString(title));
    book->SetAuthor(XELWideString(author));
    // Setting the title and author here is only the starting state, so the flag is cleared; a
    // later false then speaks for the edit having been saved.
    book->modified = false;
    book->AddToAuthorTree();
    book->AddToCategoryTree();
    return book;
  }
  librarytest::TempDir dir;
  std::unique_ptr<TQV_Library> window;
  XELLibraryCollection* main = nullptr;
  XELLibraryFile *first = nullptr, *second = nullptr, *other = nullptr;
};

TEST_F(BookEditWindow, TwoBooksShareOneTitleAfterCtrlEnter) {
  QAction* edit = window->MenuItems[kCmdEditBooks];
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->isEnabled());
  // The checks below sit in a callback. Without this flag the test could pass although the
  // callback never ran.
  bool seen = false;
  // Queued before the trigger, because the trigger returns only when the dialog has closed. The
  // callback runs from the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    TQV_LibEdit* d = QV_LibEdit;
    ASSERT_NE(d, nullptr);
    seen = d->isVisible();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit book info"));
    EXPECT_FALSE(d->BitBtnOKNext->isEnabled());
    EXPECT_FALSE(d->BitBtnCancelNext->isEnabled());
    EXPECT_EQ(d->TntEditTitle->text(), QString()) << "War and war differ";
    EXPECT_EQ(d->TntMemoAuthor->toPlainText(), QStringLiteral("Tolstoy"));
    EXPECT_GE(d->width(), 640);
    d->TntEditTitle->setText(QStringLiteral("Peace"));
    // setText resets the modified mark, so it is set by hand afterwards, as typing would have
    // done. The author's document below is treated the same way for the same reason.
    d->TntEditTitle->setModified(true);
    d->TntMemoAuthor->setPlainText(QStringLiteral("Chekhov"));
    d->TntMemoAuthor->document()->setModified(true);
    // The 1 makes the author an addition, so Chekhov joins Tolstoy on a second line instead of
    // replacing him.
    d->SetModes(1, 0);
    Key(d->TntEditTitle, Qt::Key_Return, Qt::ControlModifier);
  });
  edit->trigger();
  EXPECT_TRUE(seen);
  for (XELLibraryFile* b : {first, second}) {
    EXPECT_EQ(b->title.View(), u"Peace");
    EXPECT_EQ(b->author.View(), u"Tolstoy\r\nChekhov");
    EXPECT_FALSE(b->modified) << "written into its book";
  }
  EXPECT_EQ(other->title.View(), u"Other");
}

TEST_F(BookEditWindow, CancelChangesNothingAndOneBookOffersNext) {
  // With a single book selected the editor can step on to the next row, which it does not offer
  // for two books.
  second->selected = false;
  window->Selection.Recount();
  int shown = 0;
  // The step queues itself again, so it needs a name and must live until the command returns;
  // RunCommand comes back only after the last showing has ended.
  std::function<void()> step = [&] {
    TQV_LibEdit* d = QV_LibEdit;
    ++shown;
    if (shown == 1) {
      EXPECT_TRUE(d->BitBtnCancelNext->isEnabled());
      d->TntEditTitle->setText(QStringLiteral("Ignored"));
      d->TntEditTitle->setModified(true);
      // Queued before the click, since the click leads to the next showing and the step must
      // already be waiting for it.
      QTimer::singleShot(0, step);  // the next showing
      d->BitBtnCancelNext->click();
    } else {
      // The next row's book: Esc ends.
      EXPECT_EQ(d->BookRecord, window->Library.rows[1]);
      Key(d->TntEditTitle, Qt::Key_Escape, Qt::NoModifier);
    }
  };
  QTimer::singleShot(0, step);
  window->RunCommand(kCmdEditBooks);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(first->title.View(), u"War");
}

TEST_F(BookEditWindow, ChangeCaseKeepsItsChoices) {
  QAction* change = window->MenuItems[kCmdChangeCase];
  ASSERT_TRUE(change->isEnabled());
  QTimer::singleShot(0, [&] {
    TQV_LibChangeCase* d = QV_LibChangeCase;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Change Case"));
    EXPECT_EQ(d->RadioButtons[1][2]->property("tag").toInt(), 202);
    // The first index is the field and the second the style, numbered as in XELApplyCaseStyle: 1
    // capitals, 2 lower case.
    d->RadioButtons[1][1]->setChecked(true);  // title: ABC
    d->RadioButtons[5][2]->setChecked(true);  // comments: abc
    d->BitBtnOK->click();
  });
  change->trigger();
  // The dialog object outlives its showing, so the choices can be read here and are found again at
  // the second one.
  EXPECT_EQ(QV_LibChangeCase->CaseStyles[1], 1);
  EXPECT_EQ(QV_LibChangeCase->CaseStyles[5], 2);
  EXPECT_EQ(first->title.View(), u"WAR");
  EXPECT_EQ(second->title.View(), u"WAR");
  EXPECT_EQ(other->title.View(), u"Other");
  EXPECT_FALSE(first->modified);
  // Reset then Cancel: nothing changes, and the choice stays for next time.
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(QV_LibChangeCase->RadioButtons[1][1]->isChecked());
    QV_LibChangeCase->BitBtn1->click();
    EXPECT_TRUE(QV_LibChangeCase->RadioButtons[1][0]->isChecked());
    QV_LibChangeCase->BitBtnCancel->click();
  });
  change->trigger();
  EXPECT_EQ(first->title.View(), u"WAR");
  EXPECT_EQ(QV_LibChangeCase->CaseStyles[1], 1) << "written only by OK";
}

TEST_F(BookEditWindow, EditorPicksLinesByKeysAndLabelsEmptyFields) {
  XELOpt lines;
  const char16_t* texts[] = {u"Leo Tolstoy", u"War and Peace", u"Foundation 007", u"&amp;Smith&#44;"};
  // The stored index starts at 0 and the digit keys at 1, so key 4 picks index 3.
  for (std::uint32_t i = 0; i < 4; ++i) lines.SetWideString(i, texts[i]);
  first->SetPreviewLines(lines);
  TQV_LibEdit& d = window->BookEditDialog();
  d.Library = &window->Library;
  d.BookRecord = first;
  d.TntMemoAuthor->setPlainText(QString());
  d.TntEditTitle->setText(QStringLiteral("Old"));
  // The dialog is filled by a direct call and not shown modally, so the keys below can be sent one
  // after another without a timer.
  d.FormShow();
  ASSERT_EQ(d.Lines().size(), 4u);
  EXPECT_EQ(d.ActiveField, 0);
  // Alt puts the picked line in place of the field's text, Ctrl adds it, as "Old War and Peace"
  // shows further down. The picked line has its character references decoded and its outer signs
  // cut.
  Key(d.TntComboBoxAuthor, Qt::Key_4, Qt::AltModifier);
  EXPECT_EQ(d.TntMemoAuthor->toPlainText(), QStringLiteral("Smith"));
  EXPECT_TRUE(d.TntMemoAuthor->document()->isModified());
  d.SetActiveField(2);
  // One pick fills two fields: "Foundation 007" is split, and the number loses its leading zeros.
  Key(d.TntEditSeries, Qt::Key_3, Qt::AltModifier);
  EXPECT_EQ(d.TntEditSeries->text(), QStringLiteral("Foundation"));
  EXPECT_EQ(d.TntEditNumber->text(), QStringLiteral("7"));
  d.SetActiveField(1);
  Key(d.TntEditTitle, Qt::Key_9, Qt::ControlModifier);  // no ninth line
  EXPECT_EQ(d.TntEditTitle->text(), QStringLiteral("Old"));
  Key(d.TntEditTitle, Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(d.TntEditTitle->text(), QStringLiteral("Old War and Peace"));
  // The label "Title" empties the title and leaves it unmarked.
  QLabel* label = d.FieldLabels[3];
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(label, &click);
  EXPECT_EQ(d.TntEditTitle->text(), QString());
  EXPECT_FALSE(d.TntEditTitle->isModified());
  // Button E of the author: the last word first.
  d.TntMemoAuthor->setPlainText(QStringLiteral("Leo Tolstoy\nAnton Chekhov"));
  // The number is the field times 100 plus the button: 4 is the fifth button of field 0, and 100
  // is the first button of field 1.
  d.SpeedButtonClick(4);
  EXPECT_EQ(d.TntMemoAuthor->toPlainText(), QStringLiteral("Tolstoy Leo\nChekhov Anton"));
  // Button A of the title: capitals to lower case, mixed to capitals.
  d.TntEditTitle->setText(QStringLiteral("WAR"));
  d.SpeedButtonClick(100);
  EXPECT_EQ(d.TntEditTitle->text(), QStringLiteral("war"));
  d.SpeedButtonClick(100);
  EXPECT_EQ(d.TntEditTitle->text(), QStringLiteral("WAR"));
}

TEST_F(BookEditWindow, CategoriesFollowTheListOption) {
  first->SetCategory(XELWideString(u"Fiction\\Fantasy"));
  second->SetCategory(XELWideString(u"History"));
  other->SetCategory(XELWideString(u"Fiction"));
  // The categories were changed after the books had been filed, so the books are filed again for
  // the list to find them.
  for (XELLibraryFile* b : {first, second, other}) b->AddToCategoryTree();
  TQV_LibEdit& d = window->BookEditDialog();
  d.Library = &window->Library;
  // Without a single book there is nothing to describe, and the information box is disabled.
  d.BookRecord = nullptr;
  window->Library.options.SetInt(8, 1);
  d.FormShow();
  EXPECT_FALSE(d.ScrollBoxInfo->isEnabled());
  EXPECT_EQ(d.CategoryItems(), (std::vector<std::u16string>{u"Fiction", u"History", u"Fiction\\Fantasy"}));
  // The list is built anew at each FormShow, so the same dialog object follows a changed option: 1
  // puts top-level names first, 0 keeps subcategories with their parent.
  window->Library.options.SetInt(8, 0);
  d.FormShow();
  EXPECT_EQ(d.CategoryItems(), (std::vector<std::u16string>{u"Fiction", u"Fiction\\Fantasy", u"History"}));
}

}  // namespace
