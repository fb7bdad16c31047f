// The reader's system-wide hot keys: each configured shortcut registered under
// an id of its own, kept while it stays configured, unregistered when it
// leaves the configuration or the list goes.
#pragma once
#include <cstdint>

#include "XELListItem.h"
#include "platform/win/win_shortcut.h"

class XELGlobalShortCut;

class XELGlobalShortCutItem : public XELOwnedItem<XELGlobalShortCutItem> {
 public:
  std::int32_t Id = 0;  // 0: not registered
  std::int32_t Mark = 0;
  win::TShortCut ShortCut = 0;

  XELGlobalShortCutItem() = default;
  // Unregisters the hot key (when registered) and unlinks the item.
  ~XELGlobalShortCutItem();
};

class XELGlobalShortCut : public XELOwnedList<XELGlobalShortCutItem> {
 public:
  // The window that receives WM_HOTKEY. The platform layer delivers to the
  // main window, so this only records the owner.
  std::intptr_t OwnerWindow = 0;

  XELGlobalShortCut() = default;

  // Registers the shortcut and appends its item; null when it cannot be had.
  XELGlobalShortCutItem* Add(win::TShortCut shortCut);
  XELGlobalShortCutItem* FindShortCut(win::TShortCut shortCut) const;
  void ClearMarks();
  // Unregisters and frees every item whose mark equals the value.
  void RemoveUnmarked(std::int32_t mark);

  static std::uint32_t ModifiersFromShift(win::TShiftState shift);
  static win::TShiftState ShiftFromModifiers(std::uint32_t modifiers);
};
