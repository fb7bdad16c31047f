// The touch buttons: a column of large buttons beside the text, each with a
// text and a keyboard shortcut that a touch runs. They are kept in the
// global configuration under option 2314: button i (in list order) is the
// text child i and the shortcut child 4096 + i.
#pragma once
#include <cstdint>
#include <memory>

#include "XELListItem.h"
#include "XELWideString.h"
#include "platform/vcl/vcl_graphics.h"

class XELOpt;

inline constexpr std::uint32_t kConfigTouchButtons = 2314;
inline constexpr std::uint32_t kTouchShortcutBase = 4096;

class XELTouchButtonItem : public XELOwnedItem<XELTouchButtonItem> {
 public:
  XELTouchButtonItem() = default;
  ~XELTouchButtonItem() { Detach(); }
  XELWideString text;
  // A key code with the modifier flags of the program's shortcuts; only the
  // low 16 bits are kept in the configuration.
  std::int32_t shortcut = 0;
  // The button as the touch panel drew it last; null until then.
  std::unique_ptr<vcl::TBitmap> picture;
};

// The list's cursor (`current`) is the button the touch panel or the
// editor has marked.
class XELTouchButton : public XELOwnedList<XELTouchButtonItem> {
 public:
  // Frees every button from the last.
  void Clear() {
    while (last != nullptr) delete last;
  }
  // Drops every cached picture, so that the panel draws each button again.
  void FreeImages();
  // Writes the buttons into the record, numbered 0, 1, 2 in list order.
  void SaveToOptions(XELOpt& record) const;
  // Replaces the buttons by the record's: its children in id order up to
  // the first id of 4096 or more, each with the shortcut at its id + 4096
  // (0 when there is none).
  void LoadFromOptions(const XELOpt& record);
};
