// The lines pass: the part cut into lines, each with a line record of its
// measures; the paragraph starts that plain text needs (hard-wrapped lines
// are joined again unless a blank line, a deeper indent or a short-line list
// says otherwise); and word items split where the reader may break a line.
//
// Every step is one walk over the items or the line records of the part.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "XEL_Import.h"
#include "core/XELChars.h"

namespace {

using Line = XELImportLine;

bool IsUpperCase(char16_t unit) {
  return XELToUpper(unit) == unit;
}
bool IsDigit(char16_t unit) {
  return (XELCharClass[unit] & XELClassDigit) != 0;
}

// Sets the first-character flags of a line from its first word.
std::int32_t FirstCharFlags(char16_t unit) {
  if (unit == u'-') return Line::kFirstDash;
  if (IsDigit(unit)) return Line::kFirstDigit;
  if (!XELIsLetter(unit)) return 0;
  return IsUpperCase(unit) ? Line::kFirstLetter : Line::kFirstLetter | Line::kFirstLower;
}

bool IsModeCode(const XELImportItem* item) {
  return item->kind == kXELItemControl && (item->value == kXELCodeParagraphPerLine || item->value == kXELCodeReflow);
}

// What the walk over lines does with a token it merges away. On the
// engine's own thread it is deleted at once. On a block's thread it is
// unlinked and kept, its text freed, and the engine's thread deletes it
// after the join: a token goes back to its engine's pool, which only that
// thread may touch.
struct Drops {
  // The block's engine: its list ends are the part's in the last block only.
  XELImport* engine;
  std::vector<XELImportItem*>* kept = nullptr;

  void Drop(XELImportItem* item) const {
    if (kept == nullptr) {
      delete item;
      return;
    }
    XELImportItem* const before = item->prev;
    XELImportItem* const after = item->next;
    if (before != nullptr)
      before->next = after;
    else
      engine->firstItem = after;
    if (after != nullptr)
      after->prev = before;
    else
      engine->lastItem = before;
    item->next = nullptr;
    item->prev = nullptr;
    item->text.Clear();
    kept->push_back(item);
  }
};

// Step 1 at one item: the words and space runs that follow a word or a
// space run directly are merged into it, and a space run in front of a line
// break goes. A word's own spaces (SpacesAfter) are the run that follows
// it. Returns the item to go on with (the line break when the space run
// went).
XELImportItem* MergeAt(XELImportItem* item, const Drops& drops) {
  if (item->kind == kXELItemWord) {
    if (item->SpacesAfter() == 0 && item->next != nullptr && item->next->kind == kXELItemWord) {
      std::u16string joined(item->text.View());
      while (item->SpacesAfter() == 0 && item->next != nullptr && item->next->kind == kXELItemWord) {
        joined.append(item->next->text.View());
        item->SetSpacesAfter(item->next->SpacesAfter());
        drops.Drop(item->next);
      }
      item->text = joined;
    }
    if (item->SpacesAfter() == 0) return item;
    // A run longer than a token's count holds stays in pieces.
    while (item->next != nullptr && item->next->kind == kXELItemSpace &&
           item->SpacesAfter() + item->next->value <= XELImportItem::kMaxValue) {
      item->SetSpacesAfter(item->SpacesAfter() + item->next->value);
      drops.Drop(item->next);
    }
    if (item->next != nullptr && item->next->kind == kXELItemLineBreak) item->SetSpacesAfter(0);
  } else if (item->kind == kXELItemSpace) {
    while (item->next != nullptr && item->next->kind == kXELItemSpace &&
           std::uint32_t{item->value} + item->next->value <= XELImportItem::kMaxValue) {
      item->value += item->next->value;
      drops.Drop(item->next);
    }
    if (item->next != nullptr && item->next->kind == kXELItemLineBreak) {
      XELImportItem* lineBreak = item->next;
      drops.Drop(item);
      return lineBreak;
    }
  }
  return item;
}

// Step 3 for one line, from the item in front of which its marker stands.
// Returns the item after the line's line break or end of part.
XELImportItem* MeasureLine(Line* line, XELImportItem* item, bool& perLine, const Drops& drops) {
  for (; item != nullptr; item = item->next) {
    if (item->kind == kXELItemWord || item->kind == kXELItemSpace || item->kind == kXELItemLineBreak ||
        item->kind == kXELItemEndOfPart)
      break;
    if (IsModeCode(item)) perLine = item->value == kXELCodeParagraphPerLine;
  }
  line->paragraphStart = perLine ? 1 : 0;
  std::int64_t chars = 0;
  std::int64_t letters = 0;
  std::int64_t compact = 0;
  std::int64_t indent = 0;
  bool seenWord = false;
  const XELImportItem* lastWord = nullptr;
  for (; item != nullptr; item = item->next) {
    item = MergeAt(item, drops);
    const std::uint8_t kind = item->kind;
    if (kind == kXELItemWord) {
      const std::int32_t length = item->text.Length();
      const std::uint32_t spaces = item->SpacesAfter();
      chars += length + static_cast<std::int64_t>(spaces);
      letters += length;
      compact += length + (spaces > 0 ? 1 : 0);
      if (!seenWord && length > 0) line->flags |= FirstCharFlags(item->text[0]);
      seenWord = true;
      if (length > 0) lastWord = item;
    } else if (kind == kXELItemSpace) {
      chars += item->value;
      compact += 1;
      if (!seenWord) indent += item->value;
    } else if (IsModeCode(item)) {
      perLine = item->value == kXELCodeParagraphPerLine;
    } else if (kind == kXELItemLineBreak || kind == kXELItemEndOfPart) {
      item = item->next;
      break;
    }
  }
  if (lastWord != nullptr) {
    const char16_t end = lastWord->text[lastWord->text.Length() - 1];
    if (end == u'.' || end == u'!' || end == u'?') line->flags |= Line::kSentenceEnd;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  line->chars = static_cast<std::int32_t>(std::min(chars, kMax));
  line->letters = static_cast<std::int32_t>(std::min(letters, kMax));
  line->compactLength = static_cast<std::int32_t>(std::min(compact, kMax));
  line->indent = static_cast<std::int32_t>(std::min(indent, kMax));
  return item;
}

// Step 4: three lines in a row with letters and one indent give the third
// its indent class; then each block (up to the first line after an empty
// line once a class was found) takes the smallest class found in it.
void AssignIndentClasses(const std::vector<Line*>& lines) {
  const std::size_t n = lines.size();
  std::vector<std::int32_t> found(n, -1);
  for (std::size_t i = 2; i < n; ++i) {
    const Line* a = lines[i - 2];
    const Line* b = lines[i - 1];
    const Line* c = lines[i];
    if (a->letters > 0 && b->letters > 0 && c->letters > 0 && a->indent == b->indent && b->indent == c->indent)
      found[i] = c->indent;
  }
  std::size_t start = 0;
  while (start < n) {
    std::size_t end = start;
    std::int32_t smallest = -1;
    for (; end < n; ++end) {
      if (end > start && smallest >= 0 && lines[end - 1]->letters == 0) break;
      if (found[end] >= 0 && (smallest < 0 || found[end] < smallest)) smallest = found[end];
    }
    for (std::size_t i = start; i < end; ++i) lines[i]->indentClass = smallest;
    start = end;
  }
}

// Step 5: the most common indent class of 0..63; the lowest class wins a
// tie, so a part without any class has 0, not "none".
std::int32_t MostCommonClass(const std::vector<Line*>& lines) {
  std::int64_t histogram[64] = {};
  for (const Line* line : lines) {
    if (line->indentClass >= 0 && line->indentClass < 64) ++histogram[line->indentClass];
  }
  std::int32_t best = 0;
  for (std::int32_t c = 1; c < 64; ++c) {
    if (histogram[c] > histogram[best]) best = c;
  }
  return best;
}

// Step 7: a paragraph longer than the limit is cut at every line with
// letters, the whole paragraph, not only the part before the limit.
void CutLongParagraphs(const std::vector<Line*>& lines, std::int32_t limit) {
  std::int64_t total = 0;
  std::size_t start = 0;
  bool cutting = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Line* line = lines[i];
    if (!cutting && total > limit) {
      for (std::size_t j = start; j < i; ++j) {
        if (lines[j]->letters > 0) lines[j]->paragraphStart = 1;
      }
      cutting = true;
    }
    if (line->paragraphStart != 0) {
      total = 0;
      start = i;
      cutting = false;
    } else if (cutting && line->letters > 0) {
      line->paragraphStart = 1;
    }
    total += line->chars;
  }
  if (!cutting && total > limit) {
    for (std::size_t j = start; j < lines.size(); ++j) {
      if (lines[j]->letters > 0) lines[j]->paragraphStart = 1;
    }
  }
}

// Step 8: runs of short capitalised lines with one indent are lists.
constexpr std::int32_t kLongestListLine = 59;

void MarkShortLineLists(const std::vector<Line*>& lines) {
  constexpr std::int32_t kNoListStart = Line::kFirstDash | Line::kFirstDigit | Line::kFirstLower;
  std::size_t i = 0;
  while (i < lines.size()) {
    const Line* head = lines[i];
    if (head->paragraphStart == 0 || head->letters == 0 || (head->flags & kNoListStart) != 0) {
      ++i;
      continue;
    }
    std::size_t count = 1;
    std::size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      const Line* line = lines[j];
      if ((line->flags & Line::kFirstLower) != 0) {
        if ((lines[j - 1]->flags & Line::kSentenceEnd) == 0) --count;
        break;
      }
      if (line->letters == 0 || line->indent != head->indent || (line->flags & Line::kFirstLetter) == 0 ||
          line->compactLength > kLongestListLine)
        break;
      ++count;
    }
    // The first line was not measured: a long one followed by a single
    // short capitalised line is an ordinary paragraph whose last line
    // happens to start with a name ("...have you heard that" / "Netherfield
    // Park is let at last?"). Such a run needs two measured lines after it.
    const bool headShort = head->compactLength <= kLongestListLine;
    if (count > 2 || (count > 1 && headShort)) {
      for (std::size_t k = i; k < i + count; ++k) {
        lines[k]->flags |= Line::kShortList;
        lines[k]->paragraphStart = 1;
      }
    }
    // The line that ended the run may open the next one.
    i = std::max(i + 1, j);
  }
}

// --- Step 9: word splitting ---------------------------------------------------

enum : std::uint8_t {
  kSpace = 1,
  kPunct = 2,
  kSplitAfter = 4,
  kControlFollows = 8,
};

bool IsPunct(char16_t unit) {
  return unit == u'!' || unit == u',' || unit == u'.' || unit == u':' || unit == u';' || unit == u'?';
}

bool StartsAddress(const std::u16string& text, std::size_t at) {
  static constexpr std::u16string_view kPrefixes[] = {u"HTTP://", u"FTP://", u"FTP.", u"WWW."};
  for (std::u16string_view prefix : kPrefixes) {
    if (text.size() - at < prefix.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < prefix.size() && same; ++k) same = XELToUpper(text[at + k]) == prefix[k];
    if (same) return true;
  }
  return false;
}

// A word item's place in the line's layout.
struct WordSpan {
  XELImportItem* item;
  std::size_t start;
  std::size_t length;
};

// The layout of one line, reused from line to line; never longer than the
// line's compact length.
struct Layout {
  std::u16string text;
  std::vector<std::uint8_t> flags;
  std::vector<WordSpan> spans;

  // The items from first up to, not including, end (or a line marker).
  void Build(XELImportItem* first, const XELImportItem* end, std::size_t capacity) {
    text.clear();
    flags.clear();
    spans.clear();
    for (XELImportItem* item = first; item != end && item->kind != kXELItemLineMarker; item = item->next) {
      if (item->kind == kXELItemWord) {
        const std::u16string_view word = item->text.View();
        if (!word.empty()) {
          if (text.size() + word.size() > capacity) break;
          spans.push_back({item, text.size(), word.size()});
          text.append(word);
          flags.resize(text.size(), 0);
        }
        if (item->SpacesAfter() > 0 && !PushSpace(capacity)) break;
      } else if (item->kind == kXELItemSpace) {
        if (!PushSpace(capacity)) break;
      } else if (item->kind == kXELItemControl && !text.empty()) {
        flags.back() |= kControlFollows;
      }
    }
  }

  // A run of spaces: one character of the layout; false when it is full.
  bool PushSpace(std::size_t capacity) {
    if (text.size() + 1 > capacity) return false;
    if (!text.empty()) flags.back() |= kSplitAfter;
    text.push_back(u' ');
    flags.push_back(kSpace);
    return true;
  }

  void MarkSplits() {
    const std::size_t n = text.size();
    const auto at = [&](std::size_t i) -> char16_t { return i < n ? text[i] : u'\0'; };
    for (std::size_t i = 0; i < n; ++i) {
      if (IsPunct(text[i])) flags[i] |= kPunct | kSplitAfter;
      // An opening parenthesis inside a word: the break goes before it.
      if (text[i] == u'(' && i > 0 && (flags[i - 1] & kSpace) == 0 && text[i - 1] != u'(') flags[i - 1] |= kSplitAfter;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const char16_t c = text[i];
      const char16_t next = at(i + 1);
      const bool nextIsSpace = i + 1 < n && (flags[i + 1] & kSpace) != 0;
      if ((flags[i] & kPunct) != 0 && i + 1 < n && !XELIsWordChar(next)) flags[i] &= ~kSplitAfter;
      if (next == u')' || next == u'"' || next == u'>') flags[i] &= ~kSplitAfter;
      if (i > 0 && i + 1 < n && IsDigit(text[i - 1]) && IsDigit(next) &&
          std::u16string_view(u".,:*+-/").find(c) != std::u16string_view::npos)
        flags[i] &= ~kSplitAfter;
      if (c == u'.') {
        if (next == u'.' || (i > 0 && text[i - 1] == u'.' && !nextIsSpace && i + 1 < n)) flags[i] &= ~kSplitAfter;
        if (i > 0 && i + 2 < n && XELIsLetter(text[i - 1]) && XELIsLetter(next) &&
            IsUpperCase(text[i - 1]) == IsUpperCase(next) && text[i + 2] == u'.')
          flags[i] &= ~kSplitAfter;
      }
    }
    // Addresses stay whole up to the next space.
    for (std::size_t i = 0; i < n; ++i) {
      if ((i == 0 || !XELIsWordChar(text[i - 1])) && (flags[i] & kSpace) == 0 && StartsAddress(text, i)) {
        for (; i < n && (flags[i] & kSpace) == 0; ++i) flags[i] &= ~kSplitAfter;
      }
    }
  }

  // Cuts the words at the split points inside them, then joins neighbouring
  // words that nothing separates.
  void Apply(XELImport& engine, const Drops& drops) {
    std::vector<WordSpan> result;
    result.reserve(spans.size());
    for (const WordSpan& span : spans) {
      std::size_t from = 0;
      XELImportItem* item = span.item;
      bool cut = false;
      for (std::size_t k = 0; k + 1 < span.length && !cut; ++k) cut = (flags[span.start + k] & kSplitAfter) != 0;
      if (!cut) {
        result.push_back(span);
        continue;
      }
      const std::u16string whole(item->text.View());
      for (std::size_t k = 0; k + 1 < span.length; ++k) {
        if ((flags[span.start + k] & kSplitAfter) == 0) continue;
        item->text = std::u16string_view(whole).substr(from, k + 1 - from);
        result.push_back({item, span.start + from, k + 1 - from});
        XELImportItem* tail = engine.InsertWordAfter(item);
        from = k + 1;
        item = tail;
      }
      if (from > 0) item->text = std::u16string_view(whole).substr(from);
      result.push_back({item, span.start + from, span.length - from});
    }
    for (std::size_t k = result.size(); k-- > 1;) {
      WordSpan& before = result[k - 1];
      const WordSpan& after = result[k];
      if (before.start + before.length != after.start) continue;
      const std::uint8_t f = flags[after.start - 1];
      if ((f & (kControlFollows | kSplitAfter)) != 0) continue;
      std::u16string joined(before.item->text.View());
      joined.append(after.item->text.View());
      before.item->text = joined;
      before.item->SetSpacesAfter(after.item->SpacesAfter());
      before.length += after.length;
      drops.Drop(after.item);
    }
  }
};

// Steps 1 to 3 and the word splitting, line by line, from `item` up to
// `end` (the first line marker of the next block; null: the end of the
// list). `engine` makes the markers, line records and split words; `ready`
// is a line whose marker already stands in front of `item`. On the engine's
// own thread (`stop` null) messages are taken between lines; a block's
// thread stops at the line where it sees `stop` set. The line records go
// to `lines` when given (a block's are read from the list after the join).
void WalkLines(XELImport& engine, XELImportItem* item, const XELImportItem* end, Line* ready, bool perLine,
               const Drops& drops, std::vector<Line*>* lines, const std::atomic<bool>* stop) {
  Layout layout;
  while (item != end) {
    if (stop == nullptr)
      engine.Poll(32);  // a line of some tens of tokens
    else if (stop->load(std::memory_order_relaxed))
      return;
    Line* line = ready != nullptr ? ready : engine.InsertLineMarker(item);
    ready = nullptr;
    if (item == engine.partStart) engine.partStart = line->marker;
    if (lines != nullptr) lines->push_back(line);
    item = MeasureLine(line, item, perLine, drops);
    // Word splitting needs nothing of the later steps; done here while the
    // line's items are still in the cache.
    if (line->compactLength > 0) {
      layout.Build(line->marker->next, item, static_cast<std::size_t>(line->compactLength));
      layout.MarkSplits();
      layout.Apply(engine, drops);
    }
  }
}

// Parts shorter than this (tokens) stay in one walk: starting the threads
// and their engines would cost more than they save.
constexpr std::int64_t kLinesSideBySideFrom = 128 * 1024;
// The least tokens a block gets.
constexpr std::int64_t kMinLineBlock = 48 * 1024;
// The most blocks a part is cut into.
constexpr std::uint32_t kMaxLineBlocks = 16;
// The walk that finds the cuts notes a line start after this many tokens.
constexpr std::int64_t kCutEvery = 4096;

}  // namespace

bool XELImport::WalkLinesSideBySide(XELImportItem* first, bool perLine, std::vector<Line*>& lines) {
  paragraphBlocks = 1;
  if (paragraphWorkers <= 1) return false;
  // A walk over the tokens alone notes a line start (the token after a line
  // break or an end of part) now and then, with the paragraph mode there:
  // the mode is set by mode codes only, which no step deletes or moves.
  struct LineStart {
    XELImportItem* item;
    std::int64_t at;  // tokens before it
    bool perLine;
  };
  std::vector<LineStart> starts;
  std::int64_t total = 0;
  {
    bool mode = perLine;
    bool afterBreak = false;
    std::int64_t sinceStart = 0;
    for (XELImportItem* item = first; item != nullptr; item = item->next) {
      if (afterBreak && sinceStart >= kCutEvery) {
        starts.push_back({item, total, mode});
        sinceStart = 0;
      }
      const std::uint8_t kind = item->kind;
      afterBreak = kind == kXELItemLineBreak || kind == kXELItemEndOfPart;
      if (IsModeCode(item)) mode = item->value == kXELCodeParagraphPerLine;
      ++total;
      ++sinceStart;
      Poll();
    }
  }
  if (total < kLinesSideBySideFrom) return false;
  const std::uint32_t blocks = static_cast<std::uint32_t>(
      std::min<std::int64_t>({static_cast<std::int64_t>(paragraphWorkers), kMaxLineBlocks, total / kMinLineBlock}));
  if (blocks < 2) return false;
  // The cuts: the first noted line start at or after each even share.
  std::vector<const LineStart*> cuts;
  std::size_t next = 0;
  for (std::uint32_t b = 1; b < blocks; ++b) {
    const std::int64_t share = total * b / blocks;
    while (next < starts.size() && starts[next].at < share) ++next;
    if (next == starts.size()) break;
    cuts.push_back(&starts[next++]);
  }
  if (cuts.empty()) return false;
  const std::size_t count = cuts.size() + 1;

  // Blocks 1.. on threads, each with an engine whose tokens are this
  // engine's from the start. Each block's first marker is made here, before
  // any thread runs: it is linked after the line break that ends the block
  // before, which that block's walk reads.
  struct Block {
    std::unique_ptr<XELImport> engine;
    XELImportItem* first = nullptr;
    Line* line = nullptr;
    bool perLine = false;
    std::vector<XELImportItem*> kept;
  };
  std::vector<Block> work(count);
  // The blocks' engines are made (and later destroyed) on this thread:
  // making one registers it with process-wide tables that are not locked.
  // A block's line records, like its tokens, are this engine's from the
  // start: they sit in the block engine's list until the join, and no block
  // deletes one.
  const std::exception_ptr failure = RunBlocksSideBySide(
      count,
      [&] {
        for (std::size_t b = 1; b < count; ++b) {
          work[b].engine = std::make_unique<XELImport>();
          XELImport& engine = *work[b].engine;
          // A block adds few tokens (the words it splits) and a line record
          // for some tens of tokens: no pages of either are made present
          // ahead, or every block holds a mapping's worth it never fills.
          engine.itemPool.LendTo(&itemPool, false);
          engine.linePool.LendTo(&linePool, false);
          work[b].first = cuts[b - 1]->item;
          work[b].perLine = cuts[b - 1]->perLine;
          work[b].line = engine.InsertLineMarker(work[b].first);
          if (b + 1 == count) {
            // The last block may add or drop the list's last token.
            engine.firstItem = firstItem;
            engine.lastItem = lastItem;
          }
        }
      },
      [&](std::size_t b, const std::atomic<bool>& stop) {
        Block& block = work[b];
        // Texts the block changes go to its own engine's blocks.
        const XELImportTextArena::Scope ownTexts(block.engine->texts);
        const XELImportItem* end = b + 1 < count ? static_cast<XELImportItem*>(work[b + 1].line->marker) : nullptr;
        WalkLines(*block.engine, block.first, end, block.line, block.perLine, Drops{block.engine.get(), &block.kept},
                  nullptr, &stop);
      },
      [&] { WalkLines(*this, first, work[1].line->marker, nullptr, perLine, Drops{this}, &lines, nullptr); });

  // Every block's line records and tokens become this engine's, in order,
  // also when a block failed or never ran, so that clearing the engine
  // frees them.
  Line* const blocksFirst = work[1].line;
  std::size_t blockLines = 0;
  for (std::size_t b = 1; b < count && work[b].engine != nullptr; ++b) {
    XELImport& engine = *work[b].engine;
    itemPool.Adopt(engine.itemPool);
    linePool.Adopt(engine.linePool);
    texts.Adopt(engine.texts);
    if (engine.lastItem != nullptr) lastItem = engine.lastItem;
    engine.firstItem = engine.lastItem = nullptr;
    for (XELImportLine* line = engine.firstLine; line != nullptr; line = line->next) {
      line->index = line->prev != nullptr ? line->prev->index + 1 : lastLine != nullptr ? lastLine->index + 1 : 0;
      ++blockLines;
    }
    if (engine.firstLine != nullptr) {
      engine.firstLine->prev = lastLine;
      if (lastLine != nullptr)
        lastLine->next = engine.firstLine;
      else
        firstLine = engine.firstLine;
      lastLine = engine.lastLine;
      engine.firstLine = engine.lastLine = nullptr;
    }
    for (XELImportItem* item : work[b].kept) delete item;
  }
  if (failure != nullptr) std::rethrow_exception(failure);
  // The blocks' line records follow the first block's first one in the
  // list. Read from there into a list sized once: lists of their own on
  // the blocks' threads, grown by doubling and then copied, held up to
  // three pointers a line while all the tokens and records are alive.
  lines.reserve(lines.size() + blockLines);
  for (Line* line = blocksFirst; line != nullptr; line = line->next) lines.push_back(line);
  paragraphBlocks = static_cast<std::uint32_t>(count);
  return true;
}

void XELImport::BuildParagraphs(std::int32_t maxParagraphLength) {
  XELImportItem* first = partStart != nullptr ? partStart : firstItem;
  shortLines = 0;
  longLines = 0;
  paragraphBlocks = 1;
  if (first == nullptr) return;
  bool perLine = false;
  XELImportItem* item = first;
  if (IsModeCode(item)) {
    perLine = item->value == kXELCodeParagraphPerLine;
    item = item->next;
  }

  std::vector<Line*> lines;
  if (!WalkLinesSideBySide(item, perLine, lines))
    WalkLines(*this, item, nullptr, nullptr, perLine, Drops{this}, &lines, nullptr);

  AssignIndentClasses(lines);
  const std::int32_t common = MostCommonClass(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Line* line = lines[i];
    if (line->letters == 0) continue;
    if (line->letters < 80)
      ++shortLines;
    else
      ++longLines;
    if (i == 0 || lines[i - 1]->letters == 0 || (line->indentClass >= 0 && line->indent > line->indentClass) ||
        line->indent > common)
      line->paragraphStart = 1;
  }
  if (maxParagraphLength > 0) CutLongParagraphs(lines, maxParagraphLength);
  MarkShortLineLists(lines);
}
