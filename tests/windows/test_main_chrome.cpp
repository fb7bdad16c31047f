// The main window's chrome on Qt's offscreen platform: the caption follows
// the open book, the reading menu takes its texts by key, the tool bar
// shows and hides, the gauge and the status bar paint their dot-matrix
// digits in the chosen colours, and the slow timer raises the battery alarm.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "TXELScroll.h"
#include "windows_test_app.h"

using namespace librarytest;

namespace {

// Pixels of exactly that colour (0x00BBGGRR) in the widget as painted.
int PixelsOf(QWidget* widget, vcl::TColor colour) {
  const QImage image = widget->grab().toImage();
  const QRgb wanted = vcl::ToQColor(colour).rgb();
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF) ? 1 : 0;
  return n;
}

void Show(TQV_Main& main) {
  main.resize(900, 500);
  main.show();
  vcl::ProcessMessages();
}

}  // namespace

TEST(MainChrome, CaptionIsTheProductWithTheBooksAuthorAndTitle) {
  WindowsTestApp();
  TQV_Main main;
  main.ProductCaption = "Velloquintarium Professional 9.6.5";
  main.UpdateCaption();
  EXPECT_EQ(main.Caption(), QStringLiteral("Velloquintarium Professional 9.6.5"));
  main.Options.SetCurrentAuthor(XELWideString(u"Лев Толстой"));
  main.UpdateCaption();
  EXPECT_EQ(main.Caption(), QStringLiteral("Velloquintarium Professional 9.6.5 / Лев Толстой"));
  main.Options.SetCurrentTitle(XELWideString(u"War and Peace"));
  main.UpdateCaption();
  EXPECT_EQ(main.Caption(), QStringLiteral("Velloquintarium Professional 9.6.5 / Лев Толстой / War and Peace"));
  main.Options.SetCurrentAuthor(XELWideString());
  EXPECT_EQ(main.MainCaption(), QStringLiteral("Velloquintarium Professional 9.6.5 / War and Peace"));
}

TEST(MainChrome, MenuItemsTakeTheirTextsByKeyInTheActiveLanguage) {
  WindowsTestApp();
  const InterfaceLanguageKept language;
  TQV_Main main;
  EXPECT_EQ(TQV_Main::MenuTextKey(5), "Menu_05");
  EXPECT_EQ(TQV_Main::MenuTextKey(19), "Menu_19");
  std::map<QString, QAction*> items;
  int separators = 0;
  for (QAction* a : main.PopupMenu1->actions()) {
    if (a->isSeparator())
      ++separators;
    else
      items[a->objectName()] = a;
  }
  EXPECT_EQ(items.size(), 21u);
  EXPECT_EQ(separators, 7);
  EXPECT_EQ(items["PopMenuOptions1"]->text(), QStringLiteral("Options"));
  EXPECT_EQ(items["PopMenuAppend1"]->text(), QStringLiteral("Append"));
  EXPECT_EQ(items["SavePosition1"]->text(), QStringLiteral("Save Position"));
  EXPECT_EQ(items["PopMenuScrollChange1"]->shortcut(), QKeySequence(Qt::Key_Insert));
  EXPECT_EQ(items["Back1"]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
  EXPECT_TRUE(items["MinimizeApplication1"]->shortcut().isEmpty());

  // Another interface language: the items change with it. Russian, whose
  // file is not delivered, so that "Append" has no text in it whatever
  // language files other tests of this process have loaded.
  main.siLang1.SetText("Menu_05", 2, u"Параметры");
  vcl::TsiLangDispatcher::Instance().SetActiveLanguage(2);
  EXPECT_EQ(items["PopMenuOptions1"]->text(), QStringLiteral("Параметры"));
  EXPECT_EQ(items["PopMenuAppend1"]->text(), QStringLiteral("Append"));  // English where none is given
  vcl::TsiLangDispatcher::Instance().SetActiveLanguage(1);
  EXPECT_EQ(items["PopMenuOptions1"]->text(), QStringLiteral("Options"));

  // The menu's Show/Hide ToolBar is the user's own hiding.
  Show(main);
  ASSERT_TRUE(main.ToolBar1->isVisible());
  items["HideToolBar1"]->trigger();
  EXPECT_FALSE(main.ToolBar1->isVisible());
  EXPECT_TRUE(main.ToolBarHiddenByUser);
  items["HideToolBar1"]->trigger();
  EXPECT_TRUE(main.ToolBar1->isVisible());
}

TEST(MainChrome, ToolBarShowsAndHidesOnlyWhileTheWindowIsVisible) {
  WindowsTestApp();
  TQV_Main main;
  main.ShowToolBar(false);  // the window is not visible: nothing
  EXPECT_FALSE(main.ToolBar1->isHidden());
  Show(main);
  const int surface = main.Scroll->height();
  main.ShowToolBar(false);
  vcl::ProcessMessages();
  EXPECT_TRUE(main.ToolBar1->isHidden());
  EXPECT_EQ(main.Scroll->height(), surface + main.ToolBar1->height());
  main.ShowToolBar(false);  // already hidden
  EXPECT_TRUE(main.ToolBar1->isHidden());
  main.ShowToolBar(true);
  vcl::ProcessMessages();
  EXPECT_EQ(main.Scroll->height(), surface);
  // The buttons in their order, with their hints.
  const char* order[] = {"ToolButtonLibrary", "ToolButtonScroll", "ToolButton3",          "ToolButton2",
                         "ToolButton4",       "ToolButtonDosWin", "PaintBoxToolBarFloat", "PaintBoxToolBarGauge",
                         "ToolButton6",       "ToolButton5",      "ToolButtonExit"};
  int previous = -1;
  for (const char* name : order) {
    auto* w = main.ToolBar1->findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(w, nullptr) << name;
    EXPECT_GT(w->x(), previous) << name;
    previous = w->x();
  }
  EXPECT_EQ(main.ToolButtonScroll->toolTip(), QStringLiteral("Scroll text automatically"));
  EXPECT_EQ(main.PaintBoxToolBarGauge->size(), QSize(228, 30));
}

TEST(MainChrome, DigitStringsReplaceTheKeyColourAndTakeNoRoomForColourLetters) {
  WindowsTestApp();
  TQV_Main main;
  main.Options.SetToolBarPercColor(0x00FF00);
  const QRect r = main.DrawDigitString("S2:05A");
  EXPECT_EQ(r, QRect(0, 0, 8 + 24 + 8 + 24 + 24 + 16, 28));
  EXPECT_EQ(main.DrawDigitString("c1%"), QRect(0, 0, 48, 28));
  int key = 0, percent = 0;
  for (int y = 0; y < 28; ++y)
    for (int x = 0; x < 48; ++x) {
      const QRgb p = main.DigitWork.Image().pixel(x, y) & 0xFFFFFF;
      key += p == 0xC8C8C8 ? 1 : 0;
      percent += p == 0x00FF00 ? 1 : 0;
    }
  EXPECT_EQ(key, 0);
  // "1" has 10 dots and "%" 13, each of 2 x 2 pixels.
  EXPECT_EQ(percent, 4 * (10 + 13));
  // The work bitmap never shrinks.
  main.DrawDigitString(".");
  EXPECT_EQ(main.DigitWork.Width(), 104);
  EXPECT_EQ(main.GetDigitGlyph('x').Width(), 6);  // any other character is a blank
  main.Options.SetClock24(0);
  EXPECT_EQ(main.FormatClockTime(false, QTime(0, 5)), "S2:05A");
  main.Options.SetClock24(1);
  EXPECT_EQ(main.FormatClockTime(true, QTime(21, 45, 3)), "21:45:03");
}

TEST(MainChrome, GaugeShowsTheZonesWhileReadingAndAClickFlashesOne) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  QWidget* gauge = main.PaintBoxToolBarGauge;
  gauge->grab();
  EXPECT_FALSE(main.TimeTick.ZonesShown);
  // Without automatic reading a click opens the go-to dialog: no zone held.
  main.PaintBoxToolBarGaugeMouseDown(Qt::LeftButton, 220, 5);
  EXPECT_FALSE(main.TimeTick.ZoneHeld);

  main.Options.SetAutoScroll(1);
  main.ToolButtonScroll->setChecked(true);
  gauge->grab();
  ASSERT_TRUE(main.TimeTick.ZonesShown);
  EXPECT_EQ(PixelsOf(gauge, 0xFFFFFF), 0);
  main.PaintBoxToolBarGaugeMouseDown(Qt::LeftButton, main.TimeTick.Gauge.Faster.left + 1,
                                     main.TimeTick.Gauge.Faster.top + 1);
  EXPECT_TRUE(main.TimeTick.ZoneHeld);
  // Right after the press the zone is (almost) white.
  int bright = 0;
  const QImage image = gauge->grab().toImage();
  for (int y = main.TimeTick.Gauge.Faster.top; y < main.TimeTick.Gauge.Faster.bottom; ++y)
    for (int x = main.TimeTick.Gauge.Faster.left; x < main.TimeTick.Gauge.Faster.right; ++x)
      bright += qGray(image.pixel(x, y)) > 150 ? 1 : 0;
  EXPECT_GT(bright, 100);
  main.PaintBoxToolBarGaugeMouseUp();
  EXPECT_FALSE(main.TimeTick.ZoneHeld);
  main.Options.SetAutoScroll(0);
}

TEST(MainChrome, StatusBarShowsTheClockAndTheBatteryInTheirColours) {
  WindowsTestApp();
  TempDir dir;
  std::filesystem::create_directories(dir.File("BAT0"));
  std::ofstream(dir.File("BAT0/type")) << "Battery\n";
  std::ofstream(dir.File("BAT0/capacity")) << "9\n";
  TQV_Main main;
  main.PowerSupplyFolder = dir.File("");
  // Shown first: the start applies the default settings.
  Show(main);
  main.Options.SetToolBarTimeColor(0x0000FF);
  main.Options.SetToolBarPercColor(0x00FF00);
  QWidget* status = main.PaintBoxToolBarFloat;
  ASSERT_GT(status->width(), 250);
  main.Options.SetClockMode(0);
  EXPECT_GT(PixelsOf(status, 0x0000FF), 0);
  EXPECT_EQ(PixelsOf(status, 0x00FF00), 0);
  main.Options.SetClockMode(3);
  EXPECT_GT(PixelsOf(status, 0x0000FF), 0);
  // "9%": 15 + 13 dots.
  EXPECT_EQ(PixelsOf(status, 0x00FF00), 4 * (15 + 13));

  // The slow timer raises the battery alarm once for the level.
  MessageBoxes alarms;
  main.Options.SetAlarmBattery(1);
  main.Options.SetBatteryLevel(10);
  main.TimerTimeTimer();
  main.TimerTimeTimer();
  EXPECT_EQ(alarms.texts, std::vector<QString>{QStringLiteral("Alarm - 9%")});
}
