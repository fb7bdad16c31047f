// The view's option pages in the main window on Qt's offscreen platform:
// the skin lists with their choice, additions and deletions; the page and
// position bars painted beside the text; the alarm page; the double click's
// jump and "Back".
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTest>
#include <QTime>
#include <QTimeEdit>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "TQV_Options.h"
#include "TQV_ViewPages.h"
#include "TXELScroll.h"
#include "XEL_Commands.h"
#include "library_ui/windows/TQV_Library.h"
#include "windows_test_app.h"

using namespace librarytest;

namespace {

std::string Fixture(const std::string& name) {
  return std::string(XEL_TEST_DATA) + "/fixtures/skins/" + name;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A main window with skin folders of its own; the options panel is open.
struct Skins {
  vcl::TApplication& app = WindowsTestApp();
  TempDir dir;
  TQV_Main main;
  TQV_ViewPages& V = *main.ViewPages;
  std::vector<QString> asked;
  Skins() {
    std::filesystem::create_directories(dir.File("Skins"));
    std::filesystem::create_directories(dir.File("SkinsScr"));
    main.BookSkinFolder = dir.Wide("Skins/");
    main.ScrollSkinFolder = dir.Wide("SkinsScr/");
    main.TempFolder = dir.Wide("");
    main.AskConfirmation = [this](const QString& q) {
      asked.push_back(q);
      return true;
    };
    main.PowerSupplyFolder = dir.File("no-battery");
    main.resize(900, 700);
    main.SetDefaultOptions(true);
  }
  void Put(const std::string& fixture, const std::string& target) {
    std::filesystem::copy_file(Fixture(fixture), dir.File(target), std::filesystem::copy_options::overwrite_existing);
  }
  std::vector<QString> Entries(QComboBox* box) {
    std::vector<QString> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i));
    return out;
  }
  std::u16string BookSkin() { return std::u16string(main.Options.GetBookSkin().View()); }
  std::u16string ScrollSkin() { return std::u16string(main.Options.GetScrollSkin().View()); }
};

}  // namespace

TEST(ViewPages, SkinListsSortIgnoringCaseAndForgetAVanishedSkin) {
  Skins s;
  for (const char* f : {"c.ZIP", "B.zip", "a.zip"}) s.Put("book.zip", std::string("Skins/") + f);
  s.main.RefillSkinLists();
  EXPECT_EQ(s.Entries(s.V.TntComboBoxSkins),
            (std::vector<QString>{QString(), QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("c")}));
  EXPECT_EQ(s.Entries(s.V.TntComboBoxScrollSkins), (std::vector<QString>{QString()}));

  // Chosen, then removed outside the program: the next forced fill (the
  // program activated again) selects the empty entry and forgets it.
  s.V.TntComboBoxSkins->setCurrentIndex(2);
  EXPECT_EQ(s.BookSkin(), u"B");
  EXPECT_EQ(s.main.BookSkinState, kSkinLoaded);
  std::filesystem::remove(s.dir.File("Skins/B.zip"));
  s.main.show();
  s.main.AppActivate();
  EXPECT_EQ(s.V.TntComboBoxSkins->currentIndex(), 0);
  EXPECT_EQ(s.BookSkin(), u"");
  EXPECT_EQ(s.Entries(s.V.TntComboBoxSkins).size(), 3u);
}

TEST(ViewPages, PicksSwitchBookModeAsTheListSays) {
  Skins s;
  s.Put("book.zip", "Skins/page.zip");
  s.Put("scroll.zip", "SkinsScr/strip.zip");
  s.main.RefillSkinLists();
  s.main.Options.SetBookMode(0);
  s.V.TntComboBoxSkins->setCurrentIndex(1);
  EXPECT_EQ(s.main.Options.GetBookMode(), 1) << "a book skin switches book mode on";
  EXPECT_TRUE(s.main.ApplyBookSkinFonts || s.main.BookSkinState == kSkinLoaded);
  s.V.TntComboBoxScrollSkins->setCurrentIndex(1);
  EXPECT_EQ(s.ScrollSkin(), u"strip");
  EXPECT_EQ(s.main.Options.GetBookMode(), 0) << "a scroll skin switches it off";
  s.main.Options.SetBookMode(1);
  s.V.TntComboBoxScrollSkins->setCurrentIndex(0);
  EXPECT_EQ(s.ScrollSkin(), u"");
  EXPECT_EQ(s.main.ScrollSkinState, 0);
  EXPECT_EQ(s.main.Options.GetBookMode(), 1) << "the empty scroll entry leaves the mode";
  s.V.TntComboBoxSkins->setCurrentIndex(0);
  EXPECT_EQ(s.main.Options.GetBookMode(), 0) << "the empty book entry switches book mode off";
  EXPECT_EQ(s.BookSkin(), u"");
}

TEST(ViewPages, AddReplacesBookSkinsKeepsScrollSkinsAndDeleteChoosesTheNeighbour) {
  Skins s;
  std::filesystem::create_directories(s.dir.File("src"));
  s.Put("book.zip", "src/page.zip");
  s.Put("book.zip", "src/other.zip");
  std::ofstream(s.dir.File("Skins/page.zip")) << "old";
  std::ofstream(s.dir.File("SkinsScr/page.zip")) << "old";
  s.main.RefillSkinLists();
  std::vector<QString> titles;
  s.main.ChooseSkinFiles = [&](const QString& title, const QString& filter) {
    titles.push_back(title + QStringLiteral(" | ") + filter);
    return std::vector<XELWideString>{s.dir.Wide("src/page.zip"), s.dir.Wide("src/other.zip")};
  };
  QTest::mouseClick(s.V.BitBtnBookSkinAdd, Qt::LeftButton);
  QTest::mouseClick(s.V.BitBtnScrSkinAdd, Qt::LeftButton);
  EXPECT_EQ(titles[0], QStringLiteral("Copy Skins | ZIP files (*.zip) (*.zip)"));
  EXPECT_EQ(Read(s.dir.File("Skins/page.zip")), Read(Fixture("book.zip"))) << "a book skin is replaced";
  EXPECT_EQ(Read(s.dir.File("SkinsScr/page.zip")), "old") << "a scroll skin stays";
  EXPECT_EQ(s.Entries(s.V.TntComboBoxSkins),
            (std::vector<QString>{QString(), QStringLiteral("other"), QStringLiteral("page")}));
  EXPECT_EQ(s.V.TntComboBoxSkins->currentIndex(), 0) << "listed, not chosen";

  // The delete button does nothing on the empty entry.
  QTest::mouseClick(s.V.BitBtnBookSkinDel, Qt::LeftButton);
  EXPECT_TRUE(s.asked.empty());
  // The last skin: the one before it is chosen.
  s.V.TntComboBoxSkins->setCurrentIndex(2);
  QTest::mouseClick(s.V.BitBtnBookSkinDel, Qt::LeftButton);
  ASSERT_EQ(s.asked.size(), 1u);
  EXPECT_EQ(s.asked[0], QStringLiteral("Are you sure, what you want to delete skin?"));
  EXPECT_FALSE(std::filesystem::exists(s.dir.File("Skins/page.zip")));
  EXPECT_EQ(s.BookSkin(), u"other");
  EXPECT_EQ(s.V.TntComboBoxSkins->currentText(), QStringLiteral("other"));
  // A No keeps the file.
  s.main.AskConfirmation = [](const QString&) { return false; };
  QTest::mouseClick(s.V.BitBtnBookSkinDel, Qt::LeftButton);
  EXPECT_TRUE(std::filesystem::exists(s.dir.File("Skins/other.zip")));
  // Without confirmations the only skin goes without a question: no skin.
  s.main.Options.SetConfirmations(0);
  QTest::mouseClick(s.V.BitBtnBookSkinDel, Qt::LeftButton);
  EXPECT_FALSE(std::filesystem::exists(s.dir.File("Skins/other.zip")));
  EXPECT_EQ(s.BookSkin(), u"");
  EXPECT_EQ(s.Entries(s.V.TntComboBoxSkins), (std::vector<QString>{QString()}));
}

TEST(ViewPages, TheBookSkinPreviewMarksTheColumns) {
  Skins s;
  s.Put("book.zip", "Skins/page.zip");
  s.main.RefillSkinLists();
  s.V.TntComboBoxSkins->setCurrentIndex(1);
  ASSERT_EQ(s.main.BookSkinState, kSkinLoaded);
  EXPECT_EQ(s.V.PaintBoxSkin->size(), QSize(250, 167));
  const QImage shot = s.V.PaintBoxSkin->grab().toImage();
  // Columns of book.zip: the checkerboard makes neighbouring pixels differ.
  const XELSkinColumnObject* c = s.main.Engine.Skin.first;
  ASSERT_NE(c, nullptr);
  const int x = static_cast<int>(c->Left * 250.0 / 800 + 0.5) + 2, y = static_cast<int>(c->Top * 167.0 / 600 + 0.5) + 2;
  EXPECT_NE(shot.pixel(x, y), shot.pixel(x + 1, y));
  EXPECT_EQ(shot.pixel(1, 1), shot.pixel(2, 1)) << "outside the columns the picture is plain";
}

TEST(ViewPages, BarWidthsAndSwitchesOnTheirPage) {
  Skins s;
  TQV_ViewPages& V = s.V;
  V.EditCursorPosWidth->setText(QStringLiteral("40"));
  EXPECT_EQ(s.main.Options.GetCursorPosWidth(), 12) << "40 is ignored";
  V.EditCursorPosWidth->setText(QStringLiteral("32"));
  EXPECT_EQ(s.main.Options.GetCursorPosWidth(), 32);
  V.RadioGroupCursorPos->SetItemIndex(0);
  EXPECT_EQ(s.main.Options.GetCursorPosEnabled(), 1);
  EXPECT_EQ(s.main.SideBars.positionBar, 32) << "the surface is laid out again with the bar";
  V.RadioGroupCursorPage->SetItemIndex(1);
  EXPECT_EQ(s.main.Options.GetCursorPageEnabled(), 0);
  std::uint32_t offered = 0;
  s.main.PickColor = [&](std::uint32_t& c) {
    offered = c;
    c = 0x123456;
    return true;
  };
  QTest::mouseClick(V.SpeedButtonPosBookmark, Qt::LeftButton);
  EXPECT_EQ(s.main.Options.GetPosBookmarkColor(), 0x123456);
}

TEST(ViewPages, AlarmPageOffersTheNextWholeHourAndTheAlarmFiresOnce) {
  Skins s;
  TQV_ViewPages& V = s.V;
  std::int32_t hour = 10, minute = 17;
  s.main.TimeTick.hooks.LocalTime = [&](std::int32_t& h, std::int32_t& m, std::int64_t& d) {
    h = hour;
    m = minute;
    d = 2461000;
  };
  QImage image(V.PaintBoxAlarm->size(), QImage::Format_RGB32);
  auto paint = [&] {
    QPainter p(&image);
    s.main.PaintBoxAlarmPaint(p);
  };
  paint();
  EXPECT_EQ(V.DateTimePickerAlarm->time(), QTime(11, 0));
  hour = 23, minute = 40;
  paint();
  EXPECT_EQ(V.DateTimePickerAlarm->time(), QTime(0, 0));

  // Armed for the current minute: the next tick fires it once, with the
  // panel closed, and the page's box is unchecked.
  MessageBoxes boxes;
  boxes.whileOpen = [&] { s.main.TimerTimeTimer(); };  // a tick while the message is open
  std::vector<QString>& shown = boxes.texts;
  hour = 7, minute = 30;
  V.CheckBoxAlarm->SetChecked(true);
  EXPECT_TRUE(V.DateTimePickerAlarm->isEnabled());
  V.DateTimePickerAlarm->setTime(QTime(7, 30));
  s.main.TimerTimeTimer();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Alarm - 07:30");
  EXPECT_FALSE(V.CheckBoxAlarm->Checked());
  EXPECT_FALSE(V.DateTimePickerAlarm->isEnabled());
  s.main.TimerTimeTimer();
  EXPECT_EQ(shown.size(), 1u);

  // Set on the open panel and left there, it rings all the same.
  V.CheckBoxAlarm->SetChecked(true);
  V.DateTimePickerAlarm->setTime(QTime(7, 30));
  s.main.ToolButton3->setChecked(true);
  s.main.TimerTimeTimer();
  EXPECT_EQ(shown.size(), 2u);
  s.main.ToolButton3->setChecked(false);

  // The timer held up past the alarm's minute (a modal loop, a busy or
  // sleeping machine): the first tick after it fires the alarm, once.
  shown.clear();
  hour = 8, minute = 14;
  V.CheckBoxAlarm->SetChecked(true);
  V.DateTimePickerAlarm->setTime(QTime(8, 15));
  s.main.TimerTimeTimer();
  EXPECT_TRUE(shown.empty());
  minute = 18;
  s.main.TimerTimeTimer();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Alarm - 08:15");
  EXPECT_FALSE(V.CheckBoxAlarm->Checked());

  // The sound settings of the page.
  V.TntEditSound->setText(QStringLiteral("/no/such.wav"));
  EXPECT_EQ(std::u16string(s.main.Options.GetAlarmSoundFile().View()), u"/no/such.wav");
  V.RadioGroupSoundMode->SetItemIndex(1);
  EXPECT_EQ(s.main.Options.GetAlarmSoundContinuous(), 1);
  V.EditBatteryLevel->setText(QStringLiteral("101"));
  EXPECT_EQ(s.main.Options.GetBatteryLevel(), 10);
  V.EditBatteryLevel->setText(QStringLiteral("25"));
  EXPECT_EQ(s.main.Options.GetBatteryLevel(), 25);
  s.main.ChooseAlarmSound = [](const QString& title, const QString& filter, const QString& start) {
    EXPECT_EQ(title, QStringLiteral("Browse for Alarm sound"));
    EXPECT_EQ(filter, QStringLiteral("WAV files (*.wav) (*.wav)"));
    EXPECT_EQ(start, QStringLiteral("/no/such.wav"));
    return std::u16string(u"/tmp/bell.wav");
  };
  QTest::mouseClick(V.BitBtnBrowse, Qt::LeftButton);
  EXPECT_EQ(std::u16string(s.main.Options.GetAlarmSoundFile().View()), u"/tmp/bell.wav");
}

namespace {

// 40 paragraphs of 30 words each, laid out in a shown main window.
XELLibraryFile* MakeBook(TempDir& dir, XELLibrary& library, XELLibraryCollection* main) {
  TextBuilder t;
  for (int p = 0; p < 40; ++p) {
    t.Word(u"Paragraph").Space().Word(std::u16string(u"n") + char16_t(u'A' + p % 26)).Space();
    for (int k = 0; k < 14; ++k) t.Word(u"filler").Space().Word(u"words").Space();
    t.End();
  }
  XELOpt options;
  librarytest::MakeBook(
      dir.File("book.qlb"),
      {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
  return new XELLibraryFile(library, nullptr, main, "0", dir.Wide("book.qlb"));
}

struct Reader {
  vcl::TApplication& app = WindowsTestApp();
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* collection =
      new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  TQV_Main main;
  Reader() {
    main.resize(420, 320);
    main.SetDefaultOptions(true);
    main.Options.SetScrollFontWidth(1);
    main.ApplyDisplaySettings(true);
    EXPECT_EQ(main.OpenLibraryBook(MakeBook(dir, library, collection)), 0);
  }
  ~Reader() { main.CloseBook(); }
  std::int64_t Top() { return main.GetTextPosition(); }
  // The pixel of the surface's picture as 0x00BBGGRR.
  std::uint32_t Pixel(int x, int y) {
    const QRgb c = main.Scroll->Picture().pixel(x, y);
    return static_cast<std::uint32_t>(qRed(c) | qGreen(c) << 8 | qBlue(c) << 16);
  }
};

}  // namespace

TEST(ViewServices, DoubleClickJumpsToTheParagraphStartAndBackReturns) {
  Reader r;
  r.main.show();
  QApplication::processEvents();
  // Into the third paragraph, its second line at the top; the history
  // starts here. Where that line starts depends on the font the machine
  // gives, so it is taken from the layout.
  const std::int64_t third = r.main.Engine.ParagraphIndex.PositionAt(2);
  r.main.GoToTextPosition(third);
  ASSERT_EQ(r.Top(), third);
  std::int64_t second = -1;
  for (XELRenderScreenLine* s = r.main.Engine.ScreenLines.first; s != nullptr && second < 0; s = s->next)
    if (s->Line->Paragraph()->Number == 2 && s->Line->StartPos > third) second = s->Line->StartPos;
  ASSERT_GT(second, third) << "the third paragraph takes more than one line";
  r.main.GoToTextPosition(second);
  r.main.UndoPos.Clear();
  const std::int64_t start = r.Top();
  ASSERT_EQ(start, second);
  // The lowest whole line of that paragraph on the screen.
  const XELRenderLineObject* line = nullptr;
  for (XELRenderScreenLine* s = r.main.Engine.ScreenLines.first; s != nullptr; s = s->next)
    if (s->Line->Paragraph()->Number == 2 && s->Line->Y >= 0 && s->Line->Y + s->Line->Height < r.main.ViewHeight)
      line = s->Line;
  ASSERT_NE(line, nullptr);
  const std::int64_t paragraph = third;
  const QPoint at(30, line->Y + line->Height / 2);
  QTest::mouseDClick(r.main.Scroll, Qt::LeftButton, Qt::NoModifier, at);
  // The button goes up after the double click, as on a real mouse.
  QTest::mouseRelease(r.main.Scroll, Qt::LeftButton, Qt::NoModifier, at);
  QApplication::processEvents();
  EXPECT_EQ(r.Top(), paragraph) << "the paragraph's start is at the top";
  EXPECT_EQ(r.main.PendingJump, -1);

  // A jump further on, then Back twice: the paragraph, then the start.
  r.main.GoToTextPosition(r.main.Engine.ScreenLines.last->Line->StartPos);
  const std::int64_t later = r.Top();
  ASSERT_GT(later, paragraph);
  r.main.ExecuteCommand(kReaderCmdBack);
  EXPECT_EQ(r.Top(), paragraph);
  r.main.ExecuteCommand(kReaderCmdBack);
  EXPECT_EQ(r.Top(), start);
  r.main.ExecuteCommand(kReaderCmdBack);
  EXPECT_EQ(r.Top(), start) << "the history is exhausted: nothing happens";
  r.main.hide();
}

TEST(ViewServices, PageBarGrowsAndPositionBarMarksBookmarks) {
  Reader r;
  // The window's first showing applies the defaults: the settings follow it.
  r.main.show();
  QApplication::processEvents();
  XELOptions& o = r.main.Options;
  o.SetCursorPosWidth(12);
  o.SetCursorPageWidth(8);
  r.main.ViewPages->RadioGroupCursorPos->SetItemIndex(0);
  r.main.ViewPages->RadioGroupCursorPage->SetItemIndex(0);
  o.SetPageBackColor(0x0000FF);
  o.SetPageCursorColor(0x00FF00);
  o.SetPosBackColor(0x404040);
  o.SetPosCursorColor(0xFFFFFF);
  o.SetPosBookmarkColor(0xFF0000);
  r.main.ApplyDisplaySettings(true);
  r.main.show();
  QApplication::processEvents();
  // Scroll mode: no page bar.
  EXPECT_EQ(r.main.SideBars.cursorBar, 0);
  const int H = r.main.ViewHeight;
  const int pos = r.main.ViewWidth + r.main.SideBars.cursorBar;
  ASSERT_EQ(r.main.SideBars.positionBar, 12);
  // At the start of the book: background only, and a bookmark at the last
  // position on row H - 3.
  r.main.Engine.Bookmarks.Add(r.main.OpenBook.textEnd, XELWideString(u"end"));
  r.main.Scroll->RepaintAll();
  EXPECT_EQ(r.Pixel(pos + 2, 0), 0x404040u) << "no cursor at position 0";
  EXPECT_EQ(r.Pixel(pos + 2, 1), 0x404040u);
  EXPECT_EQ(r.Pixel(pos + 2, H - 3), 0xFF0000u);
  EXPECT_EQ(r.Pixel(pos + 2, H - 4), 0x404040u);
  // Further on the cursor shows, at least 3 rows tall.
  r.main.GoToTextPosition(r.main.Engine.ScreenLines.last->Line->StartPos);
  r.main.ReaderLoop.hooks.PaintPositionBar();
  const int t = r.main.Scroll->PositionBarPainted;
  EXPECT_GT(t, 0);
  EXPECT_EQ(r.Pixel(pos + 2, t), 0xFFFFFFu);
  EXPECT_EQ(r.Pixel(pos + 2, t + 2), 0xFFFFFFu);

  // The page bar in the Page Down mode: its fill follows the page time.
  o.SetReadingMode(1);
  r.main.ApplyDisplaySettings(true);
  QApplication::processEvents();
  ASSERT_EQ(r.main.SideBars.cursorBar, 8);
  const int bar = r.main.ViewWidth;
  r.main.ReaderLoop.PageTime = 1000;
  r.main.ReaderLoop.PageStopwatch.SecondsPerTick = 1;
  r.main.ReaderLoop.PageStopwatch.Start = 0;
  r.main.Scroll->RepaintAll();
  // The counter is far past 1000 "seconds" at one second a tick: full.
  EXPECT_EQ(r.main.Scroll->CursorBarPainted, H);
  EXPECT_EQ(r.Pixel(bar + 1, H - 1), 0x00FF00u);
  // A new page: the fill shrinks and the bar is painted anew.
  r.main.ReaderLoop.PageStopwatch.SecondsPerTick = 0;
  r.main.TimerPositionTimer();
  EXPECT_EQ(r.main.Scroll->CursorBarPainted, 0);
  EXPECT_EQ(r.Pixel(bar + 1, 0), 0x0000FFu);
  EXPECT_EQ(r.Pixel(bar + 1, H - 1), 0x0000FFu);
  // No page timing: the whole bar in its background colour.
  r.main.ReaderLoop.PageTime = 0;
  r.main.TimerPositionTimer();
  EXPECT_EQ(r.main.Scroll->CursorBarPainted, -1);
  EXPECT_EQ(r.Pixel(bar + 1, 5), 0x0000FFu);
  r.main.hide();
}

// The alarm time is typed: a click on the hours selects them, the digits
// replace them, Tab goes on to the minutes. The panel closed and opened
// again keeps the armed alarm, and so does a restart (the configuration
// keeps it).
TEST(ViewPages, AnAlarmTypedInKeepsOverThePanelAndARestart) {
  Skins s;
  TQV_ViewPages& V = s.V;
  s.main.show();
  s.main.PopMenuOptions1Click();
  s.main.PanelOptions->QV_PageControl->setCurrentWidget(s.main.PanelOptions->QV_TabSheetAlarm);
  V.CheckBoxAlarm->SetChecked(true);
  V.DateTimePickerAlarm->setTime(QTime(5, 0));
  auto* edit = V.DateTimePickerAlarm->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  // Between the hour's digits, where a bare cursor would refuse "14".
  const int between = edit->contentsRect().left() + 2 + edit->fontMetrics().horizontalAdvance(QStringLiteral("0"));
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(between, edit->height() / 2));
  QApplication::processEvents();
  QTest::keyClicks(V.DateTimePickerAlarm, "14");
  // The minutes, clicked between their digits too.
  const int minutes = edit->contentsRect().left() + 2 + edit->fontMetrics().horizontalAdvance(QStringLiteral("14:0"));
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(minutes, edit->height() / 2));
  QApplication::processEvents();
  QTest::keyClicks(V.DateTimePickerAlarm, "35");
  EXPECT_EQ(V.DateTimePickerAlarm->time(), QTime(14, 35));
  EXPECT_EQ(s.main.TimeTick.AlarmHour, 14);
  EXPECT_EQ(s.main.TimeTick.AlarmMinute, 35);

  s.main.PopMenuOptions1Click();  // closed
  s.main.PopMenuOptions1Click();  // and open again
  EXPECT_TRUE(V.CheckBoxAlarm->Checked());
  EXPECT_TRUE(s.main.TimeTick.AlarmEnabled);
  EXPECT_EQ(V.DateTimePickerAlarm->time(), QTime(14, 35));

  XELOpt config;
  XELStoreAlarm(s.main.TimeTick, config);
  Skins again;
  again.main.GlobalConfig.Assign(config);
  again.main.RestoreAlarm();
  EXPECT_TRUE(again.V.CheckBoxAlarm->Checked());
  EXPECT_TRUE(again.main.TimeTick.AlarmEnabled);
  EXPECT_EQ(again.V.DateTimePickerAlarm->time(), QTime(14, 35));
}
