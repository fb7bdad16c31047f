// What the bookmarks window and the reader's bookmark commands compute from
// the open book: percent captions, which row the window selects, the
// chapter headings, the text a new bookmark takes from the screen, and the
// position and text fragment that a reading-position file records.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "XELWideString.h"
#include "XEL_RenderParag.h"

// The percent of a position over [first, end), rounded to tenths:
// floor((position - first) * 1000 / (end - first) + 0.5) * 0.1; 0 for a
// book without text.
double XELBookmarkPercent(std::int64_t position, std::int32_t first, std::int32_t end);
// The list caption of a percent: up to 15 significant digits without
// trailing zeros, the user's decimal separator, then "%" ("12.3%", "50%").
XELWideString XELPercentCaption(double percent);
// A bookmark's text on one row: every unit below 32 becomes a blank.
XELWideString XELBookmarkDisplayText(const XELWideString& text);

// The row to select for the position the reader stands at: walking the
// rows in order, at the first one at or after the target the row before it
// (or that row when it is the first); -1 when no row lies at or after it.
std::int32_t XELSelectRow(const std::vector<std::int64_t>& positions, std::int64_t target);

// The atoms of [start, end) of the open book, from the engine's source (its
// "Text" stream read along the line index with the edited paragraphs in
// place of the stored ones). Null without a text.
std::unique_ptr<XELRenderAtomSource> XELBookAtoms(XELRenderParag& engine, std::int64_t start, std::int64_t end);

// One chapter heading of the book's option 2306.
struct XELChapter {
  std::int32_t paragraph = 0;  // in the paragraph index
  std::int64_t start = 0;      // the paragraph's first position
  XELWideString text;
};
// The chapter headings in paragraph order. A heading is read from its
// paragraph's start up to the next paragraph: its text pieces trimmed and
// joined, a run of spaces one blank, as many pieces as the option's value
// says (at least one). A paragraph the index does not hold is left out.
std::vector<XELChapter> XELReadChapters(XELRenderParag& engine);

// The percent of the book that the screen shows in millionths: the top
// line's position over [first, end), rounded; without screen lines
// 1,000,000 when the text has run past the top and 0 otherwise.
std::int32_t XELScreenMillionths(XELRenderParag& engine, std::int32_t first, std::int32_t end);
// The text from the paragraph that holds the position on: each paragraph's
// pieces joined with single blanks (TAB, "<" and ">" removed), each
// followed by CR LF, ending after the paragraph that takes the text past
// 127 units.
XELWideString XELPositionFragment(XELRenderParag& engine, std::int64_t position);

// Limits of a bookmark's text taken without a selection: a line of the
// same paragraph is added while the text holds at most kBookmarkParagraphLimit
// units, a line of the next paragraph while it holds at most kBookmarkLineLimit.
inline constexpr std::int32_t kBookmarkParagraphLimit = 0x4000;
inline constexpr std::int32_t kBookmarkLineLimit = 0x400;
// The bookmark the reader's Add Bookmark makes: from the selection, else
// from the first word of the screen's first line that has one. Proportional
// text joins a paragraph's words with single blanks; fixed-width text keeps
// its spacing and line breaks. False when there is nothing to add (no
// words, only blanks, or the very start of the book without a selection).
bool XELBookmarkFromScreen(XELRenderParag& engine, std::int32_t textPosition, std::int32_t& position,
                           XELWideString& text);

// The go-to dialog's view of the screen: the percent in millionths and the
// page in the chosen mode (0 percent, 1 page of `pages`, 2 page of
// `pageSize` positions).
struct XELGoToState {
  std::int32_t millionths = 0;
  std::int32_t page = 1;
};
XELGoToState XELGoToCurrent(XELRenderParag& engine, std::int32_t first, std::int32_t end, std::int32_t mode,
                            std::int32_t pages, std::int32_t pageSize);
// Where the dialog's OK goes: mode 1 page A of `pages`, mode 2 page A of
// `pageSize` positions (never past end - 1), mode 0 the percent; -1 when
// the page lies out of range or the book has no text.
std::int64_t XELGoToTarget(std::int32_t first, std::int32_t end, std::int32_t mode, std::int32_t pages,
                           std::int32_t pageSize, std::int32_t page, long double percent);
