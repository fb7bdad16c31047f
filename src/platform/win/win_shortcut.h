// Shortcut codes of the class library: a virtual key in the low byte, plus
// 0x2000 for Shift, 0x4000 for Ctrl and 0x8000 for Alt; and its shift state.
#pragma once
#include <cstdint>

namespace win {

using TShortCut = std::uint16_t;

inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;

enum TShiftStateBits : std::uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4 };
using TShiftState = std::uint8_t;

constexpr TShortCut ShortCut(std::uint16_t virtualKey, TShiftState shift) {
  TShortCut s = virtualKey & 0xFF;
  if (shift & ssShift) s |= scShift;
  if (shift & ssCtrl) s |= scCtrl;
  if (shift & ssAlt) s |= scAlt;
  return s;
}

constexpr void ShortCutToKey(TShortCut shortCut, std::uint16_t& virtualKey, TShiftState& shift) {
  virtualKey = shortCut & 0xFF;
  shift = 0;
  if (shortCut & scShift) shift |= ssShift;
  if (shortCut & scCtrl) shift |= ssCtrl;
  if (shortCut & scAlt) shift |= ssAlt;
}

}  // namespace win
