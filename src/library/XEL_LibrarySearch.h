// One side of the library window's word-by-word search: the words of a
// text, each with the match mode its "*" wildcards give it and a mark the
// matcher sets when the word was found.
#pragma once
#include <cstdint>

#include "XELListItem.h"
#include "XELWideString.h"

class XELLibFindTextItem : public XELOwnedItem<XELLibFindTextItem> {
 public:
  // How a pattern word matches a word of the field text.
  enum MatchMode : std::uint8_t {
    kWholeWord = 0,   // the words are equal
    kEndsWith = 1,    // written "*word": the field word ends with it
    kBeginsWith = 2,  // written "word*": the field word begins with it
    kAnywhere = 3,    // "*word*", or an exact phrase: anywhere in the field word
  };
  ~XELLibFindTextItem() { Detach(); }
  XELWideString text;  // without its wildcards
  bool matched = false;
  std::uint8_t matchMode = kWholeWord;
};

class XELLibFindText : public XELOwnedList<XELLibFindTextItem> {
 public:
  XELLibFindText() = default;
  ~XELLibFindText() { Clear(); }
  XELLibFindText(const XELLibFindText&) = delete;
  XELLibFindText& operator=(const XELLibFindText&) = delete;
  // Frees every word, the last first.
  void Clear() {
    while (last != nullptr) delete last;
  }
  // The words of the text, split at spaces (U+0020 only: the window has
  // already collapsed other white space). An exact phrase is one word that
  // matches anywhere.
  void SetPhrase(bool exact, XELWideString text);
};
