// A snapshot of the clipboard: every format it offers, with the registered
// name of each, read on demand as bytes, as UTF-8 text or as plain text in
// the right code page; and putting a text on the clipboard.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "XELListItem.h"
#include "XELMem.h"
#include "XELWideString.h"

namespace win {
class Clipboard;
}

class XELClipboard;

class XELClipboardItem : public XELOwnedItem<XELClipboardItem> {
 public:
  std::uint32_t Format = 0;
  XELWideString Name;  // empty for the predefined formats

  XELClipboardItem() = default;
  ~XELClipboardItem() { Detach(); }

  // The item's bytes; empty when they cannot be had.
  void ReadData(XELMem& out) const;
  // The bytes decoded as UTF-8 up to the end or the first invalid sequence;
  // a NUL byte becomes a NUL unit.
  XELWideString ReadUtf8Text() const;
};

class XELClipboard : public XELOwnedList<XELClipboardItem> {
 public:
  XELClipboard() = default;
  ~XELClipboard();

  // Replaces the snapshot with the formats on the clipboard now.
  void Read();
  // Frees every item and lets go of the clipboard.
  void Clear();
  // The data source the snapshot's items read from.
  win::Clipboard* Source() const { return held_.get(); }
  XELClipboardItem* FindFormat(std::uint32_t format) const;
  // Exact (ordinal) comparison of the registered name.
  XELClipboardItem* FindFormatName(const XELWideString& name) const;
  // The plain text of the snapshot: Unicode text first, then 8-bit text in
  // the code page of the clipboard's locale or ANSI, then OEM text.
  XELWideString GetText() const;

  // Puts the text on the clipboard as Unicode text, ANSI text and locale.
  static void SetText(const std::u16string& text);
  // The ANSI code page of a locale id; 0 when the table does not know it.
  static std::uint32_t CodePageFromLCID(std::uint32_t lcid);

 private:
  std::shared_ptr<win::Clipboard> held_;
};
