// The heading pass: over the line records of the part it decides which lines
// are headings, which are verse and which numbered lines are page numbers
// to be ignored. The evidence, strongest first: FictionBook titles, the
// document title, verse markup, chapter words of the language, chapter
// numbers in sequence, bold, heading markup or a larger font, and at last
// capital letters and the shape of the lines.
#include <cstdint>
#include <vector>

#include "XEL_HeadingNumbers.h"
#include "XEL_Import.h"
#include "core/XELChars.h"
#include "core/XELStringUtils.h"

namespace {

using Line = XELImportLine;

// Counters of a line record kept by this pass.
enum Counter : int {
  kWords = 0,
  kTitleWords = 1,
  kBoldWords = 2,
  kHeadingTagWords = 3,
  kStanzaWords = 4,
  kLargerFontWords = 5,
  kDocTitleWords = 6,
  kCapitalWords = 7,
  kLetterWords = 8,
  kNumbers = 9,  // the four number slots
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

std::int32_t (&Numbers(Line* line))[XELHeadingNumberSlots] {
  return *reinterpret_cast<std::int32_t(*)[XELHeadingNumberSlots]>(&line->headingCounters[kNumbers]);
}

std::int32_t LineMask(const Line* line) {
  std::int32_t mask = 0;
  const std::int32_t* c = line->headingCounters;
  if (c[kTitleWords] > 0) mask |= kMaskTitle;
  if (c[kBoldWords] > 0) mask |= kMaskBold;
  if (c[kHeadingTagWords] > 0) mask |= kMaskHeadingTag;
  if (c[kStanzaWords] > 0) mask |= kMaskStanza;
  if (c[kLargerFontWords] > 0) mask |= kMaskLargerFont;
  if (c[kDocTitleWords] > 0) mask |= kMaskDocTitle;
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
  for (int k = 0; k < kNumbers; ++k) line->headingCounters[k] = 0;
  for (int k = kNumbers; k < kNumbers + XELHeadingNumberSlots; ++k) line->headingCounters[k] = -1;
  line->heading = 0;
  line->verse = 0;
}

XELNumberedLine Numbered(Line* line) {
  XELNumberedLine numbered;
  numbered.lineIndex = line->index;
  for (int k = 0; k < XELHeadingNumberSlots; ++k) numbered.numbers[k] = Numbers(line)[k];
  return numbered;
}

// Chains the lines by a number one greater; the members of every chain of
// two or more are page numbers.
void NeutraliseChains(const std::vector<Line*>& lines) {
  std::vector<XELNumberedLine> numbered;
  numbered.reserve(lines.size());
  for (Line* line : lines) numbered.push_back(Numbered(line));
  const std::vector<bool> member = XELChainMembers(XELLinkNumberedLines(numbered, 1));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (member[i]) Neutralise(lines[i]);
  }
}

std::int32_t DictChapterWordLevel(const void* context, std::u16string_view word) {
  return static_cast<const XELSpellCheckDict*>(context)->ChapterWordLevel(word);
}

// The part's line records, in order.
std::vector<Line*> PartLines(XELImportItem* first) {
  std::vector<Line*> lines;
  for (XELImportItem* item = first; item != nullptr; item = item->next) {
    item->Owner()->Poll();
    if (Line* line = item->Line(); line != nullptr) lines.push_back(line);
  }
  return lines;
}

class HeadingPass {
 public:
  HeadingPass(XELImportItem* first, XELImport::ChapterWordLevel level, const void* context)
      : first_(first), lines_(PartLines(first)), level_(level), context_(context) {}

  void Run() {
    if (lines_.empty()) return;
    CountWords();
    if ((mask_ & kMaskStanza) != 0) MarkStanzas();
    if ((mask_ & kMaskDocTitle) != 0) {
      for (Line* line : lines_) {
        if (line->headingCounters[kDocTitleWords] > 0) line->heading = 1;
      }
    }
    if ((mask_ & kMaskTitle) != 0) {
      for (Line* line : lines_) {
        const std::int32_t words = line->headingCounters[kWords];
        if (line->paragraphStart != 0 && words > 0 && line->headingCounters[kTitleWords] == words) line->heading = 1;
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
  static std::int32_t Words(const Line* line) { return line->headingCounters[kWords]; }

  // A line whose next line starts a paragraph too (or is empty, or missing):
  // a one-line paragraph, the only kind that can be a heading by its words.
  bool OneLineParagraph(std::size_t i) const {
    const Line* next = At(i + 1);
    return lines_[i]->paragraphStart != 0 && (next == nullptr || next->paragraphStart != 0 || next->letters == 0);
  }

  // Step 1: words and styles per line, chapter words and numbers of the
  // first eight words of one-line paragraphs, and the document mask.
  void CountWords() {
    bool title = false, bold = false, headingTag = false, stanza = false, docTitle = false, larger = false;
    std::int64_t lastFontSize = -1;
    Line* line = nullptr;
    std::size_t index = 0;
    bool lookAtWords = false;
    std::int32_t wordIndex = 0;
    std::int32_t leadingNumbers = 0;  // words of the line so far that were numbers
    std::int32_t lineFlags = 0;
    for (XELImportItem* item = first_; item != nullptr; item = item->next) {
      item->Owner()->Poll();
      switch (item->kind) {
        case kXELItemLineMarker:
          if (line != nullptr) mask_ |= LineMask(line);
          line = item->Line();
          if (line == nullptr) break;
          while (index < lines_.size() && lines_[index] != line) ++index;
          lookAtWords = OneLineParagraph(index) && (line->flags & Line::kFirstDash) == 0;
          wordIndex = 0;
          leadingNumbers = 0;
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
          std::int32_t* c = line->headingCounters;
          ++c[kWords];
          if (title) ++c[kTitleWords];
          if (bold) ++c[kBoldWords];
          if (headingTag) ++c[kHeadingTagWords];
          if (stanza) ++c[kStanzaWords];
          if (larger) ++c[kLargerFontWords];
          if (docTitle) ++c[kDocTitleWords];
          const bool atLineStart = leadingNumbers == wordIndex;
          if (lookAtWords && wordIndex < 8 && ReadChapterWord(line, item->text, atLineStart) && atLineStart)
            ++leadingNumbers;
          ++wordIndex;
          break;
        }
        default:
          break;
      }
    }
    for (const Line* counted : lines_) lineFlags |= counted->flags;
    mask_ |= lineFlags & (kChapterWords | kNumberWord);
  }

  // True when the word reads as a number. A chapter word counts only where
  // a chapter line has it: first on the line, or after its number ("12.
  // Part"); further in, "Part" and "Book" are ordinary words of a sentence
  // ("as part of a Larger Work").
  bool ReadChapterWord(Line* line, const XELWideString& text, bool atLineStart) {
    if (XELParseHeadingNumber(text.View(), Numbers(line))) {
      line->flags |= kNumberWord;
      return true;
    }
    if (level_ == nullptr || !atLineStart) return false;
    const XELWideString bare = XELTrimNonLetters(text);
    if (bare.IsEmpty()) return false;
    const std::int32_t level = level_(context_, bare.View());
    if (level >= 0 && level <= 5) line->flags |= kChapterWord0 << level;
    return false;
  }

  // Step 2.
  void MarkStanzas() {
    for (Line* line : lines_) {
      std::int32_t* c = line->headingCounters;
      if (c[kStanzaWords] == 0) continue;
      line->verse = 1;
      c[kTitleWords] = c[kBoldWords] = c[kHeadingTagWords] = c[kStanzaWords] = c[kLargerFontWords] = 0;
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
    std::vector<Line*> alone, short_, rest;
    for (Line* line : lines_) {
      if ((line->flags & kNumberWord) == 0) continue;
      const std::int32_t* numbers = Numbers(line);
      const bool single = numbers[0] >= 0 && numbers[1] < 0;
      if (single && Words(line) == 1)
        alone.push_back(line);
      else
        rest.push_back(line);
    }
    NeutraliseChains(alone);
    std::vector<Line*> remaining;
    for (Line* line : rest) {
      const std::int32_t* numbers = Numbers(line);
      const bool single = numbers[0] >= 0 && numbers[1] < 0;
      if (single && Words(line) <= 3 && line->letters <= XELDigitCount(numbers[0]) + 2)
        short_.push_back(line);
      else
        remaining.push_back(line);
    }
    NeutraliseChains(short_);

    std::vector<XELNumberedLine> numbered;
    numbered.reserve(remaining.size());
    for (Line* line : remaining) numbered.push_back(Numbered(line));
    const std::vector<XELNumberLink> links = XELLinkNumberedLines(numbered, XELHeadingNumberSlots);
    const std::vector<bool> chapter = XELChapterNumberLines(numbered, links);
    for (std::size_t i = 0; i < remaining.size(); ++i) {
      if (chapter[i] && Words(remaining[i]) <= 10) remaining[i]->heading = 1;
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
      line->owner->Poll(16);
      for (XELImportItem* item = line->marker->next; item != nullptr && item->kind != kXELItemLineMarker;
           item = item->next) {
        if (item->kind != kXELItemWord) continue;
        const std::u16string_view word = item->text.View();
        if (IsPunctuatedWord(word)) line->flags |= kPunctuated;
        if (IsCapitalWord(word)) ++line->headingCounters[kCapitalWords];
        for (char16_t unit : word) {
          if (XELIsLetter(unit)) {
            ++line->headingCounters[kLetterWords];
            break;
          }
        }
      }
    }
  }

  // Step 8, for texts without style markup.
  void ShapeHeadings() {
    std::vector<bool> candidate;
    CountCapitals(candidate);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      Line* line = lines_[i];
      if (!candidate[i] || line->headingCounters[kLetterWords] == 0) continue;
      const std::int32_t words = Words(line);
      const std::int32_t flags = line->flags;
      const bool oneCharWords = words == line->letters;
      const bool capitals = line->headingCounters[kCapitalWords] == words && words >= 1 && words <= 12 &&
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
      if (line->headingCounters[kCapitalWords] != Words(line)) break;
      line->heading = 1;
    }
  }

  // Step 9: runs of three or more lines in one style are body text; a short
  // paragraph wholly in a style is a heading.
  void StyleHeadings() {
    for (const int counter : {kBoldWords, kHeadingTagWords, kLargerFontWords}) {
      std::size_t runStart = 0;
      std::size_t runLength = 0;
      const auto endRun = [&](std::size_t end) {
        if (runLength >= 3) {
          for (std::size_t k = runStart; k < end; ++k) lines_[k]->headingCounters[counter] = 0;
        }
        runLength = 0;
      };
      for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line* line = lines_[i];
        const bool all = line->headingCounters[counter] == Words(line);
        if (runLength > 0) {
          if (all) {
            ++runLength;
            continue;
          }
          endRun(i);
          continue;
        }
        const Line* before = i > 0 ? lines_[i - 1] : nullptr;
        const bool beforeAll =
            before != nullptr && Words(before) > 0 && before->headingCounters[counter] == Words(before);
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
      const std::int32_t* c = line->headingCounters;
      if (c[kBoldWords] == words || c[kHeadingTagWords] == words || c[kLargerFontWords] == words) line->heading = 1;
    }
  }

  XELImportItem* first_;
  std::vector<Line*> lines_;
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
  HeadingPass(partStart != nullptr ? partStart : firstItem, chapterWordLevel, context).Run();
}
