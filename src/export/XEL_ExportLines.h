// The output lines of one reflowed piece of a book: each line holds text
// entries, each written at its column, the columns between them filled with
// spaces. The reflow engine fills the list; the export's paragraph text reads
// it until the next piece replaces it.
//
// A book of millions of characters gives millions of entries, so the lines,
// their entries and the entries' text live in three arrays that are emptied
// (not freed) for every piece: memory follows the longest paragraph, not the
// book. Lines are only ever appended and an entry only ever goes to the last
// line, so the entries of one line stand side by side in the entry array.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "XELWideString.h"

class XELExportParagObject;

// One entry of a line. A spaces entry (Spaces > 0, no text) exists only while
// the kept-spaces layout works; the finished lines hold text entries only.
class XELExportWordObject {
 public:
  std::int32_t Width = 0;      // characters of a text entry, 0 for spaces
  std::int32_t Spaces = 0;     // 0 for a text entry
  std::int32_t Column = 0;     // 0-based column on the line
  std::int32_t TextStart = 0;  // of the entry's text in the owner's text buffer
};

class XELExportLineObject {
 public:
  const XELExportParagObject* owner = nullptr;
  std::int32_t FirstWord = 0;   // index of the first entry in the owner's entries
  std::int32_t TextWidth = 0;   // sum of the widths of the text entries
  std::int32_t WordCount = 0;   // entries on the line
  std::int64_t SpaceCount = 0;  // spaces of the spaces entries (kept-spaces layout)
  // The text position at which the line counts as ended when bookmarks are
  // mixed into the text; -1 for the empty line of a piece that had nothing.
  std::int64_t EndPos = 0;

  std::span<const XELExportWordObject> Words() const;
  std::u16string_view Text(const XELExportWordObject& word) const;
  // The line as text: up to the end of its last entry, every entry at its
  // column; a line without entries is the empty text.
  XELWideString ToText() const;
  void AppendText(std::u16string& out) const;
};

class XELExportParagObject {
 public:
  XELExportParagObject() = default;
  XELExportParagObject(const XELExportParagObject&) = delete;
  XELExportParagObject& operator=(const XELExportParagObject&) = delete;

  // Drops every line and entry, keeping the arrays' room for the next piece.
  void Clear() {
    lines_.clear();
    words_.clear();
    text_.clear();
  }
  std::int32_t LineCount() const { return static_cast<std::int32_t>(lines_.size()); }
  std::span<const XELExportLineObject> Lines() const { return lines_; }
  const XELExportLineObject& Line(std::int32_t i) const { return lines_[static_cast<std::size_t>(i)]; }

 private:
  friend class XELExportLineObject;
  friend class XELExportReflow;
  std::vector<XELExportLineObject> lines_;
  std::vector<XELExportWordObject> words_;
  std::u16string text_;
};

inline std::span<const XELExportWordObject> XELExportLineObject::Words() const {
  return {owner->words_.data() + FirstWord, static_cast<std::size_t>(WordCount)};
}

inline std::u16string_view XELExportLineObject::Text(const XELExportWordObject& word) const {
  if (word.Spaces > 0) return {};
  return std::u16string_view(owner->text_)
      .substr(static_cast<std::size_t>(word.TextStart), static_cast<std::size_t>(word.Width));
}
