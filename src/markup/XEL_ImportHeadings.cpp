// The heading pass: over the line records of the part it decides which lines
// are headings, which are verse and which numbered lines are page numbers
// to be ignored. The evidence, strongest first: FictionBook titles, the
// document title, verse markup, chapter words of the language, chapter
// numbers in sequence, bold, heading markup or a larger font, and at last
// capital letters and the shape of the lines.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "XEL_HeadingNumbers.h"
#include "XEL_Import.h"
#include "core/XELChars.h"
#include "core/XELStringUtils.h"

namespace {

using Line = XELImportLine;

// Kinds of word this pass counts on a line record, each as two bits of
// `headingKinds`: bit 2k "some words are of kind k", bit 2k+1 "all are".
enum Kind : int {
  kTitleWords = 0,
  kBoldWords = 1,
  kHeadingTagWords = 2,
  kStanzaWords = 3,
  kLargerFontWords = 4,
  kDocTitleWords = 5,
  kCapitalWords = 6,
  kLetterWords = 7,
  kKinds = 8,
};

// Line flags of this pass (the others are the lines pass's).
constexpr std::int32_t kPunctuated = 0x2;
constexpr std::int32_t kChapterWord0 = 0x100;  // << level 0..5
constexpr std::int32_t kChapterWords = 0x3F00;
constexpr std::int32_t kNumberWord = 0x4000;

// Document mask bits.
constexpr std::int32_t kMaskTitle = 0x1;
constexpr std::int32_t kMaskBold = 0x2;
constexpr std::int32_t kMaskHeadingTag = 0x4;
constexpr std::int32_t kMaskStanza = 0x8;
constexpr std::int32_t kMaskLargerFont = 0x10;
constexpr std::int32_t kMaskDocTitle = 0x40;
constexpr std::int32_t kMaskShortList = 0x80;

std::int32_t Words(const Line* line) {
  return line->headingWords;
}

// The kind's count is above 0.
bool Some(const Line* line, Kind kind) {
  return (line->headingKinds >> (2 * kind) & 1) != 0;
}

// The kind's count equals the words (true for a line without words).
bool All(const Line* line, Kind kind) {
  return (line->headingKinds >> (2 * kind + 1) & 1) != 0;
}

void SetCount(Line* line, Kind kind, bool some, bool all) {
  const auto bits = static_cast<std::uint16_t>((some ? 1 : 0) | (all ? 2 : 0));
  line->headingKinds = static_cast<std::uint16_t>((line->headingKinds & ~(3u << (2 * kind))) | bits << (2 * kind));
}

// The kind's count set to 0.
void Clear(Line* line, Kind kind) {
  SetCount(line, kind, false, Words(line) == 0);
}

// The kinds' bits (bit k each, k < 8) spread to the even bits (bit 2k).
constexpr std::uint16_t Spread(unsigned kinds) {
  unsigned bits = kinds & 0xFFu;
  bits = (bits | bits << 4) & 0x0F0Fu;
  bits = (bits | bits << 2) & 0x3333u;
  bits = (bits | bits << 1) & 0x5555u;
  return static_cast<std::uint16_t>(bits);
}

static_assert(Spread(0xFF) == 0x5555 && Spread(0x05) == 0x11 && Spread(0x180) == 0x4000);

// One more word, of the kinds whose bits `kinds` has: those keep "all" and
// gain "some", the others lose "all".
void CountWord(Line* line, unsigned kinds) {
  ++line->headingWords;
  const auto some = Spread(kinds);
  const auto notAll = static_cast<std::uint16_t>(Spread(~kinds) << 1);
  line->headingKinds = static_cast<std::uint16_t>((line->headingKinds | some) & ~notAll);
}

// A line with a number among its first words and those numbers; only the
// few lines that have one are kept, in line order.
struct NumberedEntry {
  Line* line;
  std::int32_t numbers[XELHeadingNumberSlots];
};

std::int32_t LineMask(const Line* line) {
  std::int32_t mask = 0;
  if (Some(line, kTitleWords)) mask |= kMaskTitle;
  if (Some(line, kBoldWords)) mask |= kMaskBold;
  if (Some(line, kHeadingTagWords)) mask |= kMaskHeadingTag;
  if (Some(line, kStanzaWords)) mask |= kMaskStanza;
  if (Some(line, kLargerFontWords)) mask |= kMaskLargerFont;
  if (Some(line, kDocTitleWords)) mask |= kMaskDocTitle;
  if ((line->flags & Line::kShortList) != 0) mask |= kMaskShortList;
  return mask;
}

bool IsCapitalWord(std::u16string_view word) {
  bool upperLetter = false;
  bool allSame = true;
  bool othersNonLetters = true;
  for (char16_t unit : word) {
    const bool letter = XELIsLetter(unit);
    if (XELToUpper(unit) != unit) allSame = false;
    if (letter && XELToUpper(unit) == unit && XELToLower(unit) != unit)
      upperLetter = true;
    else if (letter)
      othersNonLetters = false;
  }
  return allSame || (upperLetter && othersNonLetters);
}

bool IsPunctuatedWord(std::u16string_view word) {
  if (word.empty()) return false;
  const char16_t last = word.back();
  return last == u'.' || last == u':' || last == u'?' || last == u'!' || last == u';' || word.front() == u'"';
}

// A line the builder would treat as empty: no words or no letters.
bool IsEmpty(const Line* line) {
  return line == nullptr || line->letters == 0;
}

// Page numbers: the line is emptied, as if it were not there.
void Neutralise(Line* line) {
  line->chars = 0;
  line->letters = 0;
  line->compactLength = 0;
  line->indent = 0;
  line->indentClass = -1;
  line->flags = 0;
  line->headingWords = 0;
  line->headingKinds = Line::kNoHeadingWords;
  line->heading = 0;
  line->verse = 0;
}

XELNumberedLine Numbered(const NumberedEntry& entry) {
  XELNumberedLine numbered;
  numbered.lineIndex = entry.line->index;
  for (int k = 0; k < XELHeadingNumberSlots; ++k) numbered.numbers[k] = entry.numbers[k];
  return numbered;
}

// Chains the lines by a number one greater; the members of every chain of
// two or more are page numbers.
void NeutraliseChains(const std::vector<const NumberedEntry*>& lines) {
  std::vector<XELNumberedLine> numbered;
  numbered.reserve(lines.size());
  for (const NumberedEntry* entry : lines) numbered.push_back(Numbered(*entry));
  const std::vector<bool> member = XELChainMembers(XELLinkNumberedLines(numbered, 1));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (member[i]) Neutralise(lines[i]->line);
  }
}

std::int32_t DictChapterWordLevel(const void* context, std::u16string_view word) {
  return static_cast<const XELSpellCheckDict*>(context)->ChapterWordLevel(word);
}

// Room for the part's line records, in order, sized ahead: grown by
// doubling the list would hold up to twice its room, and the old and the new
// array at once, beside every token of the part. The lines pass numbers the
// records it makes in the order of their markers, the part's after every
// earlier part's, so the last record's number less the first one's gives the
// count; a size read wrong (records gone, or made elsewhere) costs only room,
// never a line. Without a record at the start the lines are counted.
void ReserveLines(const XELImport& engine, XELImportItem* first, std::vector<Line*>& lines) {
  const Line* firstLine = first != nullptr ? first->Line() : nullptr;
  if (firstLine != nullptr && engine.lastLine != nullptr && engine.lastLine->index >= firstLine->index) {
    lines.reserve(static_cast<std::size_t>(engine.lastLine->index - firstLine->index) + 1);
    return;
  }
  std::size_t count = 0;
  for (XELImportItem* item = first; item != nullptr; item = item->next) {
    if (item->Line() != nullptr) ++count;
  }
  lines.reserve(count);
}

class HeadingPass {
 public:
  HeadingPass(XELImport& engine, XELImportItem* first, XELImport::ChapterWordLevel level, const void* context)
      : engine_(engine), first_(first), level_(level), context_(context) {}

  void Run() {
    CountWords();
    if (lines_.empty()) return;
    if ((mask_ & kMaskStanza) != 0) MarkStanzas();
    if ((mask_ & kMaskDocTitle) != 0) {
      for (Line* line : lines_) {
        if (Some(line, kDocTitleWords)) line->heading = 1;
      }
    }
    if ((mask_ & kMaskTitle) != 0) {
      for (Line* line : lines_) {
        if (line->paragraphStart != 0 && Words(line) > 0 && All(line, kTitleWords)) line->heading = 1;
      }
      return;
    }
    if ((mask_ & (kChapterWord0 | kChapterWord0 << 1)) != 0) ChapterWordHeadings();
    if ((mask_ & kNumberWord) != 0) NumberHeadings();
    if ((mask_ & kMaskShortList) != 0 && (mask_ & kMaskStanza) == 0) VerseBlocks();
    if ((mask_ & (kMaskBold | kMaskHeadingTag | kMaskLargerFont)) == 0) {
      ShapeHeadings();
    } else {
      StyleHeadings();
    }
  }

 private:
  Line* At(std::size_t i) const { return i < lines_.size() ? lines_[i] : nullptr; }

  // A line whose next line starts a paragraph too (or is empty, or missing):
  // a one-line paragraph, the only kind that can be a heading by its words.
  static bool OneLineParagraph(const Line* line, const Line* next) {
    return line->paragraphStart != 0 && (next == nullptr || next->paragraphStart != 0 || next->letters == 0);
  }

  // Step 1, in one walk that also gathers the line records: words and
  // styles per line, chapter words and numbers of the first eight words of
  // one-line paragraphs, and the document mask. Whether a line is a one-line
  // paragraph shows at the next line's record, so a line's first words are
  // read for chapter words and numbers once the walk reaches it.
  void CountWords() {
    ReserveLines(engine_, first_, lines_);
    bool title = false, bold = false, headingTag = false, stanza = false, docTitle = false, larger = false;
    std::int64_t lastFontSize = -1;
    Line* line = nullptr;     // the line being counted (null: none, or a marker without a record)
    Line* pending = nullptr;  // the last line with a record, its first words not yet read
    XELImportItem* firstWords[8];
    std::int32_t wordIndex = 0;  // words of `pending` so far
    std::int32_t lineFlags = 0;
    // Reads the pending line's first words, now that the line after it
    // (null: none) is known, and keeps its numbers when one of them is one.
    const auto finishPending = [&](const Line* next) {
      if (pending == nullptr) return;
      const bool oneLine = OneLineParagraph(pending, next);
      std::int32_t numbers[XELHeadingNumberSlots];
      std::fill(std::begin(numbers), std::end(numbers), -1);
      if (oneLine && (pending->flags & Line::kFirstDash) == 0) {
        std::int32_t leadingNumbers = 0;  // words of the line so far that were numbers
        for (std::int32_t k = 0; k < std::min<std::int32_t>(wordIndex, 8); ++k) {
          const bool atLineStart = leadingNumbers == k;
          if (ReadChapterWord(pending, numbers, firstWords[k]->text, atLineStart) && atLineStart) ++leadingNumbers;
        }
      }
      if ((pending->flags & kNumberWord) != 0) {
        NumberedEntry& entry = numbered_.emplace_back();
        entry.line = pending;
        for (int k = 0; k < XELHeadingNumberSlots; ++k) entry.numbers[k] = numbers[k];
      }
      pending = nullptr;
    };
    for (XELImportItem* item = first_; item != nullptr; item = item->next) {
      engine_.Poll();
      switch (item->kind) {
        case kXELItemLineMarker:
          // The mask takes in every line that a marker follows (the last
          // line's words count for the pass's later steps only).
          if (line != nullptr) mask_ |= LineMask(line);
          line = item->Line();
          if (line == nullptr) break;
          finishPending(line);
          lines_.push_back(line);
          pending = line;
          wordIndex = 0;
          break;
        case kXELItemControl:
          switch (item->value) {
            case kXELCodeFbTitleOn:
              title = true;
              break;
            case kXELCodeFbTitleOff:
              title = false;
              break;
            case kXELCodeBoldOn:
              bold = true;
              break;
            case kXELCodeBoldOff:
              bold = false;
              break;
            case kXELCodeHeadingOn:
              headingTag = true;
              break;
            case kXELCodeHeadingOff:
              headingTag = false;
              break;
            case kXELCodeStanzaOn:
              stanza = true;
              break;
            case kXELCodeStanzaOff:
              stanza = false;
              break;
            case kXELCodeDocTitleOn:
              docTitle = true;
              break;
            case kXELCodeDocTitleOff:
              docTitle = false;
              break;
            default:
              break;
          }
          break;
        case kXELItemFontSize:
          larger = lastFontSize >= 0 && item->value > lastFontSize;
          lastFontSize = item->value;
          break;
        case kXELItemWord: {
          if (line == nullptr) break;
          CountWord(line, (title ? 1u << kTitleWords : 0u) | (bold ? 1u << kBoldWords : 0u) |
                              (headingTag ? 1u << kHeadingTagWords : 0u) | (stanza ? 1u << kStanzaWords : 0u) |
                              (larger ? 1u << kLargerFontWords : 0u) | (docTitle ? 1u << kDocTitleWords : 0u));
          if (wordIndex < 8) firstWords[wordIndex] = item;
          ++wordIndex;
          break;
        }
        default:
          break;
      }
    }
    finishPending(nullptr);
    for (const Line* counted : lines_) lineFlags |= counted->flags;
    mask_ |= lineFlags & (kChapterWords | kNumberWord);
  }

  // True when the word reads as a number. A chapter word counts only where
  // a chapter line has it: first on the line, or after its number ("12.
  // Part"); further in, "Part" and "Book" are ordinary words of a sentence
  // ("as part of a Larger Work").
  bool ReadChapterWord(Line* line, std::int32_t (&numbers)[XELHeadingNumberSlots], const XELImportTokenText& text,
                       bool atLineStart) {
    if (XELParseHeadingNumber(text.View(), numbers)) {
      line->flags |= kNumberWord;
      return true;
    }
    if (level_ == nullptr || !atLineStart) return false;
    const XELWideString bare = XELTrimNonLetters(text.Wide());
    if (bare.IsEmpty()) return false;
    const std::int32_t level = level_(context_, bare.View());
    if (level >= 0 && level <= 5) line->flags |= kChapterWord0 << level;
    return false;
  }

  // Step 2.
  void MarkStanzas() {
    for (Line* line : lines_) {
      if (!Some(line, kStanzaWords)) continue;
      line->verse = 1;
      for (const Kind kind : {kTitleWords, kBoldWords, kHeadingTagWords, kStanzaWords, kLargerFontWords})
        Clear(line, kind);
    }
  }

  // Step 5.
  void ChapterWordHeadings() {
    constexpr std::int32_t kTop = kChapterWord0 | kChapterWord0 << 1;
    constexpr std::int32_t kBefore = kChapterWord0 << 2 | kChapterWord0 << 3;
    constexpr std::int32_t kAfter = kChapterWord0 << 4 | kChapterWord0 << 5;
    bool seenTop = false;
    std::size_t lastTop = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      Line* line = lines_[i];
      if (Words(line) > 10) continue;
      if ((line->flags & kTop) != 0) {
        line->heading = 1;
        seenTop = true;
        lastTop = i;
      } else if (!seenTop && (line->flags & kBefore) != 0) {
        line->heading = 1;
      }
    }
    if ((mask_ & kAfter) == 0 || !seenTop) return;
    for (std::size_t i = lastTop + 1; i < lines_.size(); ++i) {
      if (Words(lines_[i]) <= 10 && (lines_[i]->flags & kAfter) != 0) lines_[i]->heading = 1;
    }
  }

  // Step 6: page numbers of two kinds are emptied, then chains of chapter
  // numbers far enough apart become headings.
  void NumberHeadings() {
    std::vector<const NumberedEntry*> alone, short_, rest;
    for (const NumberedEntry& entry : numbered_) {
      if ((entry.line->flags & kNumberWord) == 0) continue;
      const bool single = entry.numbers[0] >= 0 && entry.numbers[1] < 0;
      if (single && Words(entry.line) == 1)
        alone.push_back(&entry);
      else
        rest.push_back(&entry);
    }
    NeutraliseChains(alone);
    std::vector<const NumberedEntry*> remaining;
    for (const NumberedEntry* entry : rest) {
      const bool single = entry->numbers[0] >= 0 && entry->numbers[1] < 0;
      if (single && Words(entry->line) <= 3 && entry->line->letters <= XELDigitCount(entry->numbers[0]) + 2)
        short_.push_back(entry);
      else
        remaining.push_back(entry);
    }
    NeutraliseChains(short_);

    std::vector<XELNumberedLine> numbered;
    numbered.reserve(remaining.size());
    for (const NumberedEntry* entry : remaining) numbered.push_back(Numbered(*entry));
    const std::vector<XELNumberLink> links = XELLinkNumberedLines(numbered, XELHeadingNumberSlots);
    const std::vector<bool> chapter = XELChapterNumberLines(numbered, links);
    for (std::size_t i = 0; i < remaining.size(); ++i) {
      if (chapter[i] && Words(remaining[i]->line) <= 10) remaining[i]->line->heading = 1;
    }
  }

  // Step 7: short-line lists are verse when the run is long enough.
  void VerseBlocks() {
    for (Line* line : lines_) {
      if ((line->flags & Line::kShortList) != 0) line->verse = 1;
    }
    for (std::size_t i = 0; i < lines_.size();) {
      if (lines_[i]->verse == 0) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < lines_.size() && lines_[end]->verse != 0) ++end;
      const std::size_t count = end - i;
      const bool spaced = (i == 0 || IsEmpty(lines_[i - 1])) && IsEmpty(At(end));
      if (!(count > 3 || (count > 2 && spaced))) {
        for (std::size_t k = i; k < end; ++k) lines_[k]->verse = 0;
      }
      i = end;
    }
  }

  // Step 8.1: punctuation, capital words and letter words of the one-line
  // paragraphs (the last line excluded).
  void CountCapitals(std::vector<bool>& candidate) {
    candidate.assign(lines_.size(), false);
    for (std::size_t i = 0; i + 1 < lines_.size(); ++i) {
      Line* line = lines_[i];
      const Line* next = lines_[i + 1];
      // A page number taken out has no letters left and stays out.
      if (line->paragraphStart == 0 || line->letters == 0 || (next->paragraphStart == 0 && Words(next) > 0)) continue;
      candidate[i] = true;
      engine_.Poll(16);
      std::int32_t capitalWords = 0;
      std::int32_t letterWords = 0;
      for (XELImportItem* item = line->marker->next; item != nullptr && item->kind != kXELItemLineMarker;
           item = item->next) {
        if (item->kind != kXELItemWord) continue;
        const std::u16string_view word = item->text.View();
        if (IsPunctuatedWord(word)) line->flags |= kPunctuated;
        if (IsCapitalWord(word)) ++capitalWords;
        for (char16_t unit : word) {
          if (XELIsLetter(unit)) {
            ++letterWords;
            break;
          }
        }
      }
      SetCount(line, kCapitalWords, capitalWords > 0, capitalWords == Words(line));
      SetCount(line, kLetterWords, letterWords > 0, letterWords == Words(line));
    }
  }

  // Step 8, for texts without style markup.
  void ShapeHeadings() {
    std::vector<bool> candidate;
    CountCapitals(candidate);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      Line* line = lines_[i];
      if (!candidate[i] || !Some(line, kLetterWords)) continue;
      const std::int32_t words = Words(line);
      const std::int32_t flags = line->flags;
      const bool oneCharWords = words == line->letters;
      const bool capitals = All(line, kCapitalWords) && words >= 1 && words <= 12 &&
                            (flags & (kPunctuated | Line::kFirstDash | Line::kFirstDigit | Line::kShortList)) == 0;
      if (oneCharWords || capitals) {
        line->heading = 1;
        continue;
      }
      const Line* before = i > 0 ? lines_[i - 1] : nullptr;
      const bool shaped = words >= 1 && words <= 12 &&
                          (flags & (kPunctuated | Line::kFirstLower | Line::kShortList | Line::kFirstDash)) == 0 &&
                          (words > 1 || (flags & Line::kFirstDigit) != 0) &&
                          (before == nullptr || IsEmpty(before) || before->heading != 0);
      if (!shaped) continue;
      line->heading = 1;
      const Line* next = At(i + 1);
      if (next == nullptr || (next->flags & Line::kFirstLower) != 0) line->heading = 0;
    }
    // Three headings in a row are body text.
    for (std::size_t i = 0; i < lines_.size();) {
      std::size_t end = i;
      while (end < lines_.size() && lines_[end]->heading != 0) ++end;
      if (end - i >= 3) {
        for (std::size_t k = i; k < end; ++k) lines_[k]->heading = 0;
      }
      i = end == i ? i + 1 : end;
    }
    TitleBlock();
  }

  // Step 8.4: a heading among the first five lines makes the lines before
  // it, and the capital lines after it, the title block.
  void TitleBlock() {
    constexpr std::size_t kBlock = 5;
    std::size_t found = kBlock;
    for (std::size_t i = 0; i < kBlock && i < lines_.size(); ++i) {
      if (lines_[i]->heading != 0) {
        found = i;
        break;
      }
    }
    if (found == kBlock) return;
    for (std::size_t i = 0; i < found; ++i) {
      if (Words(lines_[i]) > 0) lines_[i]->heading = 1;
    }
    for (std::size_t i = found + 1; i < kBlock && i < lines_.size(); ++i) {
      Line* line = lines_[i];
      if (Words(line) == 0) continue;
      if (!All(line, kCapitalWords)) break;
      line->heading = 1;
    }
  }

  // Step 9: runs of three or more lines in one style are body text; a short
  // paragraph wholly in a style is a heading.
  void StyleHeadings() {
    for (const Kind counter : {kBoldWords, kHeadingTagWords, kLargerFontWords}) {
      std::size_t runStart = 0;
      std::size_t runLength = 0;
      const auto endRun = [&](std::size_t end) {
        if (runLength >= 3) {
          for (std::size_t k = runStart; k < end; ++k) Clear(lines_[k], counter);
        }
        runLength = 0;
      };
      for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line* line = lines_[i];
        const bool all = All(line, counter);
        if (runLength > 0) {
          if (all) {
            ++runLength;
            continue;
          }
          endRun(i);
          continue;
        }
        const Line* before = i > 0 ? lines_[i - 1] : nullptr;
        const bool beforeAll = before != nullptr && Words(before) > 0 && All(before, counter);
        if (line->paragraphStart != 0 && Words(line) > 0 && all && !beforeAll) {
          runStart = i;
          runLength = 1;
        }
      }
      endRun(lines_.size());
    }
    for (Line* line : lines_) {
      const std::int32_t words = Words(line);
      if (line->paragraphStart == 0 || words < 1 || words > 12 || (line->flags & Line::kFirstLower) != 0) continue;
      if (All(line, kBoldWords) || All(line, kHeadingTagWords) || All(line, kLargerFontWords)) line->heading = 1;
    }
  }

  XELImport& engine_;
  XELImportItem* first_;
  std::vector<Line*> lines_;  // the part's line records, in order
  std::vector<NumberedEntry> numbered_;
  XELImport::ChapterWordLevel level_;
  const void* context_;
  std::int32_t mask_ = 0;
};

}  // namespace

void XELImport::DetectHeadings(const XELWideString& languageName) {
  const XELSpellCheckDict* dict = detector.FindDictByName(languageName);
  if (dict == nullptr)
    DetectHeadings(nullptr, nullptr);
  else
    DetectHeadings(&DictChapterWordLevel, dict);
}

void XELImport::DetectHeadings(ChapterWordLevel chapterWordLevel, const void* context) {
  HeadingPass(*this, partStart != nullptr ? partStart : firstItem, chapterWordLevel, context).Run();
}

bool XELImport::TitleLineBefore(const XELImportItem* item) const {
  for (const XELImportItem* walk = firstItem; walk != nullptr && walk != item; walk = walk->next)
    if (const Line* line = walk->Line(); line != nullptr && Some(line, kTitleWords)) return true;
  return false;
}
