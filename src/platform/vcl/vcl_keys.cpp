/*
 * Translates between virtual-key codes, Qt key values and X11 key symbols in both directions. Each
 * function first tries arithmetic on the contiguous ranges, then scans one constant table from the
 * top and takes the first row that matches. Numeric-pad keys are told from the main keys by a
 * modifier bit in the Qt column and by key symbols of their own. The functions keep no state, so
 * calls may come in any order.
 */
#include "vcl_keys.h"

#define XK_MISCELLANY
#define XK_LATIN1
#define XK_XKB_KEYS
#include <X11/XF86keysym.h>
#include <X11/keysymdef.h>

#include <Qt>

namespace vcl {

namespace {

// One key in its three codings. The scans stop at the first match, so if a value stood in two
// rows, the earlier row would win in that direction.
struct KeyRow {
  std::uint16_t vk;
  int qt;  // Qt::Key, with Qt::KeypadModifier for the numeric pad
  unsigned long keysym;
};

// A plain int, so that or-ing it with a Qt::Key in the table gives an int that can be compared and
// masked directly.
constexpr int KP = Qt::KeypadModifier;

// Letters, digits and F1-F24 are ranges and handled in code.
const KeyRow kKeys[] = {
    {0x08, Qt::Key_Backspace, XK_BackSpace},
    {0x09, Qt::Key_Tab, XK_Tab},
    {0x0C, Qt::Key_Clear, XK_Clear},
    {0x0D, Qt::Key_Return, XK_Return},
    {0x10, Qt::Key_Shift, XK_Shift_L},
    {0x11, Qt::Key_Control, XK_Control_L},
    {0x12, Qt::Key_Alt, XK_Alt_L},
    {0x13, Qt::Key_Pause, XK_Pause},
    {0x14, Qt::Key_CapsLock, XK_Caps_Lock},
    {0x1B, Qt::Key_Escape, XK_Escape},
    {0x20, Qt::Key_Space, XK_space},
    {0x21, Qt::Key_PageUp, XK_Prior},
    {0x22, Qt::Key_PageDown, XK_Next},
    {0x23, Qt::Key_End, XK_End},
    {0x24, Qt::Key_Home, XK_Home},
    {0x25, Qt::Key_Left, XK_Left},
    {0x26, Qt::Key_Up, XK_Up},
    {0x27, Qt::Key_Right, XK_Right},
    {0x28, Qt::Key_Down, XK_Down},
    {0x2C, Qt::Key_Print, XK_Print},
    {0x2D, Qt::Key_Insert, XK_Insert},
    {0x2E, Qt::Key_Delete, XK_Delete},
    {0x5D, Qt::Key_Menu, XK_Menu},
    {0x60, Qt::Key_0 | KP, XK_KP_0},
    {0x61, Qt::Key_1 | KP, XK_KP_1},
    {0x62, Qt::Key_2 | KP, XK_KP_2},
    {0x63, Qt::Key_3 | KP, XK_KP_3},
    {0x64, Qt::Key_4 | KP, XK_KP_4},
    {0x65, Qt::Key_5 | KP, XK_KP_5},
    {0x66, Qt::Key_6 | KP, XK_KP_6},
    {0x67, Qt::Key_7 | KP, XK_KP_7},
    {0x68, Qt::Key_8 | KP, XK_KP_8},
    {0x69, Qt::Key_9 | KP, XK_KP_9},
    {0x6A, Qt::Key_Asterisk | KP, XK_KP_Multiply},
    {0x6B, Qt::Key_Plus | KP, XK_KP_Add},
    {0x6C, Qt::Key_Comma | KP, XK_KP_Separator},
    {0x6D, Qt::Key_Minus | KP, XK_KP_Subtract},
    {0x6E, Qt::Key_Period | KP, XK_KP_Decimal},
    {0x6F, Qt::Key_Slash | KP, XK_KP_Divide},
    {0x90, Qt::Key_NumLock, XK_Num_Lock},
    {0x91, Qt::Key_ScrollLock, XK_Scroll_Lock},
    {0xAD, Qt::Key_VolumeMute, XF86XK_AudioMute},
    {0xAE, Qt::Key_VolumeDown, XF86XK_AudioLowerVolume},
    {0xAF, Qt::Key_VolumeUp, XF86XK_AudioRaiseVolume},
    {0xB0, Qt::Key_MediaNext, XF86XK_AudioNext},
    {0xB1, Qt::Key_MediaPrevious, XF86XK_AudioPrev},
    {0xB2, Qt::Key_MediaStop, XF86XK_AudioStop},
    {0xB3, Qt::Key_MediaTogglePlayPause, XF86XK_AudioPlay},
    {0xBA, Qt::Key_Semicolon, XK_semicolon},
    {0xBB, Qt::Key_Equal, XK_equal},
    {0xBC, Qt::Key_Comma, XK_comma},
    {0xBD, Qt::Key_Minus, XK_minus},
    {0xBE, Qt::Key_Period, XK_period},
    {0xBF, Qt::Key_Slash, XK_slash},
    {0xC0, Qt::Key_QuoteLeft, XK_grave},
    {0xDB, Qt::Key_BracketLeft, XK_bracketleft},
    {0xDC, Qt::Key_Backslash, XK_backslash},
    {0xDD, Qt::Key_BracketRight, XK_bracketright},
    {0xDE, Qt::Key_Apostrophe, XK_apostrophe},
};

}  // namespace

int QtKeyFromVirtualKey(std::uint16_t vk) {
  // Digit and letter codes equal their ASCII values, so the offset carries over: 0x43 ('C') gives
  // Qt::Key_A + 2, which is Qt::Key_C.
  if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
  // These 24 codes are F1 to F24: 0x7B lies 11 past 0x70 and gives Qt::Key_F12.
  if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + (vk - 0x70);
  for (const auto& row : kKeys)
    if (row.vk == vk) return row.qt;
  return 0;
}

std::uint16_t VirtualKeyFromQtKey(int qtKey, bool keypad) {
  // The pad bit may already be in the value. It is stripped so that the keypad argument alone
  // decides.
  qtKey &= ~KP;
  // Pad digits must not take this path: 5 on the pad is 0x65 in the table, while the main 5 is
  // 0x35.
  if (!keypad) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<std::uint16_t>('0' + (qtKey - Qt::Key_0));
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<std::uint16_t>('A' + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<std::uint16_t>(0x70 + (qtKey - Qt::Key_F1));
    // Key_Enter has no row of its own. It shares 0x0D with Key_Return, so converting back gives
    // Key_Return.
    if (qtKey == Qt::Key_Enter) return 0x0D;
  }
  // Pad rows carry the bit, so Key_Plus from the pad finds 0x6B, while Key_Plus without it matches
  // no row and gives 0.
  int wanted = keypad ? (qtKey | KP) : qtKey;
  for (const auto& row : kKeys)
    if (row.qt == wanted) return row.vk;
  // Keys that only some keyboards send from the pad count as the main keys.
  if (keypad) {
    if (qtKey == Qt::Key_Enter) return 0x0D;
    // Goes one level deep at most, since the second call has keypad false. Key_Left from the pad
    // misses with the bit and then gives 0x25.
    return VirtualKeyFromQtKey(qtKey, false);
  }
  return 0;
}

unsigned long KeySymFromVirtualKey(std::uint16_t vk) {
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  // Letters give the lower-case symbol, that of the unshifted key.
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
  for (const auto& row : kKeys)
    if (row.vk == vk) return row.keysym;
  return 0;
}

// Both cases of a letter fold onto one virtual key: XK_c and XK_C give 0x43.
std::uint16_t VirtualKeyFromKeySym(unsigned long keySym) {
  if (keySym >= XK_0 && keySym <= XK_9) return static_cast<std::uint16_t>('0' + (keySym - XK_0));
  if (keySym >= XK_a && keySym <= XK_z) return static_cast<std::uint16_t>('A' + (keySym - XK_a));
  if (keySym >= XK_A && keySym <= XK_Z) return static_cast<std::uint16_t>('A' + (keySym - XK_A));
  if (keySym >= XK_F1 && keySym <= XK_F24) return static_cast<std::uint16_t>(0x70 + (keySym - XK_F1));
  for (const auto& row : kKeys)
    if (row.keysym == keySym) return row.vk;
  return 0;
}

}  // namespace vcl
