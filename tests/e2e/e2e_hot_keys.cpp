// The Global column of the shortcut editor on a real X server: "Page Down"
// given Ctrl+F12 in the editor pages the open book while another window has
// the focus (the key typed through XTest reaches the reader as a hot key);
// cleared in the editor, the key is given back to the desktop.
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "TQV_ShortCuts.h"
#include "XEL_Keyboard.h"
#include "e2e_in_process.h"
// After gtest and Qt: the X11 headers define macros both use as names.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on
// X11 names mouse buttons Button1 ..., which the editor uses for OK.
#undef Button1

using namespace librarytest;
using e2e::App;
using e2e::Pump;

namespace {

int grabError = 0;
int OnError(Display*, XErrorEvent* e) {
  grabError = e->error_code;
  return 0;
}

// True when another client can grab Ctrl+F12 (nobody holds it).
bool CanGrab(Display* d) {
  grabError = 0;
  XErrorHandler old = XSetErrorHandler(OnError);
  const KeyCode key = XKeysymToKeycode(d, XK_F12);
  XGrabKey(d, key, ControlMask, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
  XSync(d, False);
  const bool free = grabError == 0;
  if (free) XUngrabKey(d, key, ControlMask, DefaultRootWindow(d));
  XSync(d, False);
  XSetErrorHandler(old);
  return free;
}

void PressCtrlF12(Display* d) {
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), True, CurrentTime);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_F12), True, CurrentTime);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_F12), False, CurrentTime);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), False, CurrentTime);
  XSync(d, False);
}

// Runs `act` on the modal window once it shows, while `open` runs.
void WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& act) {
  std::function<void()> poll = [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || !w->isVisible()) {
      QTimer::singleShot(20, poll);
      return;
    }
    act(w);
  };
  QTimer::singleShot(0, poll);
  open();
}

}  // namespace

TEST(EndToEnd, AGlobalKeyPagesTheBookFromAnotherWindowUntilCleared) {
  App();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  TQV_Main main;
  e2e::ShowStarted(main);
  ReaderShortCuts = ReaderShortCutsDefault;
  main.ApplyShortCuts();

  TempDir dir;
  XELLibrary library;
  auto* collection = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  TextBuilder t;
  for (int p = 0; p < 300; ++p) {
    t.Word(u"Paragraph");
    t.Space();
    t.Word(u"number");
    t.Space();
    t.Word(std::u16string(u"p") + static_cast<char16_t>(u'a' + p % 26));
    t.End();
  }
  XELOpt options;
  MakeBook(dir.File("book.qlb"),
           {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
  auto* record = new XELLibraryFile(library, nullptr, collection, "0", dir.Wide("book.qlb"));
  ASSERT_EQ(main.OpenLibraryBook(record), 0);
  Pump(300);
  ASSERT_TRUE(CanGrab(d)) << "nobody holds Ctrl+F12 yet";

  // The editor: "Page Down" (row 7) gets Ctrl+F12 in its Global column.
  WhileModal([&] { main.EditShortCuts(0); },
             [&](QWidget* w) {
               auto& e = *static_cast<TQV_ShortCuts*>(w);
               e.DrawGrid1->setCurrentCell(1 + 6, 3);
               QTest::keyClick(e.DrawGrid1, Qt::Key_F12, Qt::ControlModifier);
               e.Button1->click();
             });
  EXPECT_EQ(ReaderShortCuts[6][2], 0x407B);
  EXPECT_FALSE(CanGrab(d)) << "the reader holds the key";

  // Another window in front, with the focus.
  QWidget other;
  other.setWindowTitle(QStringLiteral("Another program"));
  other.resize(300, 200);
  other.show();
  other.activateWindow();
  other.raise();
  Pump(500);
  const std::int32_t before = main.GetTextPosition();
  PressCtrlF12(d);
  Pump(1500);
  const std::int32_t after = main.GetTextPosition();
  EXPECT_GT(after, before) << "the hot key paged the book";

  // Cleared with the right button and OK: the key goes back.
  WhileModal([&] { main.EditShortCuts(0); },
             [&](QWidget* w) {
               auto& e = *static_cast<TQV_ShortCuts*>(w);
               e.DrawGrid1->scrollToTop();
               const QRect r = e.DrawGrid1->visualRect(e.DrawGrid1->model()->index(1 + 6, 3));
               QTest::mouseClick(e.DrawGrid1->viewport(), Qt::RightButton, Qt::NoModifier, r.center());
               e.Button1->click();
             });
  EXPECT_EQ(ReaderShortCuts[6][2], 0);
  EXPECT_TRUE(CanGrab(d)) << "clearing the key unregistered it";
  PressCtrlF12(d);
  Pump(800);
  EXPECT_EQ(main.GetTextPosition(), after);
  XCloseDisplay(d);
}
