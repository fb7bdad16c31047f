// Shortcut codes of the class library: a virtual key in the low byte, plus
// 0x2000 for Shift, 0x4000 for Ctrl and 0x8000 for Alt. One table maps the
// virtual keys to Qt keys and to X11 key symbols, numeric-pad keys included.
#pragma once
#include <cstdint>

#include "platform/win/win_shortcut.h"

namespace vcl {

using win::scAlt;
using win::scCtrl;
using win::scShift;
using win::ShortCut;
using win::ShortCutToKey;
using win::ssAlt;
using win::ssCtrl;
using win::ssShift;
using win::TShiftState;
using win::TShortCut;

// The Qt key for a virtual key (Qt::Key value, with Qt::KeypadModifier for the
// numeric pad); 0 when the key has none.
int QtKeyFromVirtualKey(std::uint16_t virtualKey);
// The virtual key for a Qt key and its modifiers (only Qt::KeypadModifier
// matters); 0 when none.
std::uint16_t VirtualKeyFromQtKey(int qtKey, bool keypad);
// The X11 key symbol for a virtual key; 0 when none.
unsigned long KeySymFromVirtualKey(std::uint16_t virtualKey);
// The virtual key of an X11 key symbol; 0 when none.
std::uint16_t VirtualKeyFromKeySym(unsigned long keySym);

}  // namespace vcl
