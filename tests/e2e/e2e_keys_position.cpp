// The reading position survives a restart: a book opened in the main window
// on a real X server, three Page Down keys typed through XTest as a user
// types them, the window closed as a user closes it; a new window with a new
// library opens the same book with the same line at the same height on top.
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb; the first argument, when
// given, is where the screenshot of the reopened book goes (PNG).
#include <gtest/gtest.h>

// Qt before X11: the X11 headers define macros Qt uses as names.
// clang-format off
#include <QApplication>
#include <QClipboard>
#include <QWidget>
#include <memory>
#include <string>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "TXELScroll.h"
#include "e2e_in_process.h"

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
    t.Word(u"Paragraph")
        .Space()
        .Word(std::u16string(1, char16_t(u'A' + p % 26)) + std::u16string(1, char16_t(u'a' + p / 26)));
    for (int k = 0; k < 20; ++k) t.Space().Word(k % 2 ? u"reading" : u"position");
    t.End();
  }
  XELOpt options;
  MakeBook(path,
           {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
}

// A key pressed and released on the X server, from a connection of its own
// (with Ctrl held when asked).
void TypeKey(KeySym key, bool ctrl = false) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  if (ctrl) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), True, CurrentTime);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, CurrentTime);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), False, CurrentTime);
  if (ctrl) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

// The X server's clipboard as another program reads it (UTF-8), asked on a
// connection of its own while this program, its owner, answers.
std::string ReadXClipboard() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return "<no display>";
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom property = XInternAtom(d, "XEL_E2E_CLIPBOARD", False);
  XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
  XFlush(d);
  std::string out = "<no answer>";
  QElapsedTimer t;
  t.start();
  bool answered = false;
  while (!answered && t.elapsed() < 5000) {
    vcl::ProcessMessages();
    while (!answered && XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != SelectionNotify) continue;
      answered = true;
      out = "<refused>";
      if (e.xselection.property == None) break;
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(d, w, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after, &data);
      out.assign(reinterpret_cast<const char*>(data), count);
      if (data != nullptr) XFree(data);
    }
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return out;
}

void UseLiberation(TQV_Main& main) {
  XELOptions& o = main.Options;
  ++o.UpdateLock;
  o.SetScrollFontWidth(1);
  o.SetPropFontName("Liberation Serif");
  o.SetPropFontSize(20);
  --o.UpdateLock;
  o.FlushChanges();
}

struct TopLine {
  std::int64_t position = -1;
  std::int32_t y = 0;
  std::u16string text;
};

TopLine TopOf(TQV_Main& main) {
  TopLine t;
  const XELRenderScreenLine* s = main.Engine.ScreenLines.first;
  if (s == nullptr || s->Line == nullptr) return t;
  t.position = s->Line->StartPos;
  t.y = s->Line->Y;
  for (const XELRenderWordObject* w = s->Line->first; w != nullptr; w = w->next) t.text += w->Text.View();
  return t;
}

// The main window shown with the book open and the keys going to its
// reading surface.
bool OpenInWindow(TQV_Main& main, XELLibrary& library, const TempDir& dir) {
  e2e::ShowStarted(main);
  UseLiberation(main);
  auto* collection = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  auto* record = new XELLibraryFile(library, nullptr, collection, "0", dir.Wide("book.qlb"));
  if (main.OpenLibraryBook(record) != 0) return false;
  main.activateWindow();
  main.Scroll->setFocus();
  QElapsedTimer waited;
  waited.start();
  while (QApplication::focusWidget() != main.Scroll && waited.elapsed() < 5000) vcl::ProcessMessages();
  return QApplication::focusWidget() == main.Scroll;
}

TEST(E2EKeys, ThreePageDownsSurviveClosingAndStartingAgain) {
  App();
  TempDir dir;
  MakeReadingBook(dir.File("book.qlb"));
  TopLine left;
  {
    XELLibrary library;
    auto main = std::make_unique<TQV_Main>();
    ASSERT_TRUE(OpenInWindow(*main, library, dir)) << "the reading surface has the keys";
    std::int64_t before = main->GetTextPosition();
    for (int i = 0; i < 3; ++i) {
      TypeKey(XK_Next);
      QElapsedTimer t;
      t.start();
      while (main->GetTextPosition() == before && t.elapsed() < 5000) vcl::ProcessMessages();
      EXPECT_GT(main->GetTextPosition(), before) << "Page Down " << i + 1;
      before = main->GetTextPosition();
    }
    Pump(200);
    left = TopOf(*main);
    ASSERT_GT(left.position, 0);
    EXPECT_TRUE(main->close()) << "closing as the user does";
    main.reset();
  }
  XELLibrary library;
  TQV_Main again;
  ASSERT_TRUE(OpenInWindow(again, library, dir));
  Pump(200);
  const TopLine shown = TopOf(again);
  EXPECT_EQ(shown.position, left.position);
  EXPECT_EQ(shown.text, left.text);
  EXPECT_NEAR(shown.y, left.y, 1) << "the line stands where it stood";
  if (!g_screenshot.empty()) again.Scroll->Picture().save(QString::fromStdString(g_screenshot));
  again.CloseBook();
}

// Append (Ctrl+B) with nothing on the clipboard: the selection alone, not
// after two empty lines.
TEST(E2EKeys, AppendToAnEmptyClipboardIsTheSelectionAlone) {
  App();
  TempDir dir;
  MakeReadingBook(dir.File("book.qlb"));
  XELLibrary library;
  TQV_Main main;
  ASSERT_TRUE(OpenInWindow(main, library, dir));
  QApplication::clipboard()->clear();
  ASSERT_EQ(ReadXClipboard(), "<refused>") << "no program owns the clipboard";
  main.StartFind(XELWideString(u"Paragraph Da"));
  ASSERT_NE(main.Engine.SelectionStart, nullptr);
  TypeKey(XK_b, true);
  QElapsedTimer t;
  t.start();
  while (main.Engine.SelectionStart != nullptr && t.elapsed() < 5000) vcl::ProcessMessages();
  EXPECT_EQ(ReadXClipboard(), "Paragraph Da");
  main.CloseBook();
}

TEST(E2EKeys, CopyAndAppendPutTheSelectionOnTheXClipboard) {
  App();
  TempDir dir;
  MakeReadingBook(dir.File("book.qlb"));
  XELLibrary library;
  TQV_Main main;
  ASSERT_TRUE(OpenInWindow(main, library, dir));
  main.StartFind(XELWideString(u"Paragraph Ba"));
  ASSERT_NE(main.Engine.SelectionStart, nullptr);
  TypeKey(XK_c, true);
  QElapsedTimer t;
  t.start();
  while (main.Engine.SelectionStart != nullptr && t.elapsed() < 5000) vcl::ProcessMessages();
  EXPECT_EQ(ReadXClipboard(), "Paragraph Ba");

  // Append (Ctrl+B) after the text already there: one empty line between.
  main.StartFind(XELWideString(u"Paragraph Ca"));
  ASSERT_NE(main.Engine.SelectionStart, nullptr);
  TypeKey(XK_b, true);
  t.restart();
  while (main.Engine.SelectionStart != nullptr && t.elapsed() < 5000) vcl::ProcessMessages();
  EXPECT_EQ(ReadXClipboard(), "Paragraph Ba\r\n\r\nParagraph Ca");
  main.CloseBook();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_screenshot = argv[1];
  return RUN_ALL_TESTS();
}
