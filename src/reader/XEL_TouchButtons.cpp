/*
 * Moves the touch buttons between their list and a configuration record, and drops their cached
 * pictures.
 */
#include "XEL_TouchButtons.h"

#include "XEL_Options.h"

void XELTouchButton::FreeImages() {
  for (XELTouchButtonItem* b = first; b != nullptr; b = b->next) b->picture.reset();
}

void XELTouchButton::SaveToOptions(XELOpt& record) const {
  std::uint32_t i = 0;
  for (const XELTouchButtonItem* b = first; b != nullptr; b = b->next, ++i) {
    record.SetText(i, b->text);
    // Only the low 16 bits are stored: 0x12041 becomes 0x2041.
    record.SetInt(kTouchShortcutBase + i, static_cast<std::int32_t>(static_cast<std::uint32_t>(b->shortcut) & 0xFFFF));
  }
}

void XELTouchButton::LoadFromOptions(const XELOpt& record) {
  Clear();
  for (const XELOpt* child = record.FirstChild(); child != nullptr; child = record.NextChild(child)) {
    // Without this stop, the shortcut children would load as buttons too.
    if (child->Id() >= kTouchShortcutBase) break;
    XELTouchButtonItem& b = Append();
    b.text = child->AsText();
    b.shortcut = record.GetInt(child->Id() + kTouchShortcutBase, 0);
  }
}
