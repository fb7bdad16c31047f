// The reader's desktop services on Qt's offscreen platform: the font-size
// steps, reading time, the tray icon's monitor switch, the touch buttons'
// column, the find window and its history, the settings wizard, the
// paragraph that "Edit Selected Text" opens and the folder access probe.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "TQV_Options.h"
#include "TXELScroll.h"
#include "XEL_Folders.h"
#include "XEL_Navigate.h"
#include "import/windows/TQV_Import.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/win/win_file_fault.h"
#include "settings/windows/TQV_Find.h"
#include "settings/windows/TQV_Wizard.h"
#include "settings/windows/XEL_Desktop.h"
#include "windows_test_app.h"

using namespace librarytest;

namespace {

// An open book in a 600 by 400 main window, shared by the window tests below. Members are built in
// the order written and destroyed in reverse: the application must exist before any widget, and
// the main window goes before the library and the folder its book came from.
struct Reader {
  vcl::TApplication& app = WindowsTestApp();  // before any window
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* collection =
      new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  TQV_Main main;

  Reader() {
    main.resize(600, 400);
    main.show();
    // Pending events are handled here and after opening the book, so that the window has its size
    // and layout before a test reads positions or sends input.
    vcl::ProcessMessages();
    main.Options.SetScrollFontWidth(1);
    main.ApplyDisplaySettings(true);
    EXPECT_EQ(main.OpenLibraryBook(
                  MakeFillerBook(dir, library, collection, 20, {u"The", u"quick", u"Brown", u"fox", u"jumps."})),
              0);
    vcl::ProcessMessages();
  }
  // The destructor body runs before any member is destroyed, so the book is closed while its
  // library and its file are still there.
  ~Reader() { main.CloseBook(); }
  std::int64_t Top() { return main.GetTextPosition(); }
};

}  // namespace

// --- Rules ---------------------------------------------------------------------

TEST(DesktopRules, FontSizeStepsStayWithinSixAndAHundred) {
  // The limits hold back a step but do not pull in a size already outside them. From 120 a step up
  // leaves 120 and a step down gives 119, not 100. From 5 a step down leaves 5 and a step up gives
  // 6. A step that would cross a limit stops on it, as 8 - 3 gives 6 and 99 + 5 gives 100.
  const struct {
    std::int32_t current, delta, expected;
  } cases[] = {{100, 1, 100}, {6, -1, 6},     {5, -1, 5},   {5, 1, 6},   {8, -3, 6},
               {120, 1, 120}, {120, -1, 119}, {99, 5, 100}, {20, 0, 20}, {3, 10, 13}};
  for (const auto& c : cases)
    EXPECT_EQ(XELSteppedFontSize(c.current, c.delta), c.expected) << c.current << " " << c.delta;
}

TEST(DesktopRules, ReadingTimeIsBookedInRoundedSeconds) {
  // Durations are given in days, so one second is 1/86400.
  const double second = 1.0 / 86400.0;
  EXPECT_EQ(XELReadingSeconds(1.4 * second), 1);
  EXPECT_EQ(XELReadingSeconds(1.6 * second), 2);
  EXPECT_EQ(XELReadingSeconds(0.4 * second), 0);
  EXPECT_EQ(XELReadingSeconds(-5 * second), 0);  // a clock set back
  // 1e9 days are 8.64e13 seconds, far more than 32 bits hold, so the result stops at the largest
  // signed value instead of wrapping.
  EXPECT_EQ(XELReadingSeconds(1e9), 2147483647);
}

TEST(DesktopRules, TheTrayIconParksTheMonitorModeAndBringsItBack) {
  // The active mode sits in the low byte and a parked one in the high byte. Switching off moves it
  // up, 2 to 512, and switching on moves it down again. With nothing parked, 0 becomes mode 2. In
  // 0x0301 the active 1 replaces the older parked 3, giving 0x0100.
  const struct {
    std::int32_t before, after;
    bool enabled;
  } cases[] = {{1, 256, false}, {256, 1, true}, {2, 512, false}, {512, 2, true}, {0, 2, true}, {0x0301, 0x0100, false}};
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so the check passes only if the function
    // really writes it.
    bool enabled = !c.enabled;
    EXPECT_EQ(XELToggledClipboardMonitor(c.before, enabled), c.after) << c.before;
    EXPECT_EQ(enabled, c.enabled) << c.before;
  }
}

TEST(DesktopRules, TouchButtonsAreFoundByTheirRowInTheColumn) {
  // Column at x 500..563, three 64-pixel buttons, a 400-pixel text area.
  const struct {
    // The row is y divided by 64: 63 gives 0, 64 gives 1 and 191 gives 2. At y = 200 the row would
    // be 3, but there are only three buttons, so the answer is -1. The column includes x = 500 and
    // x = 563 and nothing on either side.
    std::int32_t x, y, expected;
  } cases[] = {{500, 0, 0},    {563, 63, 0},  {530, 64, 1},  {530, 128, 2}, {530, 191, 2},
               {530, 200, -1}, {499, 10, -1}, {564, 10, -1}, {530, -1, -1}, {530, 400, -1}};
  for (const auto& c : cases) EXPECT_EQ(XELTouchButtonAt(500, 64, 3, 400, c.x, c.y), c.expected) << c.x << "," << c.y;
  // 120 / 64 is row 1, which ten buttons would have, but the text area ends at 100, so its height
  // decides before the number of buttons does.
  EXPECT_EQ(XELTouchButtonAt(500, 64, 10, 100, 530, 120), -1) << "below the text area";
}

TEST(DesktopRules, WizardAnswersBecomeDisplaySettings) {
  struct Expect {
    std::uint8_t scrollMode, readingMode, movement, antialiasing, superScroll, antiFlicker;
  };
  // The answers stand in the order cpu, video, monitor, scrolling. Scroll mode 2 comes out only
  // for the first row; changing any one of the four answers from there gives mode 1. Antialiasing
  // follows the processor alone: answers 0, 1 and 2 give 0, 1 and 3.
  const struct {
    XELWizardAnswers answers;
    Expect expect;
  } cases[] = {
      {{2, 2, 0, 0}, {2, 0, 0, 3, 3, 1}},  // the preset answers: Direct X
      {{2, 2, 0, 1}, {1, 1, 1, 3, 0, 0}},  // "I hate scrolling": Page Down, Jump, Hardware
      {{0, 0, 0, 1}, {1, 1, 1, 0, 0, 0}}, {{2, 2, 1, 0}, {1, 2, 0, 3, 0, 0}},  // LCD: Wave on Hardware even when fast
      {{1, 2, 0, 0}, {1, 0, 0, 1, 0, 0}},                                      // slower CPU: no Direct X, 2x2
      {{2, 1, 0, 0}, {1, 0, 0, 3, 0, 0}},                                      // older video card
  };
  for (const auto& c : cases) {
    XELOptions o;
    // The answers are stored only under this priority; the block after the loop shows the other
    // one.
    o.SetQualityPriority(1);
    int flushes = 0;
    // Counts relayouts. Several settings change at once, and a relayout for each would be slow on
    // a long book, so the changes have to be held back and released together.
    o.OnRelayout = [&](bool) { ++flushes; };
    XELApplyWizardAnswers(o, c.answers);
    const std::string at = std::to_string(c.answers.cpu) + std::to_string(c.answers.video) +
                           std::to_string(c.answers.monitor) + std::to_string(c.answers.scrolling);
    EXPECT_EQ(o.GetScrollMode(), c.expect.scrollMode) << at;
    EXPECT_EQ(o.GetReadingMode(), c.expect.readingMode) << at;
    EXPECT_EQ(o.GetTextMovement(), c.expect.movement) << at;
    EXPECT_EQ(o.GetScrollAntialiasing(), c.expect.antialiasing) << at;
    EXPECT_EQ(o.GetBookAntialiasing(), c.expect.antialiasing) << at;
    EXPECT_EQ(o.GetSuperScroll(), c.expect.superScroll) << at;
    EXPECT_EQ(o.GetAntiFlicker(), c.expect.antiFlicker) << at;
    EXPECT_EQ(flushes, 1) << "one batch, one relayout: " << at;
    // The lock that holds back the relayout must be balanced, or later changes to the options
    // would never show.
    EXPECT_EQ(o.UpdateLock, 0);
  }
  // Under Speed priority nothing is stored.
  XELOptions o;
  o.SetQualityPriority(0);
  // The same answers as in the second row of the table, which stored 1, 1, 1 and 3 there, so the
  // zeros below come from the priority and not from the choice of answers.
  XELApplyWizardAnswers(o, {2, 2, 0, 1});
  o.Applying = 1;
  EXPECT_EQ(o.GetScrollMode(), 0);
  EXPECT_EQ(o.GetReadingMode(), 0);
  EXPECT_EQ(o.GetTextMovement(), 0);
  EXPECT_EQ(o.GetScrollAntialiasing(), 0);
}

TEST(DesktopRules, EditSelectedTextFindsTheParagraphOfTheFirstTextPosition) {
  XELParagInfo index;
  // Four paragraphs starting at 100, 200, 300 and 400. A position belongs to the last entry that
  // is not greater than it, so 250 lies in paragraph 1 and 300 opens paragraph 2.
  for (std::int64_t p : {100, 200, 300, 400}) index.Add(p);
  XELParagInfo two;
  two.Add(100);
  two.Add(900);
  XELParagInfo one;
  one.Add(100);
  // A position of this kind carries its paragraph number, here 7, so it is resolved without the
  // index. That is why it works even with the one-entry index that fails for a plain 150.
  const std::int64_t reference = XELReferencePosition(7, 3);
  const struct {
    // Entries of -1 have no text position and are skipped. The first and last remaining ones
    // become start and end, so -1, 250, -1, 260, -1 gives 250 to 260. A single position serves as
    // both.
    std::vector<std::int64_t> positions;
    const XELParagInfo* index;
    bool found;
    std::int64_t start, end;
    std::int32_t paragraph;
  } cases[] = {
      {{-1, -1}, &index, false, -1, -1, 0},  // pictures only
      {{-1, 250, -1, 260, -1}, &index, true, 250, 260, 1},
      {{450, 460}, &index, true, 450, 460, 3},  // after the last entry
      {{50}, &index, true, 50, 50, 0},          // before the first entry
      {{0, 120}, &index, true, 100, 120, 0},    // 0 stands for the first entry
      {{300}, &index, true, 300, 300, 2},
      {{500}, &two, true, 500, 500, 0},
      {{150}, &one, false, 150, 150, 0},                  // an index too short
      {{reference, 150}, &one, true, reference, 150, 7},  // a paragraph named directly
  };
  for (const auto& c : cases) {
    const XELSelectedParagraph r = XELFindSelectedParagraph(c.positions, *c.index);
    EXPECT_EQ(r.found, c.found) << c.positions.front();
    // Without a paragraph the other fields are not checked; the values in those rows of the table
    // are never compared.
    if (!c.found) continue;
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.paragraph, c.paragraph);
  }
}

TEST(DesktopRules, TheAccessProbeLeavesTheUsersFilesAndFailsOnIOErrors) {
  TempDir t;
  // A file of the user's with the old probe name stays as it is.
  WriteFile(t.File("ZOROvoded.tmp"), Bytes{'k', 'e', 'e', 'p'});
  EXPECT_TRUE(XELCheckFolderAccess(win::Utf8ToUtf16(t.File(""))));
  EXPECT_EQ(ReadFile(t.File("ZOROvoded.tmp")), (Bytes{'k', 'e', 'e', 'p'}));
  // Only the user's file may remain. Leftovers would pile up in the user's folder, since access is
  // probed there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.File("")), {}), 1) << "no probe left behind";
  // A missing folder passes; a create or a remove that fails does not.
  EXPECT_TRUE(XELCheckFolderAccess(win::Utf8ToUtf16(t.File("missing/"))));
  for (unsigned op : {win::FaultyFileSystem::kOpen, win::FaultyFileSystem::kRemove}) {
    // Declared before the scope object that installs it, so it is still alive when that object
    // puts the previous file system back.
    win::FaultyFileSystem faults;
    win::ScopedFileSystem use(faults);
    // Only calls of this one kind are counted, so call 1 is the first create in one round and the
    // first remove in the other. Fired() then proves that the probe really reached the failing
    // call and did not return false for another reason.
    faults.CountOnly(op);
    faults.FailCall(1);
    EXPECT_FALSE(XELCheckFolderAccess(win::Utf8ToUtf16(t.File("")))) << op;
    EXPECT_TRUE(faults.Fired());
  }
}

// --- Through the main window ------------------------------------------------------

TEST(Desktop, CtrlWheelAndTheFontKeysStepTheFontOfTheTextInView) {
  Reader r;
  // One below the upper limit: the first notch reaches 100 and the second has to stay there.
  r.main.Options.SetPropFontSize(99);
  // An angle delta of 120 is one notch of a usual wheel, and upwards means larger.
  QWheelEvent up(QPointF(50, 50), r.main.Scroll->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                 Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(r.main.Scroll, &up);
  EXPECT_EQ(r.main.Options.GetPropFontSize(), 100);
  QApplication::sendEvent(r.main.Scroll, &up);
  EXPECT_EQ(r.main.Options.GetPropFontSize(), 100);
  // The fixed-width font in the fixed-width view, the book font in book mode.
  r.main.Options.SetScrollFontWidth(0);
  // One above the lower limit, so two commands give 6 and 6. The proportional size must stay at
  // 100, since only the font of the text in view is stepped.
  r.main.Options.SetFixFontSize(7);
  r.main.ExecuteCommand(kReaderCmdFontSmaller);
  r.main.ExecuteCommand(kReaderCmdFontSmaller);
  EXPECT_EQ(r.main.Options.GetFixFontSize(), 6);
  EXPECT_EQ(r.main.Options.GetPropFontSize(), 100);
}

TEST(Desktop, CtrlFAskedInTheFindWindowSelectsThePhraseAndKeepsAHistory) {
  Reader r;
  // Opens the window with Ctrl+F on the reading surface, as the user does, and runs the given
  // steps while it is modal. QV_Find is read only once the window is up.
  auto find = [&](const std::function<void(TQV_Find&)>& act) {
    WhileModal([&] { QTest::keyClick(r.main.Scroll, Qt::Key_F, Qt::ControlModifier); },
               [&](QWidget* w) {
                 ASSERT_EQ(w, QV_Find);
                 QWidget* focus = QV_Find->focusWidget();
                 // An editable combo box and its line edit share the focus, so either may be
                 // reported. What matters is that the user can type at once.
                 EXPECT_TRUE(focus == QV_Find->TntComboBox1 || focus == QV_Find->TntComboBox1->lineEdit());
                 act(*QV_Find);
               });
  };
  // Typed with blanks around it and Enter: searched with them, listed without.
  find([](TQV_Find& f) {
    QTest::keyClicks(f.TntComboBox1->lineEdit(), QStringLiteral(" brown fox "));
    QTest::keyClick(f.TntComboBox1->lineEdit(), Qt::Key_Return);
  });
  // Stops here on a null pointer, as the next line reads through it. The word found is "Brown"
  // although "brown" was typed, so the search ignores case.
  ASSERT_NE(r.main.Engine.SelectionStart, nullptr);
  EXPECT_EQ(r.main.Engine.SelectionStart->Text.View(), u"Brown");
  EXPECT_EQ(QV_Find->History(), QStringList{QStringLiteral("brown fox")});
  // Enter on an empty box adds nothing; Cancel after typing still adds.
  find([](TQV_Find& f) {
    f.TntComboBox1->setEditText(QString());
    QTest::keyClick(f.TntComboBox1->lineEdit(), Qt::Key_Return);
  });
  EXPECT_EQ(QV_Find->History().size(), 1);
  find([](TQV_Find& f) {
    f.TntComboBox1->setEditText(QStringLiteral("quick"));
    // BitBtn2 is the Cancel button of the existing note: leaving this way still lists the phrase.
    QTest::mouseClick(f.BitBtn2, Qt::LeftButton);
  });
  // Esc closes too; the same phrase twice is listed twice.
  find([](TQV_Find& f) {
    f.TntComboBox1->setEditText(QStringLiteral("quick"));
    QTest::keyClick(f.TntComboBox1->lineEdit(), Qt::Key_Escape);
  });
  // New phrases go to the end, and repeats are not merged.
  EXPECT_EQ(QV_Find->History(),
            (QStringList{QStringLiteral("brown fox"), QStringLiteral("quick"), QStringLiteral("quick")}));
}

TEST(Desktop, TheWizardButtonRunsTheFourPagesAndStoresTheAnswers) {
  Reader r;
  TQV_OptionsPanel& P = *r.main.PanelOptions;
  auto* button = P.QV_TabSheetSetup->findChild<QPushButton*>(QStringLiteral("BitBtnWIzard"));
  ASSERT_NE(button, nullptr);
  // Under Speed priority the wizard would store nothing, and every check below would fail.
  r.main.Options.SetQualityPriority(1);
  auto run = [&](const std::function<void(TQV_Wizard&)>& act) {
    WhileModal([&] { button->click(); },
               [&](QWidget* w) {
                 ASSERT_EQ(w, QV_Wizard);
                 // Checked on each showing: the wizard opens on its first page even after an
                 // earlier run ended on the last.
                 EXPECT_EQ(QV_Wizard->PageIndex(), 0);
                 act(*QV_Wizard);
               });
  };
  // Finds the button by name on any page, also one that is not showing, and click() works on it
  // all the same.
  auto pick = [](TQV_Wizard& w, const char* name) { w.findChild<QRadioButton*>(QString::fromLatin1(name))->click(); };
  // "I hate scrolling" on the last page; automatic reading stops first.
  r.main.PopMenuScrollChange1Click();
  ASSERT_NE(r.main.Options.GetAutoScroll(), 0);
  run([&](TQV_Wizard& w) {
    // ButtonN[p] is the "next" button of page p. Three clicks lead from page 0 to page 3, where
    // the same kind of button finishes and stores the answers.
    for (int p = 0; p < 3; ++p) w.ButtonN[static_cast<std::size_t>(p)]->click();
    EXPECT_EQ(w.PageIndex(), 3);
    pick(w, "RadioGroupWizScrolling_1");
    w.ButtonN[3]->click();
  });
  EXPECT_EQ(r.main.Options.GetAutoScroll(), 0);
  EXPECT_EQ(r.main.Options.GetReadingMode(), 1);
  EXPECT_EQ(r.main.Options.GetTextMovement(), 1);
  EXPECT_EQ(r.main.Options.GetScrollMode(), 1);
  // The next showing starts on page 1 with the preset answers again: back
  // and forth, then through, gives Direct X.
  run([&](TQV_Wizard& w) {
    EXPECT_TRUE(w.findChild<QRadioButton*>(QStringLiteral("RadioGroupWizScrolling_0"))->isChecked());
    // Page 0 to 1 and back by the "previous" button of page 1, which must leave the preset answers
    // as they are.
    w.ButtonN[0]->click();
    w.ButtonP[1]->click();
    EXPECT_EQ(w.PageIndex(), 0);
    for (int p = 0; p < 4; ++p) w.ButtonN[static_cast<std::size_t>(p)]->click();
  });
  // The values of the preset answers 2, 2, 0, 0 in the table of the rules test: the choice from
  // the run before was not kept.
  EXPECT_EQ(r.main.Options.GetScrollMode(), 2);
  EXPECT_EQ(r.main.Options.GetSuperScroll(), 3);
  EXPECT_EQ(r.main.Options.GetAntiFlicker(), 1);
  EXPECT_EQ(r.main.Options.GetReadingMode(), 0);
  // "Previous" on the first page changes nothing.
  run([&](TQV_Wizard& w) {
    // This answer would bring back reading mode 1 if it were stored. The window is left from page
    // 0, so it is dropped and the values of the last full run stay.
    pick(w, "RadioGroupWizScrolling_1");
    w.ButtonP[0]->click();
  });
  EXPECT_EQ(r.main.Options.GetReadingMode(), 0);
  EXPECT_EQ(r.main.Options.GetScrollMode(), 2);
}

TEST(Desktop, TouchButtonsAreDrawnInTheColumnAndSendTheirKeys) {
  Reader r;
  XELTouchButton& buttons = r.main.TouchButtons;
  // A TShortCut keeps a Windows virtual key in its low byte and the modifiers in the high bits:
  // 0x21 is Page Up, 0x22 Page Down, and 0x8000 adds Alt.
  const std::pair<const char16_t*, win::TShortCut> made[] = {
      {u"Up", 0x21}, {u"Page Down", 0x22}, {u"Alt", static_cast<win::TShortCut>(0x8000 | 'X')}};
  for (const auto& [text, key] : made) {
    XELTouchButtonItem& b = buttons.Append();
    b.text = XELWideString(text);
    b.shortcut = key;
  }
  r.main.Options.SetTouchButtonSize(64);
  r.main.Options.SetTouchPanel(1);
  vcl::ProcessMessages();
  // Draws the column now, because the check below reads pixels and needs them up to date.
  r.main.Scroll->RepaintAll();
  vcl::ProcessMessages();
  const QRect column = r.main.TouchColumnRect();
  EXPECT_EQ(column.width(), 64);
  // QRect::right() is the last column inside the rectangle, hence the width minus one.
  EXPECT_EQ(column.right(), r.main.Scroll->width() - 1) << "at the surface's right edge";
  // Each button got its picture; the texts are drawn in 0xC8C8C8.
  for (XELTouchButtonItem* b = buttons.first; b != nullptr; b = b->next) ASSERT_NE(b->picture, nullptr);
  const QImage shot = r.main.Scroll->Picture();
  for (int i = 0; i < 3; ++i) {
    int text = 0;
    // Button i covers the rows from i * 64 to i * 64 + 63. Two pixels are left out on each side to
    // keep its edge out of the count, and the mask drops the alpha byte. More than 10 matching
    // pixels is a low mark, so the check does not depend on the font.
    for (int y = i * 64 + 2; y < i * 64 + 62; ++y)
      for (int x = column.x() + 2; x < column.x() + 62; ++x) text += (shot.pixel(x, y) & 0xFFFFFF) == 0xC8C8C8;
    EXPECT_GT(text, 10) << "button " << i;
  }
  // The keys the buttons send, as the surface receives them.
  std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
  // Only listens: returning false passes each key on to the surface, and without that the click on
  // "Page Down" would not move the text.
  struct Spy : QObject {
    std::vector<std::pair<int, Qt::KeyboardModifiers>>* keys;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress)
        keys->push_back({static_cast<QKeyEvent*>(e)->key(), static_cast<QKeyEvent*>(e)->modifiers()});
      return false;
    }
  } spy;
  spy.keys = &keys;
  r.main.Scroll->installEventFilter(&spy);
  // "Page Down" pages the book; a release at y = 200 runs nothing.
  const std::int64_t top = r.Top();
  // y = 94 lies in row 1, since 94 / 64 is 1. The position must grow, and exactly one key press
  // must have arrived.
  QTest::mouseClick(r.main.Scroll, Qt::LeftButton, Qt::NoModifier, QPoint(column.x() + 30, 64 + 30));
  vcl::ProcessMessages();
  EXPECT_GT(r.Top(), top);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].first, Qt::Key_PageDown);
  QTest::mouseClick(r.main.Scroll, Qt::LeftButton, Qt::NoModifier, QPoint(column.x() + 30, 200));
  EXPECT_EQ(keys.size(), 1u);
  // Alt is kept with the key.
  QTest::mouseClick(r.main.Scroll, Qt::LeftButton, Qt::NoModifier, QPoint(column.x() + 30, 128 + 30));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].first, Qt::Key_X);
  EXPECT_TRUE(keys[1].second.testFlag(Qt::AltModifier));
  r.main.Scroll->removeEventFilter(&spy);
  // Leaving the surface returns the tracked button to normal.
  EXPECT_EQ(r.main.TouchTracked, 2);
  r.main.SurfaceMouseLeave();
  EXPECT_EQ(r.main.TouchTracked, -1);
}

TEST(Desktop, TheTouchPageAddsEditsMovesAndDeletesButtons) {
  Reader r;
  TQV_OptionsPanel& P = *r.main.PanelOptions;
  // Opens the options panel only if its button is not already down.
  if (!r.main.ToolButton3->isChecked()) QTest::mouseClick(r.main.ToolButton3, Qt::LeftButton);
  P.QV_PageControl->setCurrentWidget(P.QV_TabSheetTouch);
  // Makes the page take over the current options; the size field is compared with the stored value
  // right after.
  r.main.Options.NotifyAll();
  QWidget* page = P.QV_TabSheetTouch;
  auto* size = page->findChild<QLineEdit*>(QStringLiteral("EditTouchSize"));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->text(), QString::number(r.main.Options.GetTouchButtonSize()));
  // Sizes are taken only within 16..128.
  for (const char* typed : {"15", "129", "x", "96"}) size->setText(QString::fromLatin1(typed));
  EXPECT_EQ(r.main.Options.GetTouchButtonSize(), 96);
  auto click = [&](const char* name) { page->findChild<QPushButton*>(QString::fromLatin1(name))->click(); };
  auto* text = page->findChild<QLineEdit*>(QStringLiteral("TntEditTouchText"));
  auto* key = page->findChild<QLineEdit*>(QStringLiteral("EditTouchShortCut"));
  // A new button is selected at once, so the text and key fields below edit it without a click in
  // the list.
  click("BitBtnTouchAdd");
  text->setText(QStringLiteral("First"));
  // The field turns the key pressed into a shortcut instead of text, here 0x22 for Page Down.
  QTest::keyClick(key, Qt::Key_PageDown);
  click("BitBtnTouchAdd");
  text->setText(QStringLiteral("Second"));
  ASSERT_EQ(r.main.TouchButtons.count, 2);
  EXPECT_EQ(r.main.TouchButtons.first->text.View(), u"First");
  EXPECT_EQ(r.main.TouchButtons.first->shortcut, 0x22);
  // The selection is still on "Second", which now moves before "First". It stays selected, so the
  // delete after it removes "Second".
  click("BitBtnTouchUp");
  EXPECT_EQ(r.main.TouchButtons.first->text.View(), u"Second");
  EXPECT_EQ(r.main.TouchButtons.last->shortcut, 0x22);
  click("BitBtnTouchDel");
  ASSERT_EQ(r.main.TouchButtons.count, 1);
  EXPECT_EQ(r.main.TouchButtons.first->text.View(), u"First");
  // Nothing is focused after a delete: the user picks the last row first.
  auto* list = page->findChild<QTreeWidget*>(QStringLiteral("TntListViewTouch"));
  ASSERT_EQ(list->topLevelItemCount(), 1);
  list->setCurrentItem(list->topLevelItem(0));
  click("BitBtnTouchDel");
  EXPECT_EQ(r.main.TouchButtons.count, 0);
  EXPECT_EQ(list->topLevelItemCount(), 0);
  // With no button left to edit, the field is emptied and disabled.
  EXPECT_TRUE(text->text().isEmpty());
  EXPECT_FALSE(text->isEnabled());
}

// The about picture hands the home page to the desktop's handler: here a
// stand-in first on the path that writes down the arguments it was given.
TEST(Desktop, TheAboutPictureOpensTheHomePageWithXdgOpen) {
  Reader r;
  const std::string bin = r.dir.File("bin"), seen = r.dir.File("seen.txt");
  std::filesystem::create_directories(bin);
  // The script prints each argument on a line of its own, so a split address would show as extra
  // lines. It writes to a second name and renames at the end, so the wait below never sees a
  // half-written file. The stream is a temporary and closes at the end of this statement, before
  // the script can be run.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << seen << ".part'\nmv '" << seen
                                   << ".part' '" << seen << "'\n";
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const char* found = std::getenv("PATH");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string path = found != nullptr ? found : "";
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(r.main.PanelOptions->PaintBoxAbout, &press);
  // sendEvent returns only after the handler has run, so the old path can be put back here for the
  // tests that follow.
  setenv("PATH", path.c_str(), 1);
  QElapsedTimer waited;
  waited.start();
  while (!std::filesystem::exists(seen) && waited.elapsed() < 60000) QThread::msleep(20);
  // If the wait ran out, there is no file, the stream yields an empty string and the comparison
  // fails.
  std::ifstream in(seen);
  const std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(arguments, "https://velloquintarium.org/\n") << "one argument: the address";
}

TEST(Desktop, TheTrayIconsRightButtonSwitchesTheClipboardMonitor) {
  Reader r;
  // Deleted by hand at the end, while its parent, the main window, still exists; a deleted child
  // leaves its parent, so it is not destroyed twice.
  auto* library = new TQV_Library(&r.main);
  MessageBoxes messages;
  // Never set: the first press switches mode 2 on.
  r.main.WMTrayIcon(2);
  // The default of 0 stands for a monitor that was never set, the case 0 to 2 of the rules test.
  // The presses after it park mode 1 as 256 and bring it back.
  EXPECT_EQ(library->Library.options.GetInt(38, 0), 2);
  library->Library.options.SetInt(38, 1);
  r.main.WMTrayIcon(2);
  EXPECT_EQ(library->Library.options.GetInt(38, 0), 256);
  r.main.WMTrayIcon(2);
  EXPECT_EQ(library->Library.options.GetInt(38, 0), 1);
  EXPECT_EQ(messages.texts, (std::vector<QString>{QStringLiteral("Clipboard monitoring enabled"),
                                                  QStringLiteral("Clipboard monitoring disabled"),
                                                  QStringLiteral("Clipboard monitoring enabled")}));
  // Without a notification area (offscreen) "to tray" minimises.
  r.main.ExecuteCommand(kReaderCmdMinimizeToTray);
  vcl::ProcessMessages();
  // Either outcome is accepted, as it depends on whether the platform has a notification area.
  EXPECT_TRUE(r.main.isMinimized() || r.main.InTray);
  delete library;
}

TEST(Desktop, OwnCopiesAreNotImportedWhileOtherTextIs) {
  Reader r;
  auto* library = new TQV_Library(&r.main);
  library->Library.options.SetInt(38, 1);
  // Counts the import windows that open within a while, closing each.
  auto imports = [&](const std::function<void()>& act) {
    int shown = 0;
    QElapsedTimer t;
    t.start();
    std::function<void()> poll;
    poll = [&] {
      QWidget* w = QApplication::activeModalWidget();
      if (w != nullptr && w == &TQV_Import::Instance() && w->isVisible()) {
        ++shown;
        w->close();
      }
      // Polling ends at 1500 ms and the loop below at 1600 ms. A last timer set just before 1500
      // fires 20 ms later, while the local variables it refers to still exist.
      if (t.elapsed() < 1500) QTimer::singleShot(20, poll);
    };
    QTimer::singleShot(0, poll);
    act();
    while (t.elapsed() < 1600) vcl::ProcessMessages();
    return shown;
  };
  // Copy from the reading surface (Ctrl+C after a find selected a phrase).
  r.main.StartFind(XELWideString(u"quick"));
  // Without a selection Ctrl+C would copy nothing, and the count of 0 would prove nothing.
  ASSERT_NE(r.main.Engine.SelectionStart, nullptr);
  EXPECT_EQ(imports([&] { QTest::keyClick(r.main.Scroll, Qt::Key_C, Qt::ControlModifier); }), 0);
  // The copy did reach the clipboard, so the missing import is due to the text being the reader's
  // own.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("quick"));
  // The monitor off: nothing; on: a text from elsewhere goes to the import.
  library->Library.options.SetInt(38, 256);
  EXPECT_EQ(imports([] { QGuiApplication::clipboard()->setText(QStringLiteral("Copied elsewhere.")); }), 0);
  library->Library.options.SetInt(38, 1);
  EXPECT_EQ(imports([] { QGuiApplication::clipboard()->setText(QStringLiteral("Copied elsewhere too.")); }), 1);
  delete library;
}

TEST(Desktop, TheJumpPageStoresItsKindAndSizesWithinTheirRanges) {
  Reader r;
  TQV_OptionsPanel& P = *r.main.PanelOptions;
  P.RadioButtonJumpPercent->click();
  EXPECT_EQ(r.main.Options.GetJumpMode(), 2);
  P.RadioButtonJumpLines->click();
  EXPECT_EQ(r.main.Options.GetJumpMode(), 0);
  // The rows build on each other: refused input keeps the value stored before it. So 5001 and 0
  // both leave the 5000 of the first row, "x" leaves 100, and 101 per cent leaves 1.
  const struct {
    optpanel::TEdit* edit;
    std::int32_t (XELOptions::*get)() const;
    const char* typed;
    std::int32_t stored;
  } cases[] = {
      {P.EditJumpLines, &XELOptions::GetJumpLines, "5000", 5000},
      {P.EditJumpLines, &XELOptions::GetJumpLines, "5001", 5000},
      {P.EditJumpLines, &XELOptions::GetJumpLines, "0", 5000},
      {P.EditJumpTextLines, &XELOptions::GetJumpTextLines, "100", 100},
      {P.EditJumpTextLines, &XELOptions::GetJumpTextLines, "x", 100},
      {P.EditJumpPercent, &XELOptions::GetJumpPercent, "1", 1},
      {P.EditJumpPercent, &XELOptions::GetJumpPercent, "101", 1},
  };
  for (const auto& c : cases) {
    // Setting the text is enough to store it; no button confirms the entry.
    c.edit->setText(QString::fromLatin1(c.typed));
    EXPECT_EQ((r.main.Options.*c.get)(), c.stored) << c.typed;
  }
}
