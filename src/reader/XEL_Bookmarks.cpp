/*
 * Computes positions, percentages and text for bookmarks and the go-to dialog from an open book.
 * It draws on two sources: the laid-out lines and words, which give what the screen shows, and
 * atoms read along the paragraph index, which give the text of a paragraph from its stored range.
 * Positions run over [first, end), and an empty range is caught before its span would become a
 * divisor. The go-to functions work in two directions, one from the screen to a page and percent,
 * the other from the user's choice to a position.
 */
#include "XEL_Bookmarks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "XELStringUtils.h"
#include "XEL_Navigate.h"
#include "XEL_Options.h"

double XELBookmarkPercent(std::int64_t position, std::int32_t first, std::int32_t end) {
  const double span = static_cast<double>(end) - first;
  if (!(span > 0)) return 0;
  // Position 37 of 0..300 gives floor(123.33 + 0.5) = 123, thus 12.3.
  return std::floor(static_cast<double>(position - first) * 1000 / span + 0.5) * 0.1;
}

XELWideString XELPercentCaption(double percent) {
  char buffer[64];
  // Fifteen digits hide the error left by multiplying by 0.1: 3 * 0.1 is 0.30000000000000004 as a
  // double but prints as 0.3. to_chars writes no terminating zero, so r.ptr marks the end of the
  // text.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, percent, std::chars_format::general, 15);
  std::u16string text(buffer, r.ptr);
  text += u'%';
  return XELFixDecimalSeparator(false, XELWideString(text));
}

XELWideString XELBookmarkDisplayText(const XELWideString& text) {
  XELWideString out(text.View());
  for (std::int32_t i = 0; i < out.Length(); ++i)
    if (out[i] < 32) out[i] = u' ';
  return out;
}

std::int32_t XELSelectRow(const std::vector<std::int64_t>& positions, std::int64_t target) {
  // With rows at 10, 20 and 30, a target of 25 stops at 30 and selects row 1, while a target of 20
  // stops at 20 and selects row 0.
  for (std::size_t i = 0; i < positions.size(); ++i)
    if (positions[i] >= target) return i == 0 ? 0 : static_cast<std::int32_t>(i - 1);
  return -1;
}

std::unique_ptr<XELRenderAtomSource> XELBookAtoms(XELRenderParag& engine, std::int64_t start, std::int64_t end) {
  return engine.AtomSource ? engine.AtomSource(start, end) : nullptr;
}

namespace {

// The start of paragraph n and of the paragraph after it; false when the
// index holds no such pair or the start is unset.
bool ParagraphRange(XELParagInfo& index, std::int64_t n, std::int64_t& start, std::int64_t& next) {
  // The last index entry has no successor, so here it serves only as the end of the paragraph
  // before it.
  if (n < 0 || n + 1 >= index.count) return false;
  start = index.PositionAt(static_cast<std::int32_t>(n));
  next = index.PositionAt(static_cast<std::int32_t>(n + 1));
  return start >= 0;
}

}  // namespace

std::vector<XELChapter> XELReadChapters(XELRenderParag& engine) {
  std::vector<XELChapter> out;
  const XELOpt* headings = engine.BookOptions.Find(2306);
  if (headings == nullptr) return out;
  for (const XELOpt* child = headings->FirstChild(); child != nullptr; child = headings->NextChild(child)) {
    XELChapter chapter;
    std::int64_t next = 0;
    if (!ParagraphRange(engine.ParagraphIndex, child->Id(), chapter.start, next)) continue;
    chapter.paragraph = static_cast<std::int32_t>(child->Id());
    // Text atoms count towards this limit, runs of spaces do not: a value of 2 over "Chapter", a
    // blank and "1" gives "Chapter 1".
    const std::int32_t pieces = std::max(child->AsInt(), 1);
    std::u16string text;
    std::unique_ptr<XELRenderAtomSource> atoms = XELBookAtoms(engine, chapter.start, next);
    XELRenderAtom atom;
    std::int32_t read = 0;
    while (atoms != nullptr && read < pieces && atoms->Next(atom)) {
      if (atom.kind == XELRenderAtom::Text) {
        text += XELTrim(atom.text).View();
        ++read;
      } else if (atom.kind == XELRenderAtom::Spaces) {
        text += u' ';
      }
    }
    chapter.text = XELWideString(text);
    // A paragraph without text still makes an entry, with an empty caption.
    out.push_back(std::move(chapter));
  }
  return out;
}

std::int32_t XELScreenMillionths(XELRenderParag& engine, std::int32_t first, std::int32_t end) {
  const std::int64_t span = static_cast<std::int64_t>(end) - first;
  if (engine.ScreenLines.first != nullptr && span > 0) {
    const std::int64_t e = XELGetTextPosition(engine, first, end);
    // Position 250 of 0..1000 gives 250000.
    return static_cast<std::int32_t>(std::floor(static_cast<long double>(e - first) * 1000000 / span + 0.5L));
  }
  const XELRenderParagObject* p = engine.Paragraphs.first;
  // Without screen lines the Y of the first laid-out line decides: below 1 counts as the end of
  // the book, while having no such line counts as its start.
  if (engine.ScreenLines.first == nullptr && p != nullptr && p->first != nullptr && p->first->Y < 1) return 1000000;
  return 0;
}

XELWideString XELPositionFragment(XELRenderParag& engine, std::int64_t position) {
  XELParagInfo& index = engine.ParagraphIndex;
  if (index.count < 2) return {};
  const XELWideString removed(u"\t<>");
  std::u16string text;
  for (std::int32_t n = index.Locate(index.ResolvePosition(position)); n >= 0 && n + 1 < index.count; ++n) {
    std::int64_t start = 0, next = 0;
    if (!ParagraphRange(index, n, start, next)) break;
    std::u16string paragraph;
    std::unique_ptr<XELRenderAtomSource> atoms = XELBookAtoms(engine, start, next);
    XELRenderAtom atom;
    bool gap = false;
    while (atoms != nullptr && atoms->Next(atom)) {
      // A line break of the source inside the paragraph parts words as a
      // blank does.
      if (atom.kind == XELRenderAtom::Spaces || atom.kind == XELRenderAtom::ParagraphEnd) gap = true;
      if (atom.kind != XELRenderAtom::Text) continue;
      const XELWideString piece = XELRemoveChars(atom.text, removed);
      // An emptied piece leaves gap set, so the blank owed before it still comes before the next
      // piece. A gap at the start or end of a paragraph adds nothing.
      if (piece.IsEmpty()) continue;
      if (gap && !paragraph.empty()) paragraph += u' ';
      gap = false;
      paragraph += piece.View();
    }
    text += paragraph;
    text += u"\r\n";
    // Tested after whole paragraphs, with CR LF counted: 125 units and their line end make 127, so
    // the loop still goes on.
    if (text.size() > 127) break;
  }
  return XELWideString(text);
}

namespace {

bool IsSpace(const XELRenderWordObject* w) {
  return w->SpaceCount != 0;
}

// The line's first word that is not a run of spaces.
XELRenderWordObject* FirstWord(const XELRenderLineObject* line) {
  for (XELRenderWordObject* w = line->first; w != nullptr; w = w->next)
    if (!IsSpace(w)) return w;
  return nullptr;
}

// Being first in its paragraph object is not enough: without TrueParagraphStart the line is
// treated as a continuation and gets no paragraph break before it.
bool FirstLineOfParagraph(const XELRenderLineObject* line) {
  const XELRenderParagObject* p = line->Paragraph();
  return p != nullptr && p->first == line && p->TrueParagraphStart;
}

}  // namespace

bool XELBookmarkFromScreen(XELRenderParag& engine, std::int32_t textPosition, std::int32_t& position,
                           XELWideString& text) {
  const bool selection = engine.SelectionStart != nullptr && engine.SelectionEnd != nullptr;
  if (textPosition == 0 && !selection) return false;
  const bool fixed = !engine.Proportional;
  XELRenderWordObject* word = nullptr;
  if (selection) {
    word = engine.SelectionStart;
  } else {
    if (engine.ScreenLines.first == nullptr) return false;
    // Walks back from the top screen line to the nearest line with a word, so a blank line at the
    // top takes its text from above the screen.
    for (XELRenderLineObject* l = engine.ScreenLines.first->Line; l != nullptr && word == nullptr; l = l->Prev())
      word = FirstWord(l);
    if (word == nullptr) return false;
  }
  XELRenderLineObject* line = word->Line();
  // A negative StartPos falls back to the caller's position. From here on the outputs are written
  // even if the result turns out false.
  position = line->StartPos >= 0 ? static_cast<std::int32_t>(line->StartPos) : textPosition;

  // The starting word goes in without a blank or line break before it; first makes the loop begin
  // at this word and not add it again.
  std::u16string out(word->Text.View());
  bool first = true;
  while (line != nullptr) {
    for (XELRenderWordObject* w = first ? word : line->first; w != nullptr; w = w->next) {
      if (!first) {
        if (IsSpace(w)) {
          if (fixed) out.append(static_cast<std::size_t>(w->SpaceCount), u' ');
          continue;
        }
        // In fixed-width text the line before has already ended with its own CR LF, so this one
        // sets the new paragraph off by an empty line.
        if (w == FirstWord(line) && FirstLineOfParagraph(line)) out += u"\r\n";
        // Proportional text: a new paragraph begins with CR LF and a blank.
        if (!fixed && !w->Joined) out += u' ';
        // Fixed-width text: the spaces of a gap the line keeps as its own
        // word are added with that word; otherwise the word's own gap.
        if (fixed && !w->Joined && w->prev != nullptr && !IsSpace(w->prev))
          out.append(static_cast<std::size_t>(std::max(w->prev->TrailingSpaces, 1)), u' ');
        out += w->Text.View();
      }
      first = false;
      // Tested after the word is added, so that the selection's last word is included. The null
      // line carries the stop out to the outer loop.
      if (selection && w == engine.SelectionEnd) {
        line = nullptr;
        break;
      }
    }
    if (line == nullptr) break;
    if (fixed) out += u"\r\n";
    XELRenderLineObject* next = line->Next();
    // Lines without words become line breaks of their own and are passed over, so that the next
    // round starts on a line with a word.
    while (next != nullptr && FirstWord(next) == nullptr) {
      out += u"\r\n";
      next = next->Next();
    }
    if (next == nullptr) break;
    if (!selection) {
      // The limit is tested between lines, so the last line is taken whole and may exceed it. At
      // 1025 units the text no longer crosses into another paragraph but may still go on within
      // its own. A selection has no limit.
      const bool sameParagraph = next->Paragraph() == line->Paragraph();
      const std::size_t limit = sameParagraph ? kBookmarkParagraphLimit : kBookmarkLineLimit;
      if (out.size() > limit) break;
    }
    line = next;
  }
  text = XELTrim(XELWideString(out));
  return !text.IsEmpty();
}

XELGoToState XELGoToCurrent(XELRenderParag& engine, std::int32_t first, std::int32_t end, std::int32_t mode,
                            std::int32_t pages, std::int32_t pageSize) {
  XELGoToState s;
  const std::int64_t span = static_cast<std::int64_t>(end) - first;
  if (span <= 0) return s;
  s.millionths = XELScreenMillionths(engine, first, end);
  if (engine.ScreenLines.first != nullptr) {
    // Mode 1 at offset 500 of 1000 with 20 pages gives 500 * 20 / 1000 + 1 = 11; the cap to pages
    // catches an offset equal to the span. Mode 2 counts whole page sizes: offset 1200 with size
    // 500 is page 3.
    const std::int64_t e = XELGetTextPosition(engine, first, end) - static_cast<std::int64_t>(first);
    if (mode == 1 && pages > 0)
      s.page = static_cast<std::int32_t>(std::min<std::int64_t>(e * pages / span + 1, pages));
    else if (mode == 2 && pageSize >= 100)
      s.page = static_cast<std::int32_t>(std::min<std::int64_t>(e / pageSize + 1, 9999));
  } else if (s.millionths == 1000000) {
    if (mode == 1 && pages > 0)
      s.page = pages;
    else if (mode == 2 && pageSize >= 100)
      s.page = static_cast<std::int32_t>(span / pageSize + 1);
  }
  return s;
}

std::int64_t XELGoToTarget(std::int32_t first, std::int32_t end, std::int32_t mode, std::int32_t pages,
                           std::int32_t pageSize, std::int32_t page, long double percent) {
  const std::int64_t span = static_cast<std::int64_t>(end) - first;
  if (span <= 0) return -1;
  if (mode == 1) {
    // The two tests together also refuse a pages value of 0, which would be the divisor below.
    // Page 11 of 20 over 0..1000 goes to 999 * 10 / 20 = 499.
    if (page < 1 || page > pages) return -1;
    return first + (span - 1) * (page - 1) / pages;
  }
  if (mode == 2) {
    if (page < 1 || page > 9999) return -1;
    // Widened to 64 bits before the product, which could overflow 32. With size 500 over 0..1200,
    // page 3 goes to 1000, while page 4 would be 1500 and is pulled back to 1199.
    const std::int64_t p = first + static_cast<std::int64_t>(page - 1) * pageSize;
    return p >= end ? end - 1 : p;
  }
  // The base is span - 1 so that 100 percent aims at the last position and not at end, which lies
  // outside the text.
  return first + static_cast<std::int64_t>(std::floor(static_cast<long double>(span - 1) * percent * 0.01L));
}
