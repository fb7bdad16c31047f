/*
 * Checks the key tables of vcl_keys.h in both directions: a virtual key and shift state packed
 * into one shortcut code and split again, and virtual keys turned into Qt keys or X11 keysyms and
 * back. Fixed pairs pin exact values, since a round trip alone would also pass with two keys
 * swapped.
 */
#include <gtest/gtest.h>

// Qt before X11: the X11 headers define macros Qt uses as names.
// clang-format off
#include <Qt>

#include "platform/vcl/vcl_keys.h"

#include <X11/keysym.h>
// clang-format on

using namespace vcl;

// The key sits in the low byte and the shift state above it: 0x2000 Shift, 0x4000 Ctrl, 0x8000
// Alt, so Ctrl+Shift with 0x74 gives 0x6074.
TEST(ShortCutCodes, SplitAndJoin) {
  struct Case {
    std::uint16_t vk;
    TShiftState shift;
    TShortCut code;
  } cases[] = {
      {0x74, ssCtrl | ssShift, 0x6074},  // Ctrl+Shift+F5
      {'A', ssAlt, 0x8041},
      {0x6B, 0, 0x006B},  // numeric-pad plus
      {0x20, ssShift | ssCtrl | ssAlt, 0xE020},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShortCut(c.vk, c.shift), c.code);
    std::uint16_t vk;
    TShiftState shift;
    ShortCutToKey(c.code, vk, shift);
    EXPECT_EQ(vk, c.vk);
    EXPECT_EQ(shift, c.shift);
  }
}

TEST(ShortCutCodes, EveryVirtualKeyRoundTripsThroughQtAndX11) {
  int mapped = 0;
  for (std::uint16_t vk = 1; vk < 256; ++vk) {
    int qt = QtKeyFromVirtualKey(vk);
    // Zero means the key has no Qt counterpart, so it is skipped.
    if (qt) {
      ++mapped;
      bool keypad = (qt & Qt::KeypadModifier) != 0;
      EXPECT_EQ(VirtualKeyFromQtKey(qt & ~Qt::KeypadModifier, keypad), vk) << std::hex << vk;
    }
    unsigned long sym = KeySymFromVirtualKey(vk);
    if (sym) {
      EXPECT_EQ(VirtualKeyFromKeySym(sym), vk) << std::hex << vk;
    }
  }
  // Without this floor, a table returning only zeros would pass the loop unchecked.
  EXPECT_GT(mapped, 100);
}

TEST(ShortCutCodes, NumericPadIsTellApartFromMainKeys) {
  EXPECT_EQ(QtKeyFromVirtualKey(0x60), Qt::Key_0 | Qt::KeypadModifier);
  EXPECT_EQ(QtKeyFromVirtualKey('0'), Qt::Key_0);
  EXPECT_EQ(VirtualKeyFromQtKey(Qt::Key_Plus, true), 0x6B);
  EXPECT_EQ(VirtualKeyFromQtKey(Qt::Key_Minus, false), 0xBD);
  // Keypad Enter shares 0x0D with the main Enter key.
  EXPECT_EQ(VirtualKeyFromQtKey(Qt::Key_Enter, true), 0x0D);
  EXPECT_EQ(KeySymFromVirtualKey(0x69), static_cast<unsigned long>(XK_KP_9));
  EXPECT_EQ(KeySymFromVirtualKey(0x74), static_cast<unsigned long>(XK_F5));
  EXPECT_EQ(VirtualKeyFromKeySym(XK_Q), 'Q');
  EXPECT_EQ(QtKeyFromVirtualKey(0xFF), 0);
}
