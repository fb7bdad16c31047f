/*
 * Holds the calculations behind copying, pointing, dragging and speed changes, without touching a
 * window or keeping state. The word functions walk the layout as linked lists: words by next and
 * prev inside one line, and from line to line through Next(). They hand back pointers into that
 * layout, so a result is good only while the layout stands. The position, speed and bounds
 * functions are plain arithmetic that clamps its results, so callers may pass pointer coordinates
 * from outside the surface.
 */
#include "XEL_Commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

bool IsSpaceWord(const XELRenderWordObject* w) {
  return w->SpaceCount > 0;
}

bool HasWords(const XELRenderLineObject* l) {
  for (const XELRenderWordObject* w = l->first; w != nullptr; w = w->next)
    if (!IsSpaceWord(w)) return true;
  return false;
}

// The first word of a line that starts a paragraph.
bool StartsParagraph(const XELRenderWordObject* w) {
  const XELRenderLineObject* l = w->Line();
  // A line with a line before it in its paragraph is a wrapped one, and its words continue the
  // text without a break.
  if (l == nullptr || l->prev != nullptr) return false;
  for (const XELRenderWordObject* b = w->prev; b != nullptr; b = b->prev)
    if (!IsSpaceWord(b)) return false;
  return true;
}

bool EndsWithLineFeed(const std::u16string& t) {
  return !t.empty() && t.back() == u'\n';
}

}  // namespace

std::u16string XELAppendPrefix(std::u16string old) {
  // Nothing to append to: the selection starts the clipboard's text.
  if (old.empty()) return old;
  auto endsWith = [&](std::u16string_view s) { return old.size() >= s.size() && old.ends_with(s); };
  // "abc" gets two line breaks, "abc" with one line break gets one more, and text already ending
  // in two stays as it is.
  if (!endsWith(u"\r\n\r\n")) old += endsWith(u"\r\n") ? u"\r\n" : u"\r\n\r\n";
  return old;
}

std::u16string XELSelectionText(const XELRenderParag& engine, bool proportional, bool reformat) {
  std::u16string t;
  const XELRenderWordObject* last = engine.SelectionEnd;
  const XELRenderWordObject* w = engine.SelectionStart;
  if (w == nullptr || last == nullptr) return t;
  std::int32_t pendingSpaces = 0;  // space words of the source before the next word
  while (w != nullptr) {
    if (IsSpaceWord(w)) {
      // Spaces are only counted here and written when a later word follows, so those at either end
      // of the selection are dropped.
      pendingSpaces += w->SpaceCount;
    } else if (t.empty()) {
      t.assign(w->Text.View());
    } else {
      // One wordless line between two paragraphs has already added a break below, so this second
      // one leaves exactly one empty line between them.
      if (StartsParagraph(w)) t += u"\r\n";
      std::int32_t spaces = 0;
      // A joined word follows its predecessor directly, even when the two stand on different
      // lines.
      if (!w->Joined) {
        // No space is added right after a line break, while the original layout below keeps the
        // counted spaces there as the paragraph's indent. Its max stops a negative sum from
        // becoming a huge count in append.
        if (proportional || reformat)
          spaces = EndsWithLineFeed(t) ? 0 : 1;
        else
          spaces = std::max(pendingSpaces + w->TrailingSpaces, 0);
      }
      t.append(static_cast<std::size_t>(spaces), u' ');
      t += w->Text.View();
    }
    if (!IsSpaceWord(w)) pendingSpaces = 0;
    // Tested after the word is handled and before stepping on, so the end word is part of the
    // text.
    if (w == last) break;
    if (w->next != nullptr) {
      w = w->next;
      continue;
    }
    // The next line with words; each line without words is an empty line.
    const XELRenderLineObject* l = w->Line() != nullptr ? w->Line()->Next() : nullptr;
    while (l != nullptr && !HasWords(l)) {
      t += u"\r\n";
      l = l->Next();
    }
    w = l != nullptr ? l->first : nullptr;
  }
  return t;
}

XELRenderWordObject* XELWordAtX(XELRenderLineObject* line, std::int32_t px, bool firstWhenLeft) {
  XELRenderWordObject* found = nullptr;
  XELRenderWordObject* firstWord = nullptr;
  for (XELRenderWordObject* w = line != nullptr ? line->first : nullptr; w != nullptr; w = w->next) {
    if (IsSpaceWord(w)) continue;
    if (firstWord == nullptr) firstWord = w;
    // No early exit: with words at 10 and 50, px 60 runs through to the second, and a pointer
    // beyond the line's end gets its last word.
    if (w->X <= px) found = w;
  }
  return found != nullptr ? found : (firstWhenLeft ? firstWord : nullptr);
}

// Joined ties a word to the one before it, so this looks at the word's own flag and XELJoinedEnd
// at the next word's. Both stay within the line and return null for null.
XELRenderWordObject* XELJoinedStart(XELRenderWordObject* word) {
  while (word != nullptr && word->Joined && word->prev != nullptr) word = word->prev;
  return word;
}

XELRenderWordObject* XELJoinedEnd(XELRenderWordObject* word) {
  while (word != nullptr && word->next != nullptr && word->next->Joined) word = word->next;
  return word;
}

bool XELWordBefore(const XELRenderWordObject* a, const XELRenderWordObject* b) {
  if (a == nullptr || b == nullptr || a == b) return false;
  if (a->Line() == b->Line()) return a->X < b->X;
  // Lines are searched forward from a only, so reaching the end without meeting b's line means
  // that a does not come first.
  for (const XELRenderLineObject* l = a->Line(); l != nullptr; l = l->Next())
    if (l == b->Line()) return true;
  return false;
}

std::int64_t XELPositionBarTarget(const std::vector<std::int64_t>& bookmarks, std::int32_t y,
                                  std::int32_t surfaceHeight, std::int64_t first, std::int64_t end) {
  const std::int32_t h = surfaceHeight - 3;
  if (h <= 0 || end <= first) return first;
  const long double span = static_cast<long double>(end - first);
  std::int32_t best = surfaceHeight;
  std::int64_t target = -1;
  for (std::int64_t b : bookmarks) {
    // Marks are placed by rounding: with height 103 (h = 100) and a book of 0 to 1000, a bookmark
    // at 250 has its mark at 25, and a click at y = 28 takes it.
    const auto m = static_cast<std::int32_t>(std::clamp(
        std::floor(static_cast<long double>(b - first) * h / span + 0.5L), 0.0L, static_cast<long double>(h)));
    const std::int32_t d = std::abs(m - y);
    // The strict comparison lets the earlier bookmark in the list win a tie.
    if (d < best) {
      best = d;
      target = b;
    }
  }
  if (target >= 0 && best <= 4) return target;
  const long double f = static_cast<long double>(std::clamp(y, 0, h)) / h;
  // Scaling by one less than the span makes the bottom of the bar the last position, not the end:
  // y = 40 in the same book gives 399.
  return first + static_cast<std::int64_t>(std::floor(f * static_cast<long double>(end - first - 1)));
}

std::int64_t XELCtrlDragTarget(std::int64_t startPosition, std::int32_t dy, std::int64_t first, std::int64_t end,
                               std::int32_t surfaceHeight) {
  if (surfaceHeight <= 0 || end <= first) return first;
  // A whole number of positions per pixel: 100000 positions on a height of 800 give 125, so 10
  // pixels move the text by 1250.
  const std::int64_t k = (end - first) / surfaceHeight;
  return std::clamp(startPosition + static_cast<std::int64_t>(dy) * k, first, end - 1);
}

std::int32_t XELSpeedStep(std::int32_t speed, std::int32_t step) {
  // Only the sign of step counts; zero acts as slower.
  if (step > 0) return speed <= 4999 ? speed + 1 : speed;
  return speed >= 2 ? speed - 1 : speed;
}

std::int32_t XELSpeedDrag(std::int32_t speed, std::int32_t delta) {
  // The sum is made in 64 bits so that a large delta cannot overflow before the clamp.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(speed) + delta, 1, 5000));
}

XELBounds XELFitBounds(const XELBounds& bounds, const XELBounds& area, std::int32_t minWidth, std::int32_t minHeight) {
  // 64-bit sums: saved values come from a file.
  auto fit = [](std::int32_t at, std::int32_t size, std::int32_t areaAt, std::int32_t areaSize, std::int32_t least,
                std::int32_t& outAt, std::int32_t& outSize) {
    outSize = std::min(std::max(size, least), std::max(least, areaSize));
    // Never less than areaAt, since clamp needs ordered limits: a minimum size larger than the
    // area pins the window to the area's start. In an area 1920 wide, a window 400 wide at 1800
    // moves to 1520.
    const std::int64_t last = std::max<std::int64_t>(areaAt, std::int64_t{areaAt} + areaSize - outSize);
    outAt = static_cast<std::int32_t>(std::clamp<std::int64_t>(at, areaAt, last));
  };
  XELBounds b;
  fit(bounds.left, bounds.width, area.left, area.width, minWidth, b.left, b.width);
  fit(bounds.top, bounds.height, area.top, area.height, minHeight, b.top, b.height);
  return b;
}

XELBounds XELWindowedBounds(const XELBounds& remembered, const XELBounds& workArea) {
  // The minimum of 1 by 1 turns a remembered size of zero or less into a valid one.
  return XELFitBounds(remembered, workArea, 1, 1);
}
