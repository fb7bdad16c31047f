// Hot keys and the clipboard on a real X server (run under xvfb-run).
#include <gtest/gtest.h>

// Qt before X11: the X11 headers define macros Qt uses as names.
// clang-format off
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <vector>

#include "XEL_Clipboard.h"
#include "XEL_HotKeys.h"
#include "platform/shell/shell_clipboard.h"
#include "platform/shell/shell_hotkeys.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_post.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace {

vcl::TApplication& App() {
  static int argc = 1;
  static char name[] = "test_desktop";
  static char* argv[] = {name, nullptr};
  static auto* app = new vcl::TApplication(argc, argv);  // never destroyed: Qt's globals go first
  return *app;
}

struct Received {
  std::uint32_t msg;
  std::uintptr_t w;
  std::intptr_t l;
};

// Sends a key press and release with modifiers through XTest on a second
// connection, as another program's user would type it.
void Type(const std::vector<KeySym>& modifiers, KeySym key) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  for (KeySym m : modifiers) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), True, CurrentTime);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, CurrentTime);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), False, CurrentTime);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

void Pump(int ms, const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms && !done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

}  // namespace

TEST(DesktopX11, GrabbedKeyArrivesAsHotKeyMessage) {
  App();
  std::vector<Received> got;
  win::SetMainWindowPoster([&](std::uint32_t m, std::uintptr_t w, std::intptr_t l) { got.push_back({m, w, l}); });
  shell::DesktopServices desktop;
  ASSERT_TRUE(desktop.HotKeys().Available());

  const std::uint32_t mods = win::MOD_NOREPEAT | win::MOD_CONTROL | win::MOD_SHIFT;
  ASSERT_TRUE(win::RegisterHotKey(7, mods, 0x74));  // Ctrl+Shift+F5
  EXPECT_FALSE(win::RegisterHotKey(8, mods, 0x74)) << "the same key twice";
  EXPECT_TRUE(win::RegisterHotKey(9, win::MOD_ALT, 0x6B));  // Alt + numeric-pad plus

  Type({XK_Control_L, XK_Shift_L}, XK_F5);
  Pump(3000, [&] { return !got.empty(); });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, win::WM_HOTKEY);
  EXPECT_EQ(got[0].w, 7u);
  EXPECT_EQ(got[0].l, static_cast<std::intptr_t>((win::MOD_CONTROL | win::MOD_SHIFT) | (0x74 << 16)));

  // Without the modifiers the key is not ours.
  got.clear();
  Type({}, XK_F5);
  Pump(300, [&] { return !got.empty(); });
  EXPECT_TRUE(got.empty());

  got.clear();
  Type({XK_Alt_L}, XK_KP_Add);
  Pump(3000, [&] { return !got.empty(); });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].w, 9u);

  // Once unregistered, the key goes to whoever has the focus again.
  win::UnregisterHotKey(7);
  got.clear();
  Type({XK_Control_L, XK_Shift_L}, XK_F5);
  Pump(300, [&] { return !got.empty(); });
  EXPECT_TRUE(got.empty());
  win::SetMainWindowPoster(nullptr);
}

// The keyboard map is read at the first grab: a key grabbed then still
// arrives while Num Lock is on (its modifier bit found in that map) and
// after it is off again.
TEST(DesktopX11, AHotKeyArrivesWithNumLockOnAndOff) {
  App();
  std::vector<Received> got;
  win::SetMainWindowPoster([&](std::uint32_t m, std::uintptr_t w, std::intptr_t l) { got.push_back({m, w, l}); });
  shell::DesktopServices desktop;
  ASSERT_TRUE(desktop.HotKeys().Available());
  ASSERT_TRUE(win::RegisterHotKey(11, win::MOD_CONTROL | win::MOD_SHIFT, 0x75));  // Ctrl+Shift+F6
  for (const char* state : {"on", "off"}) {
    Type({}, XK_Num_Lock);
    got.clear();
    Type({XK_Control_L, XK_Shift_L}, XK_F6);
    Pump(3000, [&] { return !got.empty(); });
    ASSERT_EQ(got.size(), 1u) << "Num Lock " << state;
    EXPECT_EQ(got[0].w, 11u);
  }
  win::UnregisterHotKey(11);
  win::SetMainWindowPoster(nullptr);
}

TEST(DesktopX11, ClipboardTextRoundTrips) {
  App();
  shell::DesktopServices desktop;
  auto cb = win::GetClipboard();
  ASSERT_NE(cb, nullptr);
  const std::u16string text = u"\u0416ab";
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text + u'\0') {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  ASSERT_TRUE(cb->SetData({{win::CF_UNICODETEXT, bytes}}));
  QCoreApplication::processEvents();
  ASSERT_TRUE(cb->Open());
  bool hasText = false;
  for (const auto& f : cb->Formats()) hasText = hasText || f.format == win::CF_UNICODETEXT;
  EXPECT_TRUE(hasText);
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(cb->GetData(win::CF_UNICODETEXT, back));
  EXPECT_EQ(back, bytes);
  cb->Close();
}

TEST(DesktopX11, RegisteredFormatsAreNamedAsWindowsNamesThem) {
  App();
  shell::DesktopServices desktop;
  auto* mime = new QMimeData;
  mime->setData(QStringLiteral("text/rtf"), QByteArray("{\\rtf1 x}"));
  mime->setData(QStringLiteral("text/html"), QByteArray("<b>x</b>"));
  QGuiApplication::clipboard()->setMimeData(mime);
  QCoreApplication::processEvents();
  auto cb = win::GetClipboard();
  ASSERT_TRUE(cb->Open());
  std::uint32_t rtf = 0, html = 0;
  for (const auto& f : cb->Formats()) {
    if (f.name == u"Rich Text Format") rtf = f.format;
    if (f.name == u"HTML Format") html = f.format;
  }
  ASSERT_GE(rtf, win::CF_FIRST_REGISTERED);
  ASSERT_GE(html, win::CF_FIRST_REGISTERED);
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(cb->GetData(html, data));
  EXPECT_EQ(std::string(data.begin(), data.end()), "<b>x</b>");  // as it is: no header is made up
  cb->Close();
}

TEST(DesktopX11, ReaderTextAndHotKeysThroughTheEngineClasses) {
  App();
  std::vector<Received> got;
  win::SetMainWindowPoster([&](std::uint32_t m, std::uintptr_t w, std::intptr_t l) { got.push_back({m, w, l}); });
  shell::DesktopServices desktop;

  XELClipboard::SetText(u"\u041a\u043d\u0438\u0433\u0430 book");
  QCoreApplication::processEvents();
  XELClipboard cb;
  cb.Read();
  EXPECT_EQ(cb.GetText().View(), u"\u041a\u043d\u0438\u0433\u0430 book");
  cb.Clear();

  {
    XELGlobalShortCut keys;
    auto* item = keys.Add(win::ShortCut(0x74, win::ssCtrl | win::ssShift));
    ASSERT_NE(item, nullptr);
    Type({XK_Control_L, XK_Shift_L}, XK_F5);
    Pump(3000, [&] { return !got.empty(); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].w, static_cast<std::uintptr_t>(item->Id));
    EXPECT_EQ(XELGlobalShortCut::ShiftFromModifiers(static_cast<std::uint32_t>(got[0].l & 0xFFFF)),
              win::ssCtrl | win::ssShift);
  }
  // The list is gone: its keys are free again.
  got.clear();
  Type({XK_Control_L, XK_Shift_L}, XK_F5);
  Pump(300, [&] { return !got.empty(); });
  EXPECT_TRUE(got.empty());
  win::SetMainWindowPoster(nullptr);
}
