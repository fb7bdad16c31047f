// The text export's reflow: one range of a book's "Text" stream becomes the
// output lines of that paragraph. First the range's atoms become a word list
// prepared by the settings "Text Formating", "Spaces", "Hyphenations" and
// "First Line Indent" (hyphenations across raw lines undone, the indent and
// a leading dialogue dash set); then the words are set into lines of at most
// the line width, justified to the full width or flush left.
//
// With "DOS - Reformat" and spaces "Reformat" the source's spaces are dropped
// and the words set apart by single spaces (the reflowed layout); otherwise
// the source's runs of spaces are kept and only they are widened (the
// kept-spaces layout).
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "XEL_ExportLines.h"

class XELTextAtomRead;

// The export settings the export window's controls set; the preview, the
// writers and the reflow read them. Defaults are the window's.
struct XELExportSettings {
  std::int32_t ExportMode = 0;        // 0 text, 1 bookmarks, 2 text then bookmarks, 3 mixed
  std::int32_t ExportFileFormat = 0;  // 0 TXT, 1 HTML, 2 Word, 3 e-book
  bool ExportReformatText = true;     // "DOS - Reformat"; false "WIN - Original"
  bool ExportReformatSpaces = true;   // "Reformat"; false "Original"
  bool ExportRemoveHyphens = true;    // "Remove"; false "Do not remove"
  std::int32_t ExportAlignment = 0;   // 0 "Full", 1 "Left"
  bool ExportAddEmptyLines = false;
  bool ExportUnlimited = false;
  std::int32_t ExportLineWidth = 70;
  std::int32_t ExportIndent = 4;
  std::int32_t ExportPreviewLines = 100;

  // The line width in UTF-16 units: the largest 32-bit value when unlimited.
  // A width below 1 (the window never sets one) counts as 1, so that every
  // line takes at least one character.
  std::int32_t LineWidth() const {
    if (ExportUnlimited) return std::numeric_limits<std::int32_t>::max();
    return ExportLineWidth < 1 ? 1 : ExportLineWidth;
  }
};

class XELExportReflow {
 public:
  // Characters and word records read before a window is laid out: the
  // memory of one paragraph's reflow follows this, not the paragraph.
  static constexpr std::size_t kWindow = std::size_t{1} << 16;
  explicit XELExportReflow(std::size_t window = kWindow) : window_(window) {}

  // Reads atoms from the reader (set up on the range from `start`) and
  // replaces the content of `lines` with the range's first lines; at least
  // one. A range longer than one window of characters gives its lines window
  // by window (More): the reader must live until More says the range is done.
  void Run(XELTextAtomRead& reader, std::int64_t start, bool startsParagraph, const XELExportSettings& settings,
           XELExportParagObject& lines);
  // Replaces the content of `lines` with the range's next lines; false (and
  // `lines` untouched) once the range's last lines have been given.
  bool More(XELExportParagObject& lines);

 private:
  static constexpr std::int32_t kNil = -1;
  enum Kind : std::uint8_t { kText = 0, kSpaces = 1, kBreak = 2 };

  // One character of a word, with the text position of the atom it came from.
  struct Char {
    std::int64_t position;
    std::int32_t next;
    std::int32_t prev;
    char16_t unit;
  };
  // A text word (its characters), a run of spaces or a raw line end.
  struct Word {
    std::int64_t count;  // characters of a text word, spaces of a run, 1 for a break
    std::int32_t next;
    std::int32_t prev;
    std::int32_t first;  // characters, kNil when none
    std::int32_t last;
    Kind kind;
  };

  // --- The word list, its nodes taken from arrays emptied for every window ---
  std::int32_t NewWord(Kind kind, std::int64_t count);
  void Unlink(std::int32_t w);
  bool Is(std::int32_t w, Kind kind) const { return w != kNil && words_[static_cast<std::size_t>(w)].kind == kind; }
  Word& W(std::int32_t w) { return words_[static_cast<std::size_t>(w)]; }
  Char& C(std::int32_t c) { return chars_[static_cast<std::size_t>(c)]; }
  void AppendChars(std::int32_t w, std::u16string_view units, std::int64_t position);
  void PushFront(std::int32_t w, char16_t unit, std::int64_t position);
  void RemoveChar(std::int32_t w, std::int32_t c);
  // Moves every character of `from` in front of those of `to`.
  void MoveToFront(std::int32_t from, std::int32_t to);
  // Keeps the words from `w` on, renumbered from the arrays' start.
  void KeepFrom(std::int32_t w);

  // --- Windows ---
  bool ReadWindow();
  void Window(XELExportParagObject& lines);
  void HandOver(XELExportParagObject& lines, bool final);

  // --- Preparation (of the words before `stop`; kNil: all) ---
  bool PrepareReformatted(std::int32_t stop, bool final);
  void UndoHyphenations(bool removeHyphens, std::int32_t stop);
  void SetIndent(std::int32_t indent);
  void DeleteTabs(std::int32_t stop);

  // --- Layout ---
  std::int32_t NewLine(std::int64_t endPos);
  void Append(std::int32_t w, bool kept);
  void AppendSpaces(std::int64_t count);
  void Place(std::int32_t w, bool kept);
  void Split(std::int32_t w, bool kept);
  void TrimTrailingSpaces();
  void FillReflowed(std::int32_t stop);
  void FillKept(std::int32_t stop, bool final);
  void SetColumns(bool full, bool kept, bool final);
  void DropSpacesEntries();

  std::size_t window_;
  std::vector<Char> chars_;
  std::vector<Word> words_;
  std::vector<Char> spareChars_;  // KeepFrom's copies, swapped in
  std::vector<Word> spareWords_;
  std::int32_t first_ = kNil;
  std::int32_t last_ = kNil;
  std::int32_t lastText_ = kNil;  // the last text word read
  std::int32_t textWords_ = 0;    // text words in the list
  std::int64_t width_ = 0;
  std::int64_t start_ = 0;  // of the range
  XELTextAtomRead* reader_ = nullptr;
  XELExportSettings settings_;
  bool startsParagraph_ = true;
  bool firstWindow_ = true;  // the range's start is in the window
  bool done_ = true;
  // The lines being laid out: the finished ones go to the caller after each
  // window, the one still being filled stays.
  XELExportParagObject work_;
  XELExportParagObject* out_ = nullptr;
  std::int32_t line_ = 0;  // the line being filled
};
