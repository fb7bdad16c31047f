// The library's search dialogs on Qt's offscreen platform: what the range
// edits accept, the header boxes, Reset, the keys; the simple search's
// history and pattern; and the searches run through the library window's
// own commands and buttons, listing the "Found" node.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "../windows/windows_test_app.h"
#include "XEL_LibFindRules.h"
#include "XEL_Options.h"
#include "library_ui/windows/TQV_LibFind.h"
#include "library_ui/windows/TQV_Library.h"
#include "library_ui_test_util.h"

namespace {

// Tests the library's search from the bottom up: the parsing rules as plain functions, then the
// two search dialogs, then whole searches started from the window's commands and buttons. The
// dialogs belong to the library window, and an edit's text goes straight into the Criteria that
// the search reads. Modal dialogs block their caller, so a test queues its key presses and clicks
// with WhenShown before it opens one. Results are read from the library's linked list of shown
// books, compared as sorted titles.
std::string U8(const std::u16string& s) {
  return QString::fromStdU16String(s).toStdString();
}

TEST(SearchRules, RangeEditsAcceptAndStore) {
  struct Case {
    const char16_t* text;
    bool accepted;
    const char* stored;
  };
  std::string v;
  // The upper limit is the largest signed 64-bit number; one more is refused rather than wrapped.
  // Since v is emptied before each case, a refused text must also leave it empty.
  for (const Case& c : std::initializer_list<Case>{{u"0", true, "0"},
                                                   {u"-1", false, ""},
                                                   {u"12a", false, ""},
                                                   {u"9223372036854775807", true, "9223372036854775807"},
                                                   {u"9223372036854775808", false, ""}}) {
    v.clear();
    EXPECT_EQ(XELReadSizeBound(c.text, v), c.accepted) << U8(c.text);
    EXPECT_EQ(v, c.stored) << U8(c.text);
  }
  std::int32_t n = -1;
  // Both ends of the range are inclusive: 100 passes for 0 to 100, and 101 does not.
  EXPECT_TRUE(XELReadBoundedInt(u"100", 0, 100, n));
  EXPECT_EQ(n, 100);
  EXPECT_FALSE(XELReadBoundedInt(u"101", 0, 100, n));
  EXPECT_TRUE(XELReadBoundedInt(u"9", 0, 9, n));
  EXPECT_FALSE(XELReadBoundedInt(u"10", 0, 9, n));
  EXPECT_FALSE(XELReadBoundedInt(u"x", 0, 9, n));
  // The part after the colon is padded to two digits, so 3:7 is stored as 3:07, and it must stay
  // below 60. A text without a colon, with a sign or with nothing before the colon is refused.
  for (const Case& c : std::initializer_list<Case>{{u"3:07", true, "3:07"},
                                                   {u"3:7", true, "3:07"},
                                                   {u"3:60", false, ""},
                                                   {u"37", false, ""},
                                                   {u"12:00", true, "12:00"},
                                                   {u"-1:00", false, ""},
                                                   {u":5", false, ""}}) {
    v.clear();
    EXPECT_EQ(XELReadNegativeTime(c.text, v), c.accepted) << U8(c.text);
    EXPECT_EQ(v, c.stored) << U8(c.text);
  }
  // Fields are read from the right, so a lone number is seconds: 90 becomes 0:01:30, and 1:5 is
  // one minute and five seconds. Three fields are the maximum, and the hours may run past two
  // digits.
  for (const Case& c : std::initializer_list<Case>{{u"1:30:00", true, "1:30:00"},
                                                   {u"90", true, "0:01:30"},
                                                   {u"1:5", true, "0:01:05"},
                                                   {u"1:2:3:4", false, ""},
                                                   {u"1h", false, ""},
                                                   {u"100:00:00", true, "100:00:00"}}) {
    v.clear();
    EXPECT_EQ(XELReadReadTime(c.text, v), c.accepted) << U8(c.text);
    EXPECT_EQ(v, c.stored) << U8(c.text);
  }
  EXPECT_EQ(XELCleanSearchText(u"  leo   tolstoy\t"), u"leo tolstoy");
  EXPECT_EQ(XELCleanSearchText(u" \t "), u"");
  // A header is checked when its whole column is, clear when nothing is, and grayed in between.
  EXPECT_EQ(XELHeaderStateOf(11, 12), kHeaderGrayed);
  EXPECT_EQ(XELHeaderStateOf(12, 12), kHeaderChecked);
  EXPECT_EQ(XELHeaderStateOf(0, 12), kHeaderClear);
}

TEST(SearchRules, SimpleSearchHistoryAndPattern) {
  EXPECT_EQ(XELSimpleSearchText(u"  tolstoy \t"), u"tolstoy");
  EXPECT_EQ(XELSimpleSearchText(u"   "), u"");
  // A star is added only at an end that lacks one, so *tol gains just the trailing star. The lone
  // star stays single because it already serves as both ends.
  const std::pair<const char16_t*, const char16_t*> patterns[] = {
      {u"tolstoy", u"*tolstoy*"}, {u"*tol", u"*tol*"}, {u"tol*", u"*tol*"}, {u"*", u"*"}, {u"*a*", u"*a*"}};
  for (const auto& [text, pattern] : patterns) EXPECT_EQ(XELSimpleSearchPattern(text), pattern) << U8(text);
  std::vector<std::u16string> history;
  EXPECT_TRUE(XELAddToSearchHistory(history, u"tolstoy"));
  // The result tells whether the list grew; an exact repeat is refused.
  EXPECT_FALSE(XELAddToSearchHistory(history, u"tolstoy"));
  EXPECT_TRUE(XELAddToSearchHistory(history, u"Tolstoy")) << "a text differing in case is another item";
  // Joining the history into one text and splitting it again must give the same items, since the
  // text is the form kept in the options.
  EXPECT_EQ(XELSearchHistoryLines(XELSearchHistoryText(history)), history);
  EXPECT_TRUE(XELSearchHistoryLines(u"").empty());
}

// Runs `act` once the next modal dialog shows.
void WhenShown(std::function<void()> act) {
  // A zero timer fires once an event loop runs, which here is the loop of the modal dialog. Call
  // this before opening the dialog, because the opening call returns only after the dialog closes.
  // The callbacks capture locals by reference, so those must live until then.
  QTimer::singleShot(0, [act] { act(); });
}

// The event is delivered synchronously, so the handlers have finished when this returns. It goes
// to the given widget itself and does not depend on keyboard focus.
void Press(QWidget* target, int key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &down);
}

class SearchDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs an application object before a widget is constructed, so this stays ahead of the
    // window.
    WindowsTestApp();
    window = std::make_unique<TQV_Library>();
    main = new XELLibraryCollection(window->Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  }
  std::unique_ptr<TQV_Library> window;
  XELLibraryCollection* main = nullptr;
};

TEST_F(SearchDialog, TextRowsColourAndActivateTheirRow) {
  TQV_LibFind& d = window->FindDialog();
  d.TntEditA[kSearchAuthor]->setText(QStringLiteral("  leo   tolstoy "));
  // The criterion gets the cleaned text, with outer blanks dropped and inner runs reduced to one
  // space.
  EXPECT_EQ(d.Criteria.text[kSearchAuthor].value, XELWideString(u"leo tolstoy"));
  EXPECT_TRUE(d.CBA_[kSearchAuthor]->Checked());
  EXPECT_EQ(TQV_LibFind::EditColor(d.TntEditA[kSearchAuthor]), QColor(166, 202, 240));
  // Blanks clean to an empty text, which takes the criterion out of force and unchecks the row's
  // box again.
  d.TntEditA[kSearchAuthor]->setText(QStringLiteral("   "));
  EXPECT_FALSE(d.Criteria.text[kSearchAuthor].set);
  EXPECT_FALSE(d.CBA_[kSearchAuthor]->Checked());
  // The content row has no box; its text alone puts it in force.
  d.TntEditA[kSearchContent]->setText(QStringLiteral("needle"));
  EXPECT_TRUE(d.Criteria.text[kSearchContent].set);
  EXPECT_EQ(d.CBA_[kSearchContent], nullptr);
}

TEST_F(SearchDialog, RangeEditsValidateIntoTheCriteria) {
  TQV_LibFind& d = window->FindDialog();
  const QColor red(255, 0, 0), blue(166, 202, 240);
  d.EditE_[4]->setText(QStringLiteral("0"));
  // Row 4 of the edits feeds sizes[0]. Within a range, index 0 comes from the EditE_ side and
  // index 1 from the EditF_ side.
  EXPECT_TRUE(d.Criteria.sizes[0].valid[0]);
  EXPECT_TRUE(d.CBE_[4]->Checked());
  d.EditF_[4]->setText(QStringLiteral("-1"));
  EXPECT_EQ(TQV_LibFind::EditColor(d.EditF_[4]), red);
  EXPECT_FALSE(d.Criteria.sizes[0].valid[1]);
  // The lower bound is still valid at this point, yet the refused upper bound alone clears the
  // shared box.
  EXPECT_FALSE(d.CBE_[4]->Checked()) << "the box follows the edit that changed last";
  d.EditE_[7]->setText(QStringLiteral("100"));
  EXPECT_TRUE(d.Criteria.percentValid[0]);
  EXPECT_EQ(d.Criteria.percent[0], 100);
  d.EditF_[7]->setText(QStringLiteral("101"));
  EXPECT_EQ(TQV_LibFind::EditColor(d.EditF_[7]), red);
  d.EditE_[8]->setText(QStringLiteral("9"));
  EXPECT_TRUE(d.Criteria.compressionValid[0]);
  d.EditE_[8]->setText(QStringLiteral("10"));
  EXPECT_FALSE(d.Criteria.compressionValid[0]);
  // A refused text resets the valid flag but not the number, so a reader has to test the flag
  // before it uses the value.
  EXPECT_EQ(d.Criteria.compression[0], 9) << "the copy keeps its last accepted value";
  d.EditE_[9]->setText(QStringLiteral("3:7"));
  EXPECT_EQ(d.Criteria.negativeTime.value[0], "3:07");
  EXPECT_TRUE(d.CBE_[9]->Checked());
  d.EditF_[9]->setText(QStringLiteral("3:60"));
  EXPECT_EQ(TQV_LibFind::EditColor(d.EditF_[9]), red);
  d.EditF_[9]->setText(QStringLiteral("37"));
  EXPECT_EQ(TQV_LibFind::EditColor(d.EditF_[9]), red);
  EXPECT_FALSE(d.CBE_[9]->Checked());
  d.EditE_[12]->setText(QStringLiteral("90"));
  EXPECT_EQ(d.Criteria.readTime.value[0], "0:01:30");
  EXPECT_EQ(TQV_LibFind::EditColor(d.EditE_[12]), blue);
  d.EditF_[12]->setText(QStringLiteral("1:2:3:4"));
  EXPECT_EQ(TQV_LibFind::EditColor(d.EditF_[12]), red);
  // Dates in the user's format; the stored form is the library's.
  const QString date = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)).toString(TQV_LibFind::LocaleDateTimeFormat());
  d.EditE_[11]->setText(date);
  // Edit row 11 feeds dates[4]. The stored form has two spaces between the date and the time.
  EXPECT_EQ(d.Criteria.dates[4].value[0], "2021-03-04  05:06:07");
  EXPECT_TRUE(d.CBE_[11]->Checked());
  d.EditF_[11]->setText(QStringLiteral("not a date"));
  EXPECT_EQ(TQV_LibFind::EditColor(d.EditF_[11]), red);
  EXPECT_FALSE(d.Criteria.dates[4].valid[1]);
  d.ComboBoxState->setCurrentIndex(2);
  // Choosing an entry in the state box checks its row just as typing does in the edits.
  EXPECT_TRUE(d.CBE_[10]->Checked());
  EXPECT_EQ(d.Criteria.state, 2);
}

TEST_F(SearchDialog, HeaderBoxesAndReset) {
  TQV_LibFind& d = window->FindDialog();
  // Eleven of the twelve rows are set one by one, which leaves the header in its middle state
  // until the last row joins.
  for (std::int32_t row = 0; row < 11; ++row) d.CBB_[row]->SetChecked(true);
  EXPECT_EQ(d.CBB->State(), vcl::cbGrayed) << "11 of 12";
  d.CBB_[11]->SetChecked(true);
  EXPECT_EQ(d.CBB->State(), vcl::cbChecked);
  // Clearing the header writes through to the rows, and from there into the exact flag of each
  // text criterion.
  d.CBB->SetChecked(false);
  for (std::int32_t row = 0; row < 12; ++row) EXPECT_FALSE(d.Criteria.text[row].exact);
  d.CBA->SetChecked(true);
  EXPECT_TRUE(d.Criteria.text[kSearchAnyField].active);
  // The content row has no box in this column, so the header cannot switch it on.
  EXPECT_FALSE(d.Criteria.text[kSearchContent].active);

  d.TntComboBoxA_11->setEditText(QStringLiteral("Other"));
  d.TntEditA[kSearchTitle]->setText(QStringLiteral("War"));
  d.EditE_[4]->setText(QStringLiteral("5"));
  d.ScrollBar1->setValue(80);
  // The bar and the edit mirror one value: moving the bar rewrites the edit, and typing in the
  // edit sets the criterion.
  EXPECT_EQ(d.EditFuzzy->text(), QStringLiteral("80"));
  d.EditFuzzy->setText(QStringLiteral("20"));
  EXPECT_EQ(d.Criteria.fuzzyLevel, 20);
  d.BitBtnResetClick();
  // Reset keeps the collection name that was typed but unchecks its row, so the name no longer
  // restricts the search. The other criteria set above are emptied, and the fuzzy level returns to
  // 50.
  EXPECT_EQ(d.TntComboBoxA_11->currentText(), QStringLiteral("Other"));
  EXPECT_FALSE(d.CBA_[kSearchCollection]->Checked());
  EXPECT_TRUE(d.TntEditA[kSearchTitle]->text().isEmpty());
  EXPECT_FALSE(d.Criteria.text[kSearchTitle].set);
  EXPECT_FALSE(d.Criteria.sizes[0].valid[0]);
  EXPECT_EQ(d.Criteria.fuzzyLevel, 50);
  EXPECT_EQ(d.EditFuzzy->text(), QStringLiteral("50"));
  for (vcl::TCheckBox* h : {d.CBA, d.CBB, d.CBC, d.CBD, d.CBE}) EXPECT_EQ(h->State(), vcl::cbUnchecked);
}

TEST_F(SearchDialog, EnterInACriterionIsOkEscIsCancel) {
  TQV_LibFind& d = window->FindDialog();
  // The key press is queued first; ShowModal then blocks until that press closes the dialog.
  WhenShown([&] { Press(d.TntEditA[kSearchTitle], Qt::Key_Return); });
  EXPECT_EQ(d.ShowModal(), vcl::mrOk);
  EXPECT_TRUE(d.Criteria.inForce);
  // Enter in the collection box stays there.
  WhenShown([&] {
    // Had this Enter closed the dialog, the visibility check would fail. The Escape that follows
    // is what ends the modal loop.
    Press(d.TntComboBoxA_11, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    Press(d.EditE_[4], Qt::Key_Escape);
  });
  EXPECT_EQ(d.ShowModal(), vcl::mrCancel);
  // Cancelling also withdraws the criteria that the earlier OK had put in force.
  EXPECT_FALSE(d.Criteria.inForce);
}

// Follows the firstShown and nextShown links and sorts copies of the titles, so callers compare
// contents and not the display order.
std::vector<std::u16string> ShownTitles(const XELLibrary& library) {
  std::vector<std::u16string> out;
  for (XELLibraryFile* b = library.firstShown; b != nullptr; b = b->nextShown) out.emplace_back(b->title.View());
  std::sort(out.begin(), out.end());
  return out;
}

XELLibraryFile* Titled(XELLibrary& library, XELLibraryCollection* c, std::u16string author, std::u16string title,
                       std::u16string series = {}) {
  XELLibraryFile* b = libuitest::Book(library, c, std::move(author), {}, std::move(series));
  b->SetTitle(XELWideString(title));
  return b;
}

TEST_F(SearchDialog, SimpleSearchCommandListsTheMatchingBooksAndKeepsItsHistory) {
  TQV_Library& w = *window;
  Titled(w.Library, main, u"Tolstoy Leo", u"War and Peace");
  Titled(w.Library, main, u"Dostoevsky Fyodor", u"The Idiot");
  Titled(w.Library, main, u"Pushkin", u"About Tolstoy");
  w.show();
  TQV_LibFindSimple& simple = w.SimpleFindDialog();
  WhenShown([&] {
    // OK stays disabled while the box has no text at all. It looks at the raw text, so blanks are
    // enough to enable it.
    EXPECT_FALSE(simple.BitBtnOK->isEnabled());
    simple.TntComboBoxText->setEditText(QStringLiteral("  tolstoy  "));
    EXPECT_TRUE(simple.BitBtnOK->isEnabled());
    Press(simple.TntComboBoxText->lineEdit(), Qt::Key_Return);
  });
  w.RunCommand(kCmdSimpleSearch);
  // Tolstoy is the author of one hit and part of the title of the other, because the pattern is
  // tried against any field and without regard to case.
  EXPECT_EQ(ShownTitles(w.Library), (std::vector<std::u16string>{u"About Tolstoy", u"War and Peace"}));
  EXPECT_EQ(w.TntPageControl->ActivePageIndex(), kTreeOthers);
  // Option 306 holds the history as lines that each end in CR LF. The typed blanks are trimmed
  // before the text is added.
  EXPECT_EQ(w.Library.options.GetText(306, XELWideString()), XELWideString(u"tolstoy\r\n"));
  TQV_LibFind& d = w.FindDialog();
  // The simple search works through the full dialog's any-field row, where its starred pattern
  // stays visible.
  EXPECT_EQ(d.TntEditA[kSearchAnyField]->text(), QStringLiteral("*tolstoy*"));
  EXPECT_TRUE(d.CBA_[kSearchAnyField]->Checked());

  // The same text again adds nothing; blanks only enable OK and do nothing;
  // Esc leaves the criteria.
  WhenShown([&] {
    EXPECT_EQ(simple.TntComboBoxText->count(), 1);
    simple.TntComboBoxText->setEditText(QStringLiteral("   "));
    EXPECT_TRUE(simple.BitBtnOK->isEnabled());
    // Text made of blanks trims to nothing, so OK neither starts a search nor closes the dialog.
    simple.BitBtnOK->click();
    EXPECT_TRUE(simple.isVisible());
    simple.TntComboBoxText->setEditText(QStringLiteral("idiot"));
    Press(simple.TntComboBoxText->lineEdit(), Qt::Key_Escape);
  });
  w.RunCommand(kCmdSimpleSearch);
  EXPECT_EQ(d.TntEditA[kSearchAnyField]->text(), QStringLiteral("*tolstoy*"));
  EXPECT_TRUE(d.Criteria.inForce);
  // The text abandoned with Escape must not reach the history either.
  EXPECT_EQ(w.Library.options.GetText(306, XELWideString()), XELWideString(u"tolstoy\r\n"));
  w.close();
}

TEST_F(SearchDialog, TheAuthorAndSeriesButtonsSearchForTheCurrentBook) {
  TQV_Library& w = *window;
  XELLibraryFile* war = Titled(w.Library, main, u"Tolstoy Leo", u"War and Peace", u"Epics\\1");
  Titled(w.Library, main, u"Tolstoy Leo", u"War and Peace", u"Epics\\2");
  Titled(w.Library, main, u"Tolstoy Leo", u"Resurrection");
  Titled(w.Library, main, u"Chekhov Anton", u"The Seagull", u"Epics\\3");
  w.show();
  // Order matters here: the node is listed first, then the rows are built so that war->row is
  // valid, then the row is pressed, and last the panel loads the current book, from which the
  // buttons take their criteria.
  w.RefreshCurrentNode();
  w.Library.BuildRows();
  w.Selection.Press(war->row, XELGridSelection::kPlain);
  w.ShowCurrentBook();
  ASSERT_EQ(w.TntEditTitle->text(), QStringLiteral("War and Peace"));
  EXPECT_TRUE(w.SpeedButtonFindAuthor->isEnabled());
  EXPECT_TRUE(w.SpeedButtonFindSeries->isEnabled());
  TQV_LibFind& d = w.FindDialog();
  WhenShown([&] {
    EXPECT_TRUE(d.CBB_[kSearchAuthor]->Checked());
    EXPECT_TRUE(d.CBC_[kSearchTitle]->Checked());
    d.BitBtnOK->click();
  });
  w.SpeedButtonFindAuthor->click();
  // The author button also fills in the title, so both editions are found while Resurrection, by
  // the same author, is left out.
  EXPECT_EQ(ShownTitles(w.Library), (std::vector<std::u16string>{u"War and Peace", u"War and Peace"}));

  WhenShown([&] {
    // The volume number is dropped from Epics\1 but the separator is kept, so the search covers
    // the whole series.
    EXPECT_EQ(d.TntEditA[kSearchSeries]->text(), QStringLiteral("Epics\\"));
    d.BitBtnOK->click();
  });
  w.SpeedButtonFindSeries->click();
  // The Seagull has another author and title, so the criteria of the previous author search must
  // be gone by now.
  EXPECT_EQ(ShownTitles(w.Library), (std::vector<std::u16string>{u"The Seagull", u"War and Peace", u"War and Peace"}));
  // Cancel leaves the list as it was; the criteria are no longer in force.
  WhenShown([&] { d.BitBtnCancel->click(); });
  w.RunCommand(kCmdFind);
  EXPECT_EQ(ShownTitles(w.Library).size(), 3u);
  EXPECT_FALSE(w.ShownList.searchResult);

  // Several books selected: the panel and both buttons are off.
  w.ShowNoBook(true);
  EXPECT_FALSE(w.SpeedButtonFindAuthor->isEnabled());
  EXPECT_FALSE(w.SpeedButtonFindSeries->isEnabled());
  w.close();
}

}  // namespace
