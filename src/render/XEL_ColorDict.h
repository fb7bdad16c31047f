// Colourising dictionaries: the ".clr" files of the colour-dictionary folder,
// each an ordered list of colour patterns (XEL_ColorPattern.h) with an on/off
// state and a comment, and the list of all dictionaries with the order of the
// active ones.
//
// A ".clr" file is UTF-16LE and starts with the byte-order mark U+FEFF. Every
// unit below 32 separates lines (runs of separators make no empty lines); a
// line is read up to 16384 units. An entry line is
//     <decimal state> <space>+ <mask> [<space><space>+ <comment>]
// where the mask ends at the first two consecutive spaces. Every other line
// is ignored.
#pragma once
#include <cstdint>

#include "core/XELListItem.h"
#include "core/XELWideString.h"

class XELColorizeDict;

// One entry: a pattern with its state (1 = on; any other value is off) and comment.
class XELColorizeItem : public XELOwnedItem<XELColorizeItem> {
 public:
  ~XELColorizeItem() { Detach(); }
  XELColorizeDict* Dict() const;
  bool IsOn() const { return State == 1; }

  std::int32_t State = 0;
  XELWideString Mask;
  XELWideString Comment;
};

// One dictionary: an item of the dictionary list and the list of its
// entries. The entry list's count is the entry count and its index is the
// pointer array, dropped on every change and rebuilt by BuildIndex.
class XELColorizeDict : public XELOwnedItem<XELColorizeDict>, public XELOwnedList<XELColorizeItem> {
 public:
  ~XELColorizeDict() { Detach(); }

  // Longest line read from a file, in UTF-16 units; the rest of a longer
  // line is dropped.
  static constexpr std::int32_t kMaxLineUnits = 16384;

  // Reads the file named by File and appends its entries (entries already
  // present stay). 0 on success; 1 when the file cannot be opened or does
  // not start with the byte-order mark. Read errors of the file layer
  // propagate as XELFileError.
  std::int32_t LoadFile();
  // Parses one line; appends and returns the new entry, or null when the
  // line is not an entry line.
  XELColorizeItem* AddLine(const XELWideString& line);

  XELWideString Name;         // the file name without folder and extension
  XELWideString File;         // the full path of the file
  std::int32_t Order = -1;    // position among the active dictionaries; -1 inactive
  std::uint8_t Selected = 0;  // set by the options page
};

// Every dictionary found at start, in list order.
class XELColorize : public XELOwnedList<XELColorizeDict> {
 public:
  // The names of the active dictionaries in ascending order number, each
  // followed by CR LF; empty when none is active.
  XELWideString GetOrderText() const;
  // Makes every dictionary inactive, then numbers 0, 1, 2 ... the
  // dictionaries named by the lines of the text (exact, case-sensitive
  // names). A name that matches nothing uses no number; a dictionary is
  // numbered once; several dictionaries of one name are all numbered.
  void SetOrderFromText(const XELWideString& text);
};
