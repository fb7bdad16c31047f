// How long engine work (re-saving books, importing, scanning the library)
// shows its progress without knowing any window: it declares an
// XELProgressScope, which reports to the display the program installed (the
// shared progress window). Without an installed display nothing is shown.
// Main thread only.
#pragma once
#include <cstdint>

#include "XELWideString.h"

class XELProgressDisplay {
 public:
  virtual ~XELProgressDisplay() = default;
  // A display begins: caption, bar at 0 of the maximum.
  virtual void Begin(std::int32_t maximum, const XELWideString& caption) = 0;
  virtual void SetPosition(std::int32_t position) = 0;
  // The maximum first, so that a position beyond the old one shows.
  virtual void SetMaxAndPosition(std::int32_t position, std::int32_t maximum) = 0;
  // A display ends: the window is hidden.
  virtual void End() = 0;
};

inline XELProgressDisplay*& XELProgressDisplaySlot() {
  static XELProgressDisplay* display = nullptr;
  return display;
}
inline XELProgressDisplay* XELGetProgressDisplay() {
  return XELProgressDisplaySlot();
}
// Installs the display (null removes it); the installer keeps it alive.
inline void XELSetProgressDisplay(XELProgressDisplay* display) {
  XELProgressDisplaySlot() = display;
}

// One display for the length of a scope.
class XELProgressScope {
 public:
  XELProgressScope(std::int32_t maximum, const XELWideString& caption) : display_(XELGetProgressDisplay()) {
    if (display_ != nullptr) display_->Begin(maximum, caption);
  }
  ~XELProgressScope() {
    if (display_ != nullptr) display_->End();
  }
  XELProgressScope(const XELProgressScope&) = delete;
  XELProgressScope& operator=(const XELProgressScope&) = delete;

  void SetPosition(std::int32_t position) {
    if (display_ != nullptr) display_->SetPosition(position);
  }
  void SetMaxAndPosition(std::int32_t position, std::int32_t maximum) {
    if (display_ != nullptr) display_->SetMaxAndPosition(position, maximum);
  }

 private:
  XELProgressDisplay* display_;
};
