/*
 * Keeps a linked list of system hot keys in which a registration lives as long as its item. Add
 * registers a key, and deleting an item unregisters it. To refresh the list, a caller can run
 * ClearMarks, set a nonzero Mark on the items to keep, then call RemoveUnmarked(0).
 */
#include "XEL_HotKeys.h"

#include "platform/win/win_hotkey.h"

XELGlobalShortCutItem::~XELGlobalShortCutItem() {
  if (Id != 0) win::UnregisterHotKey(Id);
  Detach();
}

std::uint32_t XELGlobalShortCut::ModifiersFromShift(win::TShiftState shift) {
  std::uint32_t m = win::MOD_NOREPEAT;
  if (shift & win::ssShift) m |= win::MOD_SHIFT;
  if (shift & win::ssAlt) m |= win::MOD_ALT;
  if (shift & win::ssCtrl) m |= win::MOD_CONTROL;
  return m;
}

win::TShiftState XELGlobalShortCut::ShiftFromModifiers(std::uint32_t modifiers) {
  win::TShiftState s = 0;
  if (modifiers & win::MOD_SHIFT) s |= win::ssShift;
  if (modifiers & win::MOD_ALT) s |= win::ssAlt;
  if (modifiers & win::MOD_CONTROL) s |= win::ssCtrl;
  return s;
}

XELGlobalShortCutItem* XELGlobalShortCut::Add(win::TShortCut shortCut) {
  std::uint16_t key;
  win::TShiftState shift;
  win::ShortCutToKey(shortCut, key, shift);
  // Read before Append moves last. Ids rise along the list, so last plus one is unused: 1, 2, 4
  // gives 5.
  std::int32_t id = last ? last->Id + 1 : 1;
  XELGlobalShortCutItem& item = Append();
  item.Id = id;
  item.ShortCut = shortCut;
  if (win::RegisterHotKey(item.Id, ModifiersFromShift(shift), key)) return &item;
  item.Id = 0;  // nothing to unregister
  delete &item;
  return nullptr;
}

XELGlobalShortCutItem* XELGlobalShortCut::FindShortCut(win::TShortCut shortCut) const {
  for (auto* i = first; i; i = i->next)
    if (i->ShortCut == shortCut) return i;
  return nullptr;
}

void XELGlobalShortCut::ClearMarks() {
  for (auto* i = first; i; i = i->next) i->Mark = 0;
}

void XELGlobalShortCut::RemoveUnmarked(std::int32_t mark) {
  for (auto* i = first; i;) {
    // Fetched first, because deleting i unlinks and frees it.
    auto* following = i->next;
    if (i->Mark == mark) delete i;
    i = following;
  }
}
