// Three small structures of the layout engine: the reading-speed tracker, the
// scratch buffer in which a line is built before it is placed, and the text
// columns of a page skin scaled to the window.
#pragma once
#include <cstdint>

#include "XELListItem.h"
#include "XEL_BTree.h"

// --- Reading speed ---------------------------------------------------------

class XELSpeedControl;
class XELSpeedControlLink;

// One reading position with its time stamp; the list is in time order.
class XELSpeedControlEvent : public XELOwnedItem<XELSpeedControlEvent> {
 public:
  XELSpeedControlEvent() = default;
  // Unlinks the event; when it had links on both sides, its neighbours are
  // joined by a new link.
  ~XELSpeedControlEvent();

  XELSpeedControlLink* LinkNext = nullptr;  // to the next event
  XELSpeedControlLink* LinkPrev = nullptr;  // from the previous event
  std::int32_t Value = 0;                   // reading position in characters
  std::int64_t Time = 0;                    // counter value
};

// The speed between two consecutive events, kept in the tree by speed.
class XELSpeedControlLink : public TBTreeItem {
 public:
  XELSpeedControlLink(XELSpeedControl* owner, XELSpeedControlEvent* earlier, XELSpeedControlEvent* later);
  // Clears the two events' pointers to it and leaves the tree.
  ~XELSpeedControlLink();

  XELSpeedControl* Owner;
  XELSpeedControlEvent* Earlier;
  XELSpeedControlEvent* Later;
  std::int64_t Span;  // counter ticks, at least 1
  std::int32_t Distance;
  long double Speed;  // characters per counter tick
};

class XELSpeedControl : public XELOwnedList<XELSpeedControlEvent> {
 public:
  XELSpeedControl();
  ~XELSpeedControl();

  // Removes every link and event and starts over from now.
  void Reset();
  // Appends an event with the value at the counter now (or at `time`).
  void AddEvent(std::int32_t value);
  void AddEventAt(std::int32_t value, std::int64_t time);

  std::int64_t LastAverageTime = 0;
  std::int64_t LastEstimateTime = 0;
  long double SecondsPerTick = 0;  // set by the owner to 1 / the counter frequency
  TBTree Links;                    // by speed, ascending
  std::int32_t EstimateCount = 0;
  long double EstimateSum = 0;
  long double Estimate = -1;  // -1: none yet
};

// --- Line building buffer --------------------------------------------------

class XELReformatText;
class XELReformatTextWord;

class XELReformatTextChar : public XELOwnedItem<XELReformatTextChar> {
 public:
  XELReformatTextChar() = default;
  // Takes back from its word what adding it added: one character and
  // max(kerning + width, 1) pixels.
  ~XELReformatTextChar();

  char16_t Unit = 0;
  std::int32_t Width = 0;  // pixels, never below the buffer's minimum
  std::int64_t Position = -1;
  std::uint8_t Style = 255;
};

class XELReformatTextWord : public XELOwnedItem<XELReformatTextWord>, public XELOwnedList<XELReformatTextChar> {
 public:
  XELReformatTextWord() = default;
  ~XELReformatTextWord();

  // Frees every character, keeping the counts in step.
  void Clear();
  // Appends a character, adding max(kerning + width, 1) to the word's width.
  XELReformatTextChar& AddChar(char16_t unit, std::int32_t width, std::int64_t position, std::uint8_t style);

  std::int32_t Kerning = 0;
  std::int32_t Width = 0;
  std::uint8_t Kind = 0;    // 0 text or picture, 1 spaces, 2 break
  std::int32_t Spaces = 0;  // the count of a run of spaces; 1 for a break
  std::int64_t StartPos = -1;
  std::int64_t EndPos = -1;
  std::int32_t LinkValue = -1;
  std::int32_t PictureIndex = -1;
  std::uint8_t Style = 255;

  std::int32_t CharCount() const { return XELOwnedList<XELReformatTextChar>::count; }
  XELReformatText* Buffer() const;
};

class XELReformatText : public XELOwnedList<XELReformatTextWord> {
 public:
  // Frees every word with its characters, the last word first.
  void Clear();
  std::int32_t MinCharWidth = 1;
};

// --- Page-skin columns -----------------------------------------------------

class XELSkinColumn;

// One text column of a page skin, in the picture's pixels, with its values
// scaled to the window.
class XELSkinColumnObject : public XELOwnedItem<XELSkinColumnObject> {
 public:
  XELSkinColumnObject() = default;
  ~XELSkinColumnObject() { Detach(); }

  std::int32_t Left = 0, Top = 0, Height = 0;
  std::int32_t ScaledLeftValue = 0, ScaledTopValue = 0, ScaledHeightValue = 0;

  XELSkinColumn* Skin() const;
  // The scaled values for a window size, computed without storing them.
  std::int32_t ScaledTextWidth(std::int32_t windowWidth) const;
  std::int32_t ScaledLeft(std::int32_t windowWidth) const;
  std::int32_t ScaledTop(std::int32_t windowHeight) const;
  std::int32_t ScaledHeight(std::int32_t windowHeight) const;
};

class XELSkinColumn : public XELOwnedList<XELSkinColumnObject> {
 public:
  // Appends a column; its scaled values start equal to the picture values.
  XELSkinColumnObject& AddColumn(std::int32_t left, std::int32_t top, std::int32_t height);
  void Assign(const XELSkinColumn& other);
  void Scale(std::int32_t windowWidth, std::int32_t windowHeight);

  std::int32_t PictureWidth = 0, PictureHeight = 0;
  std::int32_t TextWidth = 0;
  std::int32_t ScaledTextWidthValue = 0;
};
