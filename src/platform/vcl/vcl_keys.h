// Shortcut codes of the class library: a virtual key in the low byte, plus
// 0x2000 for Shift, 0x4000 for Ctrl and 0x8000 for Alt. One table maps the
// virtual keys to Qt keys and to X11 key symbols, numeric-pad keys included.
#pragma once
#include <cstdint>

namespace vcl {

using TShortCut = std::uint16_t;

inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;

// The shift state of the class library.
enum TShiftStateBits : std::uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4 };
using TShiftState = std::uint8_t;

TShortCut ShortCut(std::uint16_t virtualKey, TShiftState shift);
void ShortCutToKey(TShortCut shortCut, std::uint16_t& virtualKey, TShiftState& shift);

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
