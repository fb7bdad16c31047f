// System-wide hot keys as X11 key grabs on the root window. Each grab is made
// with and without Caps Lock and Num Lock, so that the key works whatever the
// lock state. A grabbed key press becomes WM_HOTKEY to the main window
// (wParam the id, lParam the modifiers in the low word and the virtual key in
// the high word). In a session without X11 (Wayland) nothing can be grabbed
// and every registration reports failure.
#pragma once
#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "platform/win/win_hotkey.h"

typedef struct _XDisplay Display;

namespace shell {

class X11HotKeys : public win::HotKeyRegistrar, public QAbstractNativeEventFilter {
 public:
  X11HotKeys();
  ~X11HotKeys() override;

  // True when this session can grab keys.
  bool Available() const { return display_ != nullptr; }

  bool RegisterHotKey(std::int32_t id, std::uint32_t modifiers, std::uint32_t virtualKey) override;
  void UnregisterHotKey(std::int32_t id) override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  struct Grab {
    unsigned keycode;
    unsigned x11Modifiers;
    std::uint32_t modifiers;
    std::uint32_t virtualKey;
  };
  void PrepareKeyboard();
  bool GrabAll(unsigned keycode, unsigned mods);
  void UngrabAll(unsigned keycode, unsigned mods);

  Display* display_ = nullptr;
  unsigned long root_ = 0;
  bool keyboardReady_ = false;  // PrepareKeyboard has run
  unsigned numLockMask_ = 0;
  std::map<std::int32_t, Grab> grabs_;
  std::set<unsigned> down_;  // keycodes held, to tell auto-repeat from a new press
};

// While it lives, the X11 hot keys and the Qt clipboard are the platform's
// desktop services. Made by the main window, after the application object.
class DesktopServices {
 public:
  DesktopServices();
  ~DesktopServices();
  DesktopServices(const DesktopServices&) = delete;
  DesktopServices& operator=(const DesktopServices&) = delete;

  X11HotKeys& HotKeys() { return *hotKeys_; }

 private:
  std::shared_ptr<X11HotKeys> hotKeys_;
};

}  // namespace shell
