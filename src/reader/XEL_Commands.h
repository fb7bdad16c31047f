// What the reader's commands and the mouse on the reading surface compute,
// apart from the window: the text a copy puts on the clipboard, the word
// under the pointer, where a click on the position bar or a Ctrl-drag takes
// the text, the speed steps and the window's bounds after full screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "XEL_RenderParag.h"

// The reader's command numbers (the rows of the reader's key table).
enum XELReaderCommand : std::int32_t {
  kReaderCmdAutoScroll = 0,
  kReaderCmdQualitySpeed = 1,
  kReaderCmdFaster = 2,
  kReaderCmdSlower = 3,
  kReaderCmdFullScreen = 4,
  kReaderCmdOptions = 5,
  kReaderCmdPageDown = 6,
  kReaderCmdPageUp = 7,
  kReaderCmdLineDown = 8,
  kReaderCmdLineUp = 9,
  kReaderCmdStartScrolling = 10,
  kReaderCmdStopScrolling = 11,
  kReaderCmdNextBookmark = 12,
  kReaderCmdPreviousBookmark = 13,
  kReaderCmdBookStart = 14,
  kReaderCmdBookEnd = 15,
  kReaderCmdFind = 16,
  kReaderCmdFindNext = 17,
  kReaderCmdAddBookmark = 18,
  kReaderCmdEditText = 19,
  kReaderCmdSaveBook = 20,
  kReaderCmdLibrary = 21,
  kReaderCmdBookmarks = 22,
  kReaderCmdMoveToPercent = 23,
  kReaderCmdToolBar = 24,
  kReaderCmdCopy = 25,
  kReaderCmdClose = 26,
  kReaderCmdMinimize = 27,
  kReaderCmdMinimizeToTray = 28,
  kReaderCmdFontLarger = 29,
  kReaderCmdFontSmaller = 30,
  kReaderCmdSpeechDictionary = 31,
  kReaderCmdBack = 32,
  kReaderCmdAppend = 33,
  kReaderCmdSavePosition = 34,
  kReaderCmdBringToFront = 35,
  kReaderCmdSendToBack = 36,
  kReaderCmdActivate = 37,
  kReaderCmdMaximize = 38,
  kReaderCmdRestore = 39,
};

// The mouse click and wheel actions of the settings.
enum XELClickAction : std::uint8_t {
  kClickSelection = 0,
  kClickPosition = 1,
  kClickPageMode1 = 2,
  kClickPageMode2 = 3,
  kClickSpeed = 4,
  kClickPositionInverted = 5,
  kClickPositionInvertedPrecise = 6,
};
enum XELWheelAction : std::uint8_t { kWheelPosition = 0, kWheelPage = 1, kWheelSpeed = 2, kWheelSpeedAccurate = 3 };

// The text that Append puts before the selection: the old text followed by
// exactly one empty line (nothing added when it already ends with one).
std::u16string XELAppendPrefix(std::u16string old);

// The selected words as text. With the proportional font words are parted
// by one space unless joined; with the fixed-width font by one space
// (reformat) or by the spaces of the source (original). A paragraph starts
// on a new line, and every line without words in the selection adds one.
std::u16string XELSelectionText(const XELRenderParag& engine, bool proportional, bool reformat);

// The word of a line at px (oversampled): the last word whose x is px or
// less; the first word when the pointer lies left of it and `firstWhenLeft`,
// else null. Space words are never taken.
XELRenderWordObject* XELWordAtX(XELRenderLineObject* line, std::int32_t px, bool firstWhenLeft);
// The whole word a word is part of: back over the words it is joined to,
// and forward over the joined words that follow.
XELRenderWordObject* XELJoinedStart(XELRenderWordObject* word);
XELRenderWordObject* XELJoinedEnd(XELRenderWordObject* word);
// True when a lies before b in the text (earlier line, or further left).
bool XELWordBefore(const XELRenderWordObject* a, const XELRenderWordObject* b);

// A click at y on the position bar of a surface of that height: the nearest
// bookmark's position when its mark lies within 4 pixels, else the position
// at that height of the bar.
std::int64_t XELPositionBarTarget(const std::vector<std::int64_t>& bookmarks, std::int32_t y,
                                  std::int32_t surfaceHeight, std::int64_t first, std::int64_t end);
// Ctrl-drag: the text under the drag start moves by (end - first) / height
// positions per pixel of pointer movement, kept within the book.
std::int64_t XELCtrlDragTarget(std::int64_t startPosition, std::int32_t dy, std::int64_t first, std::int64_t end,
                               std::int32_t surfaceHeight);
// "Faster to Scroll" / "Slower to Scroll" (step +1 / -1): the speed within
// 1 to 5000, unchanged at the limits. A drag in the speed action adds any
// step and keeps the value within the limits.
std::int32_t XELSpeedStep(std::int32_t speed, std::int32_t step);
std::int32_t XELSpeedDrag(std::int32_t speed, std::int32_t delta);

struct XELBounds {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
};
// The bounds moved and, where they must be, shrunk into the area, but never
// below the minimum size: a window always comes back where it can be seen.
XELBounds XELFitBounds(const XELBounds& bounds, const XELBounds& area, std::int32_t minWidth, std::int32_t minHeight);
// The window's bounds when it leaves full screen: the remembered ones,
// kept within the work area.
XELBounds XELWindowedBounds(const XELBounds& remembered, const XELBounds& workArea);
