// The reader's desktop services on a real X server, driven through XTest as
// a user drives them: Ctrl+F, a phrase typed into the find window and Enter
// select it on the screen; three touch buttons show their texts in
// 0xC8C8C8 and a click on "Page Down" pages the book; with trayer as the
// notification-area host, "Minimize Application to Tray" hides the window
// and a click on its icon brings it back.
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb; the first argument, when
// given, is where the screenshot of the touch buttons goes (PNG).
#include <gtest/gtest.h>

// Qt before X11: the X11 headers define macros Qt uses as names.
// clang-format off
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <string>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "TXELScroll.h"
#include "e2e_in_process.h"
#include "settings/windows/TQV_Find.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

using namespace librarytest;
using e2e::App;
using e2e::Pump;

namespace {

std::string g_screenshot;

void MakeReadingBook(const std::string& path) {
  TextBuilder t;
  for (int p = 0; p < 60; ++p) {
    if (p == 4) {
      for (const char16_t* w : {u"The", u"quick", u"Brown", u"fox", u"jumps."}) t.Word(w).Space();
    } else {
      t.Word(u"Paragraph").Space().Word(std::u16string(1, char16_t(u'A' + p % 26)));
      for (int k = 0; k < 20; ++k) t.Space().Word(k % 2 ? u"reading" : u"position");
    }
    t.End();
  }
  XELOpt options;
  MakeBook(path,
           {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
}

// XTest from a connection of its own, as another input device would.
struct Input {
  Display* d = XOpenDisplay(nullptr);
  ~Input() {
    if (d != nullptr) XCloseDisplay(d);
  }
  void Key(KeySym key, bool ctrl = false) {
    if (ctrl) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), False, CurrentTime);
    XSync(d, False);
    Pump(60);
  }
  void Click(QPoint at) {
    XTestFakeMotionEvent(d, -1, at.x(), at.y(), CurrentTime);
    XSync(d, False);
    Pump(150);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    Pump(60);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    Pump(300);
  }
};

template <typename Done>
bool WaitFor(Done done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) vcl::ProcessMessages();
  return done();
}

struct Reader {
  TempDir dir;
  XELLibrary library;
  TQV_Main main;
  Reader() {
    MakeReadingBook(dir.File("book.qlb"));
    e2e::ShowStarted(main);
    auto* collection = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
    auto* record = new XELLibraryFile(library, nullptr, collection, "0", dir.Wide("book.qlb"));
    EXPECT_EQ(main.OpenLibraryBook(record), 0);
    main.activateWindow();
    main.Scroll->setFocus();
    WaitFor([&] { return QApplication::focusWidget() == main.Scroll; }, 5000);
  }
  ~Reader() { main.CloseBook(); }
};

// The screen's pixels of a widget's rectangle.
QImage OnScreen(QWidget* w, const QRect& r) {
  const QPoint at = w->mapToGlobal(r.topLeft());
  return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), r.width(), r.height()).toImage();
}

}  // namespace

TEST(E2EDesktop, CtrlFAPhraseAndEnterSelectItOnTheScreen) {
  App();
  Reader r;
  Input input;
  ASSERT_NE(input.d, nullptr);
  // The find window runs its own loop inside the key's handling: the phrase
  // is typed from a timer once the window has the keyboard.
  bool typed = false;
  QElapsedTimer waited;
  waited.start();
  std::function<void()> poll;
  poll = [&] {
    QWidget* f = QApplication::focusWidget();
    const bool ready = QV_Find != nullptr && QV_Find->isVisible() && f != nullptr && f->window() == QV_Find;
    if (!ready) {
      if (waited.elapsed() > 15000 && QV_Find != nullptr && QV_Find->isVisible())
        QV_Find->BitBtn2->click();
      else
        QTimer::singleShot(50, poll);
      return;
    }
    typed = true;
    for (KeySym k : {XK_b, XK_r, XK_o, XK_w, XK_n, XK_Return}) {
      XTestFakeKeyEvent(input.d, XKeysymToKeycode(input.d, k), True, CurrentTime);
      XTestFakeKeyEvent(input.d, XKeysymToKeycode(input.d, k), False, CurrentTime);
    }
    XSync(input.d, False);
  };
  QTimer::singleShot(0, poll);
  input.Key(XK_f, true);
  ASSERT_TRUE(WaitFor([&] { return typed && (QV_Find == nullptr || !QV_Find->isVisible()); }, 20000))
      << "the find window opened, took the phrase and closed";
  ASSERT_TRUE(WaitFor([&] { return r.main.Engine.SelectionStart != nullptr; }, 5000));
  EXPECT_EQ(r.main.Engine.SelectionStart->Text.View(), u"Brown");
  EXPECT_EQ(QV_Find->History(), QStringList{QStringLiteral("brown")});
}

TEST(E2EDesktop, TouchButtonsShowTheirTextsAndPageTheBook) {
  App();
  Reader r;
  const std::pair<const char16_t*, win::TShortCut> made[] = {{u"Up", 0x21}, {u"Page Down", 0x22}, {u"Home", 0x24}};
  for (const auto& [text, key] : made) {
    XELTouchButtonItem& b = r.main.TouchButtons.Append();
    b.text = XELWideString(text);
    b.shortcut = key;
  }
  r.main.Options.SetTouchButtonSize(64);
  r.main.Options.SetTouchPanel(1);
  r.main.Scroll->RepaintAll();
  Pump(500);
  const QRect column = r.main.TouchColumnRect();
  ASSERT_EQ(column.width(), 64);
  const QImage shot = OnScreen(r.main.Scroll, QRect(column.x(), 0, 64, 192));
  if (!g_screenshot.empty()) shot.save(QString::fromStdString(g_screenshot));
  for (int i = 0; i < 3; ++i) {
    int text = 0;
    for (int y = i * 64 + 2; y < i * 64 + 62; ++y)
      for (int x = 2; x < 62; ++x) text += (shot.pixel(x, y) & 0xFFFFFF) == 0xC8C8C8;
    EXPECT_GT(text, 10) << "the text of button " << i << " on the screen";
  }
  Input input;
  const std::int64_t top = r.main.GetTextPosition();
  input.Click(r.main.Scroll->mapToGlobal(QPoint(column.x() + 32, 64 + 32)));
  EXPECT_TRUE(WaitFor([&] { return r.main.GetTextPosition() > top; }, 5000)) << "\"Page Down\" pages the book";
}

TEST(E2EDesktop, ToTrayHidesTheWindowAndAClickOnTheIconBringsItBack) {
  App();
  // trayer is the notification area; without it there is nothing to test.
  const pid_t tray = fork();
  if (tray == 0) {
    execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
           "--height", "40", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(tray, 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } stop{tray};
  if (!WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000)) GTEST_SKIP() << "no trayer";
  Reader r;
  QAction* toTray = nullptr;
  for (QAction* a : r.main.PopupMenu1->actions())
    if (a->objectName() == QStringLiteral("MinimizeApplicationtoTray1")) toTray = a;
  ASSERT_NE(toTray, nullptr);
  toTray->trigger();
  ASSERT_TRUE(WaitFor([&] { return !r.main.isVisible(); }, 5000)) << "the window hides";
  EXPECT_TRUE(r.main.InTray);
  ASSERT_NE(r.main.TrayIcon, nullptr);
  EXPECT_EQ(r.main.TrayIcon->toolTip(), QStringLiteral("Velloquintarium Professional 9.6.5"));
  QRect icon;
  WaitFor(
      [&] {
        icon = r.main.TrayIcon->geometry();
        return icon.width() > 0;
      },
      10000);
  ASSERT_GT(icon.width(), 0) << "the icon is in the tray";
  // The host embeds and places the icon after it appears.
  Pump(1000);
  icon = r.main.TrayIcon->geometry();
  Input input;
  input.Click(icon.center());
  EXPECT_TRUE(WaitFor([&] { return r.main.isVisible(); }, 5000)) << "a click on the icon restores the window";
  EXPECT_FALSE(r.main.InTray);
  EXPECT_FALSE(r.main.TrayIcon->isVisible());
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_screenshot = argv[1];
  return RUN_ALL_TESTS();
}
