// The reader's commands in the main window, driven by real key, wheel and
// mouse events on a laid-out book: the key table decides what a key does;
// the wheel, the seven click actions, selection and copy, find, full screen,
// the speed limits and a close refused while speaking.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "../library/library_test_util.h"
#include "TQV_Help.h"
#include "TQV_Main.h"
#include "TXELScroll.h"
#include "XEL_Keyboard.h"
#include "XEL_Navigate.h"
#include "library_ui/windows/TQV_Library.h"
#include "windows_test_app.h"

using namespace librarytest;

namespace {

struct Reader {
  vcl::TApplication& app = WindowsTestApp();  // before any window
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* collection =
      new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  TQV_Main main;

  Reader() {
    main.resize(420, 320);
    main.Options.SetScrollFontWidth(1);
    main.ApplyDisplaySettings(true);
    main.WheelScrollLines = 3;
    EXPECT_EQ(
        main.OpenLibraryBook(MakeFillerBook(dir, library, collection, 3,
                                            {u"The", u"quick", u"Brown", u"fox", u"jumps", u"over", u"the", u"dog."})),
        0);
  }
  ~Reader() {
    ReaderShortCuts = ReaderShortCutsDefault;
    main.CloseBook();
  }
  std::int64_t Top() { return main.GetTextPosition(); }
  const XELRenderLineObject* TopLine() {
    return main.Engine.ScreenLines.first != nullptr ? main.Engine.ScreenLines.first->Line : nullptr;
  }
  // The start of the n-th line after the top line.
  std::int64_t LineAfterTop(int n) {
    const XELRenderLineObject* l = TopLine();
    for (int i = 0; i < n && l != nullptr; ++i) l = l->Next();
    return l != nullptr ? l->StartPos : -1;
  }
  // Into the book, so that every step has lines on both sides.
  void Middle() {
    main.PageDown(true);
    main.PageDown(true);
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(main.Scroll, key, m); }
  // Where a word is on the surface (its middle), found by its text.
  QPoint WordPoint(std::u16string_view text) {
    for (XELRenderScreenLine* s = main.Engine.ScreenLines.first; s != nullptr; s = s->next)
      for (XELRenderWordObject* w = s->Line->first; w != nullptr; w = w->next)
        if (w->Text.View() == text)
          return QPoint(w->X / main.Engine.Oversampling + 2, s->Line->Y + (s->Line->TextTop + s->Line->TextBottom) / 2);
    ADD_FAILURE() << "no such word on the screen: " << std::string(text.begin(), text.end());
    return QPoint();
  }
  std::u16string Selected() {
    if (main.Engine.SelectionStart == nullptr) return u"";
    return XELSelectionText(main.Engine, true, true);
  }
};

TEST(MainCommands, KeysDoWhatTheKeyTableSays) {
  Reader r;
  r.Middle();
  // Page Down and Space: the line after the screen comes to the top.
  for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_Space}) {
    const XELReferenceLines lines = XELFindReferenceLines(r.main.Engine, r.main.Engine.WindowHeight);
    ASSERT_NE(lines.N, nullptr);
    const std::int64_t next = lines.N->StartPos;
    r.Key(key);
    EXPECT_EQ(r.TopLine()->StartPos, next);
  }
  // Down: one line.
  std::int64_t second = r.LineAfterTop(1);
  r.Key(Qt::Key_Down);
  EXPECT_EQ(r.TopLine()->StartPos, second);
  // Up: back again.
  const std::int64_t top = r.Top();
  r.Key(Qt::Key_Down);
  r.Key(Qt::Key_Up);
  EXPECT_EQ(r.Top(), top);

  // Another key for Page Down: the old one does nothing now.
  ReaderShortCuts[kReaderCmdPageDown] = {static_cast<win::TShortCut>('J'), 0, 0};
  const std::int64_t before = r.Top();
  r.Key(Qt::Key_PageDown);
  EXPECT_EQ(r.Top(), before);
  r.Key(Qt::Key_J);
  EXPECT_GT(r.Top(), before);

  // Ctrl+End and Ctrl+Home: the end and the start of the book.
  r.Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(r.main.Engine.Paragraphs.last->Number, 39);
  EXPECT_GT(r.Top(), before);
  r.Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(r.Top(), r.main.OpenBook.textStart);
}

TEST(MainCommands, AWheelNotchMovesThreeLines) {
  Reader r;
  r.Middle();
  const std::int64_t third = r.LineAfterTop(3);
  const QPoint at(50, 50);
  QWheelEvent down(at, r.main.Scroll->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(r.main.Scroll, &down);
  EXPECT_EQ(r.TopLine()->StartPos, third);
  // Page wheel action: a notch up is a page up.
  r.main.Options.SetMouseWheelAction(kWheelPage);
  const std::int64_t before = r.Top();
  QWheelEvent up(at, r.main.Scroll->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(r.main.Scroll, &up);
  EXPECT_LT(r.Top(), before);
}

TEST(MainCommands, FindSelectsTheRunsWrapsAroundAndSelectsNothingWhenNotFound) {
  Reader r;
  r.main.StartFind(XELWideString(u"own FO"));
  EXPECT_EQ(r.Selected(), u"Brown fox");
  EXPECT_EQ(r.TopLine()->StartPos, r.main.Engine.SelectionStart->Line()->StartPos) << "the hit at the top";
  // Only one place matches: Find Next (F3) goes round the book and finds
  // nothing more.
  r.Key(Qt::Key_F3);
  EXPECT_EQ(r.main.Engine.SelectionStart, nullptr);
  EXPECT_EQ(r.main.FindText.leg, 2);

  // From the end of the book the search wraps to find it before.
  r.main.GoToBookEnd();
  r.main.StartFind(XELWideString(u"QUICK brown"));
  EXPECT_EQ(r.Selected(), u"quick Brown");
  EXPECT_EQ(r.main.FindText.leg, 1);

  r.main.StartFind(XELWideString(u"nowhere"));
  EXPECT_EQ(r.main.Engine.SelectionStart, nullptr);
  // The find dialog's phrase, then Ctrl+F.
  r.main.AskFindPhrase = [](XELWideString& phrase) {
    phrase = XELWideString(u"jumps");
    return true;
  };
  r.main.GoToBookStart();
  r.Key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(r.Selected(), u"jumps");
}

TEST(MainCommands, ClickSelectsAWordDragExtendsItAndCopyAndAppendFillTheClipboard) {
  Reader r;
  r.main.StartFind(XELWideString(u"quick"));  // the sentence at the top
  r.main.Engine.SelectionStart = r.main.Engine.SelectionEnd = nullptr;
  QClipboard* cb = QGuiApplication::clipboard();

  QTest::mouseClick(r.main.Scroll, Qt::LeftButton, {}, r.WordPoint(u"Brown"));
  EXPECT_EQ(r.Selected(), u"Brown");
  r.Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(cb->text().toStdU16String(), u"Brown");
  EXPECT_EQ(r.main.Engine.SelectionStart, nullptr) << "a copy clears the selection";

  // A drag from "quick" to "jumps", then Append (Ctrl+B) after old text.
  cb->setText(QStringLiteral("old"));
  QTest::mousePress(r.main.Scroll, Qt::LeftButton, {}, r.WordPoint(u"quick"));
  QMouseEvent move(QEvent::MouseMove, r.WordPoint(u"jumps"), r.main.Scroll->mapToGlobal(r.WordPoint(u"jumps")),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(r.main.Scroll, &move);
  QTest::mouseRelease(r.main.Scroll, Qt::LeftButton, {}, r.WordPoint(u"jumps"));
  EXPECT_EQ(r.Selected(), u"quick Brown fox jumps");
  r.Key(Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(cb->text().toStdU16String(), u"old\r\n\r\nquick Brown fox jumps");

  // Dragging up-left of the start leaves the first word alone.
  QTest::mousePress(r.main.Scroll, Qt::LeftButton, {}, r.WordPoint(u"fox"));
  QMouseEvent back(QEvent::MouseMove, r.WordPoint(u"quick"), r.main.Scroll->mapToGlobal(r.WordPoint(u"quick")),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(r.main.Scroll, &back);
  EXPECT_EQ(r.Selected(), u"fox");
  QTest::mouseRelease(r.main.Scroll, Qt::LeftButton, {}, r.WordPoint(u"quick"));

  // Without a selection Copy changes nothing.
  r.main.Engine.SelectionStart = r.main.Engine.SelectionEnd = nullptr;
  r.Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(cb->text().toStdU16String(), u"old\r\n\r\nquick Brown fox jumps");
}

TEST(MainCommands, TheSevenClickActions) {
  Reader r;
  r.Middle();
  const int W = r.main.ViewWidth;
  struct Case {
    std::uint8_t action;
    Qt::MouseButton button;
    int x;
    int expect;  // -1 the text goes back (page up), +1 forward, 0 stays
  };
  const Case pages[] = {
      {kClickPageMode1, Qt::LeftButton, W / 4, -1},      {kClickPageMode1, Qt::LeftButton, 3 * W / 4, 1},
      {kClickPageMode2, Qt::LeftButton, W / 4, 1},       {kClickPageMode2, Qt::RightButton, W / 4, -1},
      {kClickSelection, Qt::LeftButton, W / 2, 0},       {kClickPosition, Qt::LeftButton, W / 2, 0},
      {kClickPositionInverted, Qt::LeftButton, W / 2, 0}};
  for (const Case& c : pages) {
    SCOPED_TRACE(int(c.action));
    r.main.Options.SetMouseClickAction(c.action);
    const std::int64_t before = r.Top();
    QTest::mouseClick(r.main.Scroll, c.button, {}, QPoint(c.x, 60));
    const std::int64_t after = r.Top();
    EXPECT_EQ(after > before ? 1 : (after < before ? -1 : 0), c.expect);
  }

  // The three position actions: a drag of 10 pixels up moves the text by
  // 50 up, 50 down or 10 down.
  struct Drag {
    std::uint8_t action;
    int moved;
  };
  for (const Drag d :
       {Drag{kClickPosition, -50}, Drag{kClickPositionInverted, 50}, Drag{kClickPositionInvertedPrecise, 10}}) {
    SCOPED_TRACE(int(d.action));
    r.main.Options.SetMouseClickAction(d.action);
    XELRenderLineObject* l = r.main.Engine.ScreenLines.first->Line;
    const std::int64_t start = l->StartPos;
    const int y0 = l->Y;
    QTest::mousePress(r.main.Scroll, Qt::LeftButton, {}, QPoint(W / 2, 100));
    QMouseEvent move(QEvent::MouseMove, QPoint(W / 2, 110), r.main.Scroll->mapToGlobal(QPoint(W / 2, 110)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(r.main.Scroll, &move);
    QTest::mouseRelease(r.main.Scroll, Qt::LeftButton, {}, QPoint(W / 2, 110));
    const XELRenderLineObject* same = nullptr;
    for (XELRenderParagObject* p = r.main.Engine.Paragraphs.first; p != nullptr && same == nullptr; p = p->next)
      for (XELRenderLineObject* k = p->first; k != nullptr; k = k->next)
        if (k->StartPos == start) same = k;
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->Y - y0, d.moved);
  }

  // Speed: a click starts reading and speed dragging, pointer moves change
  // the lines per second, the next click stops both.
  r.main.Options.SetMouseClickAction(kClickSpeed);
  r.main.Options.SetConstantSpeed(1);
  r.main.Options.SetLinesPerSecond(20);
  QTest::mouseClick(r.main.Scroll, Qt::LeftButton, {}, QPoint(W / 2, 100));
  EXPECT_NE(r.main.Options.GetAutoScroll(), 0);
  QTest::mouseMove(r.main.Scroll, QPoint(W / 2, 107));
  QMouseEvent move(QEvent::MouseMove, QPoint(W / 2, 107), r.main.Scroll->mapToGlobal(QPoint(W / 2, 107)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(r.main.Scroll, &move);
  EXPECT_EQ(r.main.Options.GetLinesPerSecond(), 27);
  QTest::mouseClick(r.main.Scroll, Qt::LeftButton, {}, QPoint(W / 2, 107));
  EXPECT_EQ(r.main.Options.GetAutoScroll(), 0);
}

TEST(MainCommands, SpeedKeysStopAtTheLimits) {
  Reader r;
  r.main.Options.SetConstantSpeed(1);
  r.main.Options.SetLinesPerSecond(5000);
  r.Key(Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(r.main.Options.GetLinesPerSecond(), 5000);
  r.Key(Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(r.main.Options.GetLinesPerSecond(), 4999);
  r.main.Options.SetConstantSpeed(0);
  r.main.Options.SetCharsPerSecond(1);
  r.Key(Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(r.main.Options.GetCharsPerSecond(), 1);
}

TEST(MainCommands, FullScreenAndBack) {
  Reader r;
  r.main.setGeometry(100, 100, 500, 400);
  r.main.show();
  QApplication::processEvents();
  const QRect windowed = r.main.geometry();
  r.main.ExecuteCommand(kReaderCmdFullScreen);
  QApplication::processEvents();
  EXPECT_TRUE(r.main.FullScreen());
  EXPECT_EQ(r.main.geometry(), QGuiApplication::primaryScreen()->geometry());
  r.main.ExecuteCommand(kReaderCmdFullScreen);
  QApplication::processEvents();
  EXPECT_FALSE(r.main.FullScreen());
  EXPECT_EQ(r.main.geometry(), windowed);
  r.main.hide();
}

// The saved placement: a window saved beyond the screen's right edge starts
// on it, and one saved in full screen starts there and leaves it with the
// first toggle.
TEST(MainCommands, TheStartPlacementIsOnTheScreenAndFullScreenIsKnown) {
  Reader r;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  r.main.StartValues.windowState = 2;
  r.main.StartValues.left = screen.right() + 2000;
  r.main.StartValues.top = screen.top() + 10;
  r.main.StartValues.width = 500;
  r.main.StartValues.height = 400;
  r.main.ApplyStartPlacement();
  QApplication::processEvents();
  EXPECT_TRUE(screen.contains(r.main.geometry())) << r.main.geometry().x() << "," << r.main.geometry().y();
  EXPECT_EQ(r.main.geometry().size(), QSize(640, 480)) << "at least 640 x 480";
  r.main.hide();
  r.main.StartValues.windowState = 0;
  r.main.ApplyStartPlacement();
  QApplication::processEvents();
  EXPECT_TRUE(r.main.FullScreen());
  r.main.ExecuteCommand(kReaderCmdFullScreen);
  QApplication::processEvents();
  EXPECT_FALSE(r.main.FullScreen());
  EXPECT_FALSE(r.main.isFullScreen());
  r.main.hide();
}

// A window saved in full screen is shown at the screen's size from the
// start: shown at its placed bounds first, it was painted there and then
// again at the screen's size. The first toggle still brings it to the
// placed bounds.
TEST(MainCommands, AWindowSavedInFullScreenIsNeverShownAtItsPlacedBounds) {
  Reader r;
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Sizes : QObject {
    std::vector<QSize> shown;
    bool eventFilter(QObject* watched, QEvent* event) override {
      const auto* widget = static_cast<QWidget*>(watched);
      if (event->type() == QEvent::Show ||
          (widget->isVisible() && (event->type() == QEvent::Resize || event->type() == QEvent::Paint)))
        shown.push_back(widget->size());
      return false;
    }
  } sizes;
  r.main.installEventFilter(&sizes);
  r.main.StartValues.windowState = 0;
  r.main.StartValues.left = area.left() + 40;
  r.main.StartValues.top = area.top() + 30;
  r.main.StartValues.width = 700;
  r.main.StartValues.height = 500;
  r.main.ApplyStartPlacement();
  QTRY_VERIFY(r.main.windowHandle() != nullptr && r.main.windowHandle()->isExposed());
  QApplication::processEvents();
  EXPECT_TRUE(r.main.FullScreen());
  EXPECT_EQ(r.main.geometry(), screen);
  ASSERT_FALSE(sizes.shown.empty());
  for (const QSize& size : sizes.shown) EXPECT_EQ(size, screen.size());
  r.main.removeEventFilter(&sizes);
  r.main.ExecuteCommand(kReaderCmdFullScreen);
  QApplication::processEvents();
  EXPECT_FALSE(r.main.FullScreen());
  EXPECT_EQ(r.main.geometry(), QRect(area.left() + 40, area.top() + 30, 700, 500));
  r.main.hide();
}

// F3 before any search: the reader is asked for a phrase and stays where
// it is when none is given.
TEST(MainCommands, FindNextWithoutAPhraseAsksAndKeepsThePlace) {
  Reader r;
  r.Middle();
  const std::int64_t here = r.Top();
  ASSERT_GT(here, 0);
  int asked = 0;
  r.main.AskFindPhrase = [&](XELWideString&) {
    ++asked;
    return false;
  };
  r.Key(Qt::Key_F3);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(r.Top(), here);
}

// "Maximize" leaves full screen and maximises; "Restore" leaves full
// screen, else makes the window normal.
TEST(MainCommands, MaximizeAndRestore) {
  Reader r;
  r.main.setGeometry(100, 100, 500, 400);
  r.main.show();
  QApplication::processEvents();
  r.main.ExecuteCommand(kReaderCmdFullScreen);
  QApplication::processEvents();
  r.main.ExecuteCommand(kReaderCmdMaximize);
  QApplication::processEvents();
  EXPECT_FALSE(r.main.FullScreen());
  EXPECT_TRUE(r.main.isMaximized());
  r.main.ExecuteCommand(kReaderCmdRestore);
  QApplication::processEvents();
  EXPECT_FALSE(r.main.isMaximized());
  r.main.ExecuteCommand(kReaderCmdFullScreen);
  QApplication::processEvents();
  r.main.ExecuteCommand(kReaderCmdRestore);
  QApplication::processEvents();
  EXPECT_FALSE(r.main.FullScreen());
  r.main.hide();
}

// The tool bar's Library button: automatic reading stops and the place is
// saved into the book, as with the key; pressed again it hides the library.
TEST(MainCommands, TheLibraryButtonIsASwitchThatSavesThePlace) {
  Reader r;
  r.main.show();
  r.Middle();
  const std::int64_t here = r.Top();
  r.main.PopMenuScrollChange1Click();
  ASSERT_NE(r.main.Options.GetAutoScroll(), 0);
  r.main.ToolButtonLibrary->click();
  ASSERT_NE(QV_Library, nullptr);
  EXPECT_TRUE(QV_Library->isVisible());
  EXPECT_EQ(r.main.Options.GetAutoScroll(), 0);
  XELOpt saved;
  const Bytes stored = ReadStream(r.dir.File("book.qlb"), u"Options");
  XELOpt::ReadFromMemory(saved, stored.data(), stored.size());
  ASSERT_NE(saved.Find(25), nullptr);
  EXPECT_EQ(saved.Find(25)->AsInt64(), here);
  r.main.ToolButtonLibrary->click();
  EXPECT_FALSE(QV_Library->isVisible());
  // The key presses the button: always shows.
  r.main.ExecuteCommand(kReaderCmdLibrary);
  EXPECT_TRUE(QV_Library->isVisible());
  EXPECT_TRUE(r.main.ToolButtonLibrary->isChecked());
  QV_Library->close();
  r.main.hide();
}

TEST(MainCommands, NoCloseWhileTheReaderSpeaks) {
  Reader r;
  r.main.show();
  r.main.SpeechSpeaking = true;
  EXPECT_FALSE(r.main.close());
  EXPECT_TRUE(r.main.isVisible());
  r.main.SpeechSpeaking = false;
  EXPECT_TRUE(r.main.close());
}

TEST(MainCommands, NextAndPreviousBookmarkPassOverTheScreensOwn) {
  Reader r;
  r.Middle();
  const std::int64_t top = r.Top();
  const std::int64_t later = r.LineAfterTop(12);
  ASSERT_GT(later, top);
  // One bookmark inside the top line (it would not move the screen), one
  // further on.
  r.main.Engine.Bookmarks.Add(static_cast<std::int32_t>(top + 1), XELWideString(u"here"));
  r.main.Engine.Bookmarks.Add(static_cast<std::int32_t>(later), XELWideString(u"later"));
  r.main.ExecuteCommand(kReaderCmdNextBookmark);
  EXPECT_EQ(r.Top(), later);
  EXPECT_EQ(r.TopLine()->Y, 0);
  r.main.ExecuteCommand(kReaderCmdPreviousBookmark);
  EXPECT_EQ(r.Top(), top);
  r.main.ExecuteCommand(kReaderCmdPreviousBookmark);
  EXPECT_EQ(r.Top(), top) << "none before the screen";
}

TEST(MainCommands, MinimisingStopsReadingOnlyWhereTheFocusIsWatched) {
  Reader r;
  r.main.Options.SetQualityPriority(1);
  struct Case {
    std::uint8_t mode;       // 0 Scroll, 3 Speech, 4 Cursor
    std::uint8_t technique;  // 1 Hardware, 2 Direct X
    std::uint8_t watchFocus;
    bool stops;
  };
  // This reader has no speech drivers (no start-up ran), so the Speech mode
  // would end at once for want of a voice; the silent Cursor mode follows
  // the same rule when the window is minimised.
  const Case cases[] = {
      {4, 2, 1, false},  // the cursor goes on, as reading aloud does
      {0, 2, 0, true},   // Direct X stops it
      {0, 1, 0, false},  // nothing watches the focus
      {0, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << int(c.technique) << " " << int(c.watchFocus));
    r.main.Options.SetReadingMode(c.mode);
    r.main.Options.SetScrollMode(c.technique);
    r.main.Options.SetWatchFocus(c.watchFocus);
    r.main.ExecuteCommand(kReaderCmdStartScrolling);
    ASSERT_NE(r.main.Options.GetAutoScroll(), 0);
    r.main.AppMinimize();
    EXPECT_EQ(r.main.Options.GetAutoScroll() == 0, c.stops);
    r.main.ExecuteCommand(kReaderCmdStopScrolling);
  }
}

// The program's own pages, delivered beside the program: F1 over the book
// shows the reading topic, the menu's Help item the contents, each in the
// help window of the program; a missing page is one message naming it.
TEST(MainCommands, HelpShowsTheTopicOfItsPlaceOrNamesTheMissingPage) {
  Reader r;
  std::vector<std::u16string> shown;
  vcl::SetErrorMessageHandler([&](const std::u16string& t) { shown.push_back(t); });
  r.main.Folders.ProgramFolder = win::Utf8ToUtf16(r.dir.File(""));
  r.Key(Qt::Key_F1);
  ASSERT_EQ(shown.size(), 1u);
  const std::string missing = win::Utf16ToUtf8(shown[0]);
  EXPECT_NE(missing.find("The help page is missing: "), std::string::npos) << missing;
  EXPECT_NE(missing.find(r.dir.File("Help/English/reading.html")), std::string::npos) << missing;
  EXPECT_EQ(QV_Help, nullptr) << "no window for a page that is not there";

  for (const char* page : {"index.html", "reading.html"}) {
    std::filesystem::create_directories(r.dir.File("Help/English"));
    std::ofstream(r.dir.File(std::string("Help/English/") + page))
        << "<html><head><title>" << page << "</title></head><body>" << page << "</body></html>";
  }
  r.Key(Qt::Key_F1);
  ASSERT_NE(QV_Help, nullptr);
  EXPECT_TRUE(QV_Help->isVisible());
  EXPECT_EQ(QV_Help->CurrentPage().toStdString(), r.dir.File("Help/English/reading.html"));
  EXPECT_EQ(QV_Help->Browser->documentTitle(), QStringLiteral("reading.html"));
  for (QAction* a : r.main.PopupMenu1->actions())
    if (a->objectName() == QLatin1String("PopMenuHelp1")) a->trigger();
  EXPECT_EQ(QV_Help->CurrentPage().toStdString(), r.dir.File("Help/English/index.html"));
  vcl::SetErrorMessageHandler(nullptr);
  EXPECT_EQ(shown.size(), 1u);
  delete QV_Help;
}

TEST(MainCommands, WhilePagesTurnByThemselvesTheLineKeysChangeThePageTime) {
  Reader r;
  r.Middle();
  r.main.Options.SetQualityPriority(1);
  r.main.Options.SetReadingMode(1);  // Page Down
  r.main.ExecuteCommand(kReaderCmdStartScrolling);
  r.main.ReaderLoop.PageTime = 10;
  const std::int64_t top = r.Top();
  r.Key(Qt::Key_Down);
  EXPECT_EQ(r.main.ReaderLoop.PageTime, 13);
  r.Key(Qt::Key_Up);
  r.Key(Qt::Key_Up);
  EXPECT_EQ(r.main.ReaderLoop.PageTime, 7);
  EXPECT_EQ(r.Top(), top) << "the text stays";
  r.main.ExecuteCommand(kReaderCmdStopScrolling);
  // Not reading: the line keys move the text again.
  r.Key(Qt::Key_Down);
  EXPECT_GT(r.Top(), top);
}

TEST(MainCommands, AClickOnThePositionBarNearABookmarkJumpsToIt) {
  Reader r;
  r.main.Options.SetCursorPosWidth(12);
  r.main.Options.SetCursorPosEnabled(1);
  ASSERT_EQ(r.main.SideBars.positionBar, 12);
  r.Middle();
  const std::int64_t mark = r.LineAfterTop(4);  // a line start
  r.main.Engine.Bookmarks.Add(static_cast<std::int32_t>(mark), XELWideString(u"mark"));
  const std::int64_t first = r.main.OpenBook.textStart, end = r.main.OpenBook.textEnd;
  const int h = r.main.ViewHeight - 3;
  const int y =
      static_cast<int>(std::floor(static_cast<double>(mark - first) * h / static_cast<double>(end - first) + 0.5));
  const int x = r.main.ViewWidth + 5;
  r.main.GoToBookStart();
  QTest::mouseClick(r.main.Scroll, Qt::LeftButton, {}, QPoint(x, y + 4));
  EXPECT_EQ(r.Top(), mark) << "4 pixels from the mark";
  EXPECT_EQ(r.TopLine()->Y, 0);
  r.main.GoToBookStart();
  QTest::mouseClick(r.main.Scroll, Qt::LeftButton, {}, QPoint(x, y + 5));
  EXPECT_NE(r.Top(), mark) << "5 pixels away the click's height decides";
  EXPECT_GT(r.Top(), first);
}

TEST(MainCommands, CtrlDragMovesThroughTheBookAndShiftDragMovesTheText) {
  Reader r;
  r.Middle();
  const int W = r.main.ViewWidth;
  // Ctrl-drag: the text under the drag start moves by (end - first) /
  // height positions per pixel.
  std::int64_t start = 0;
  std::int32_t lineY = 0;
  r.main.Engine.GetTopPosition(start, lineY);
  const std::int64_t k = (r.main.OpenBook.textEnd - r.main.OpenBook.textStart) / r.main.ViewHeight;
  QTest::mousePress(r.main.Scroll, Qt::LeftButton, Qt::ControlModifier, QPoint(W / 2, 100));
  QMouseEvent drag(QEvent::MouseMove, QPoint(W / 2, 103), r.main.Scroll->mapToGlobal(QPoint(W / 2, 103)), Qt::NoButton,
                   Qt::LeftButton, Qt::ControlModifier);
  QApplication::sendEvent(r.main.Scroll, &drag);
  QTest::mouseRelease(r.main.Scroll, Qt::LeftButton, Qt::ControlModifier, QPoint(W / 2, 103));
  std::int64_t moved = 0;
  std::int32_t movedY = 0;
  const XELRenderLineObject* l = r.main.Engine.GetTopPosition(moved, movedY);
  ASSERT_NE(l, nullptr);
  EXPECT_LE(l->StartPos, start + 3 * k);
  EXPECT_GT(l->EndPos, start + 3 * k) << "the line holding the target";
  EXPECT_EQ(l->Y, lineY) << "at the height of the drag start's line";

  // Shift-drag: five pixels of text per pixel of pointer, the other way.
  XELRenderLineObject* top = r.main.Engine.ScreenLines.first->Line;
  const std::int64_t topStart = top->StartPos;
  const int y0 = top->Y;
  r.main.Options.SetMouseClickAction(kClickPosition);
  QTest::mousePress(r.main.Scroll, Qt::LeftButton, Qt::ShiftModifier, QPoint(W / 2, 100));
  QMouseEvent up(QEvent::MouseMove, QPoint(W / 2, 96), r.main.Scroll->mapToGlobal(QPoint(W / 2, 96)), Qt::NoButton,
                 Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(r.main.Scroll, &up);
  QTest::mouseRelease(r.main.Scroll, Qt::LeftButton, Qt::ShiftModifier, QPoint(W / 2, 96));
  bool found = false;
  for (XELRenderParagObject* p = r.main.Engine.Paragraphs.first; p != nullptr; p = p->next)
    for (XELRenderLineObject* k2 = p->first; k2 != nullptr; k2 = k2->next)
      if (k2->StartPos == topStart) {
        found = true;
        EXPECT_EQ(k2->Y - y0, 20);
      }
  EXPECT_TRUE(found);
}

TEST(MainCommands, AClickInBookViewSelectsTheWordInItsPageColumn) {
  Reader r;
  r.main.Options.SetBookFontWidth(1);
  r.main.Options.SetBookMode(1);
  r.main.StartFind(XELWideString(u"quick"));
  r.main.Engine.SelectionStart = r.main.Engine.SelectionEnd = nullptr;
  const XELRenderScreenLine* on = nullptr;
  const XELRenderWordObject* fox = nullptr;
  for (const XELRenderScreenLine* s = r.main.Engine.ScreenLines.first; s != nullptr && fox == nullptr; s = s->next)
    for (const XELRenderWordObject* w = s->Line->first; w != nullptr; w = w->next)
      if (w->Text.View() == u"fox" && s->Column != nullptr) {
        on = s;
        fox = w;
        break;
      }
  ASSERT_NE(fox, nullptr) << "the sentence is on the page";
  const QPoint at(on->ColumnLeft + fox->X / r.main.Engine.Oversampling + 2,
                  on->ColumnY + (on->Line->TextBottom - on->Line->TextTop) / 2);
  QTest::mouseClick(r.main.Scroll, Qt::LeftButton, {}, at);
  EXPECT_EQ(r.Selected(), u"fox");
}

}  // namespace

namespace {

QAction* MenuItem(TQV_Main& main, const char* name) {
  for (QAction* a : main.PopupMenu1->actions())
    if (a->objectName() == QLatin1String(name)) return a;
  ADD_FAILURE() << "no menu item " << name;
  return nullptr;
}

}  // namespace

// Before it shows, the reading menu greys what cannot run; Ctrl+F4, the key
// the menu shows for "Close the Book", closes the book and nothing of it
// stays laid out (the real program's surface is checked end to end).
TEST(MainCommands, CloseTheBookByItsKeyEmptiesTheSurfaceAndTheMenuFollows) {
  Reader r;
  emit r.main.PopupMenu1->aboutToShow();
  EXPECT_TRUE(MenuItem(r.main, "PopMenuClosetheBook1")->isEnabled());
  EXPECT_TRUE(MenuItem(r.main, "PopMenuSearch1")->isEnabled());
  EXPECT_FALSE(MenuItem(r.main, "PopMenuCopy1")->isEnabled()) << "nothing is selected";
  EXPECT_FALSE(MenuItem(r.main, "SpeechDictionary1")->isEnabled()) << "no dictionary is in use";
  ASSERT_NE(r.main.Engine.Paragraphs.first, nullptr) << "the book is laid out";

  r.Key(Qt::Key_F4, Qt::ControlModifier);
  EXPECT_FALSE(r.main.OpenBook.IsOpen());
  EXPECT_EQ(r.main.Engine.Paragraphs.first, nullptr) << "the closed book's text stays laid out";
  emit r.main.PopupMenu1->aboutToShow();
  EXPECT_FALSE(MenuItem(r.main, "PopMenuClosetheBook1")->isEnabled());
  EXPECT_FALSE(MenuItem(r.main, "SavetheBook1")->isEnabled());
}

// The wheel over the floating status bar turns pages, whatever the wheel
// does over the text.
TEST(MainCommands, TheWheelOverTheStatusBarTurnsPages) {
  Reader r;
  r.Middle();
  r.main.Options.SetMouseWheelAction(2);  // over the text: the speed
  const std::int32_t speed = r.main.Options.GetLinesPerSecond();
  auto wheel = [&](int delta) {
    QWidget* bar = r.main.PaintBoxToolBarFloat;
    QWheelEvent event(QPointF(5, 5), bar->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &event);
  };
  const std::int64_t top = r.Top();
  const XELReferenceLines lines = XELFindReferenceLines(r.main.Engine, r.main.Engine.WindowHeight);
  ASSERT_NE(lines.N, nullptr);
  const std::int64_t next = lines.N->StartPos;
  wheel(-120);
  EXPECT_EQ(r.TopLine()->StartPos, next);
  wheel(120);
  EXPECT_EQ(r.Top(), top);
  EXPECT_EQ(r.main.Options.GetLinesPerSecond(), speed);
}
