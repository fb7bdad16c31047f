#include "shell_hotkeys.h"

// Qt before X11: the X11 headers define macros (Bool, Status, None) that
// Qt's headers use as names.
// clang-format off
#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include "platform/vcl/vcl_keys.h"
#include "platform/win/win_post.h"
#include "shell_clipboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
// clang-format on

namespace shell {

namespace {

bool g_grabFailed = false;

int OnGrabError(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess || e->error_code == BadValue) g_grabFailed = true;
  return 0;
}

constexpr unsigned kModifierMask = ShiftMask | ControlMask | Mod1Mask;

}  // namespace

X11HotKeys::X11HotKeys() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->display()) return;
  display_ = x11->display();
  root_ = DefaultRootWindow(display_);
  // Without this, a held key sends release/press pairs and looks like new presses.
  XkbSetDetectableAutoRepeat(display_, True, nullptr);
  qGuiApp->installNativeEventFilter(this);
}

// Reads the keyboard map once, before the first grab: two round trips (the
// whole map among them) that a start without global hot keys, the usual
// one, does not wait for while its window is made.
void X11HotKeys::PrepareKeyboard() {
  if (keyboardReady_) return;
  keyboardReady_ = true;
  // Which modifier bit Num Lock sets differs between keyboard maps.
  KeyCode numLock = XKeysymToKeycode(display_, XK_Num_Lock);
  if (XModifierKeymap* map = XGetModifierMapping(display_)) {
    for (int mod = 0; mod < 8; ++mod)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (numLock && map->modifiermap[mod * map->max_keypermod + k] == numLock) numLockMask_ = 1u << mod;
    XFreeModifiermap(map);
  }
}

X11HotKeys::~X11HotKeys() {
  if (!display_) return;
  for (const auto& [id, g] : grabs_) UngrabAll(g.keycode, g.x11Modifiers);
  XFlush(display_);
  if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

bool X11HotKeys::GrabAll(unsigned keycode, unsigned mods) {
  const unsigned extras[] = {0, LockMask, numLockMask_, LockMask | numLockMask_};
  XSync(display_, False);
  g_grabFailed = false;
  auto previous = XSetErrorHandler(OnGrabError);
  for (unsigned extra : extras) XGrabKey(display_, keycode, mods | extra, root_, False, GrabModeAsync, GrabModeAsync);
  XSync(display_, False);
  XSetErrorHandler(previous);
  if (g_grabFailed) {
    UngrabAll(keycode, mods);
    return false;
  }
  return true;
}

void X11HotKeys::UngrabAll(unsigned keycode, unsigned mods) {
  const unsigned extras[] = {0, LockMask, numLockMask_, LockMask | numLockMask_};
  for (unsigned extra : extras) XUngrabKey(display_, keycode, mods | extra, root_);
  XSync(display_, False);
}

bool X11HotKeys::RegisterHotKey(std::int32_t id, std::uint32_t modifiers, std::uint32_t virtualKey) {
  if (!display_ || grabs_.count(id)) return false;
  PrepareKeyboard();
  unsigned long sym = vcl::KeySymFromVirtualKey(static_cast<std::uint16_t>(virtualKey));
  if (!sym) return false;
  KeyCode code = XKeysymToKeycode(display_, sym);
  if (!code) return false;
  unsigned mods = 0;
  if (modifiers & win::MOD_SHIFT) mods |= ShiftMask;
  if (modifiers & win::MOD_CONTROL) mods |= ControlMask;
  if (modifiers & win::MOD_ALT) mods |= Mod1Mask;
  // The same key twice would be one grab: the second must fail, as it would
  // for a key another program holds.
  for (const auto& [other, g] : grabs_)
    if (g.keycode == code && g.x11Modifiers == mods) return false;
  if (!GrabAll(code, mods)) return false;
  grabs_[id] = Grab{code, mods, modifiers, virtualKey};
  return true;
}

void X11HotKeys::UnregisterHotKey(std::int32_t id) {
  auto it = grabs_.find(id);
  if (it == grabs_.end() || !display_) return;
  UngrabAll(it->second.keycode, it->second.x11Modifiers);
  grabs_.erase(it);
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  auto* ev = static_cast<xcb_generic_event_t*>(message);
  unsigned type = ev->response_type & ~0x80u;
  if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
  auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
  if (key->event != root_) return false;  // only our grabs arrive on the root window
  if (type == XCB_KEY_RELEASE) {
    down_.erase(key->detail);
    return false;
  }
  unsigned mods = key->state & kModifierMask;
  for (const auto& [id, g] : grabs_) {
    if (g.keycode != key->detail || g.x11Modifiers != mods) continue;
    bool repeat = !down_.insert(key->detail).second;
    if (repeat && (g.modifiers & win::MOD_NOREPEAT)) return true;
    std::uint32_t plain = g.modifiers & (win::MOD_ALT | win::MOD_CONTROL | win::MOD_SHIFT);
    win::PostMainWindowMessage(win::WM_HOTKEY, static_cast<std::uintptr_t>(id),
                               static_cast<std::intptr_t>(plain | (g.virtualKey << 16)));
    return true;
  }
  return false;
}

DesktopServices::DesktopServices() : hotKeys_(std::make_shared<X11HotKeys>()) {
  win::SetHotKeyRegistrar(hotKeys_);
  win::SetClipboard(std::make_shared<QtClipboard>());
}

DesktopServices::~DesktopServices() {
  win::SetHotKeyRegistrar(nullptr);
  win::SetClipboard(nullptr);
}

}  // namespace shell
