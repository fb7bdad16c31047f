#include "XEL_ExportReflow.h"

#include <algorithm>

#include "XELChars.h"
#include "XEL_TextAtom.h"

namespace {

constexpr char16_t kTab = u'\t';
constexpr char16_t kDash = u'-';

std::int32_t ClampColumn(std::int64_t x) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(x, std::numeric_limits<std::int32_t>::max()));
}

// floor(a * extra / total) for non-negative values, without overflow: the
// spaces of a line of a damaged book may add up beyond 32 bits.
std::int64_t Share(std::int64_t a, std::int64_t extra, std::int64_t total) {
  return static_cast<std::int64_t>(static_cast<unsigned __int128>(a) * static_cast<unsigned __int128>(extra) /
                                   static_cast<unsigned __int128>(total));
}

}  // namespace

// ---------------------------------------------------------------------------
// Line text.

void XELExportLineObject::AppendText(std::u16string& out) const {
  if (WordCount < 1) return;
  // The entries stand in ascending columns: spaces up to each, then its text.
  // One that would overlap the text before it (no layout makes one) is left
  // out, as one at a negative column.
  std::int64_t column = 0;
  for (const XELExportWordObject& word : Words()) {
    if (word.Column < column) continue;
    out.append(static_cast<std::size_t>(word.Column - column), u' ');
    out += Text(word);
    column = static_cast<std::int64_t>(word.Column) + word.Width;
  }
}

XELWideString XELExportLineObject::ToText() const {
  std::u16string text;
  AppendText(text);
  return XELWideString(text);
}

// ---------------------------------------------------------------------------
// The word list.

std::int32_t XELExportReflow::NewWord(Kind kind, std::int64_t count) {
  const auto w = static_cast<std::int32_t>(words_.size());
  words_.push_back(Word{count, kNil, last_, kNil, kNil, kind});
  (last_ != kNil ? W(last_).next : first_) = w;
  last_ = w;
  return w;
}

void XELExportReflow::Unlink(std::int32_t w) {
  Word& word = W(w);
  (word.prev != kNil ? W(word.prev).next : first_) = word.next;
  (word.next != kNil ? W(word.next).prev : last_) = word.prev;
  word.next = word.prev = kNil;
}

// The characters of one atom at the end of a word, linked in one pass.
void XELExportReflow::AppendChars(std::int32_t w, std::u16string_view units, std::int64_t position) {
  if (units.empty()) return;
  const auto base = static_cast<std::int32_t>(chars_.size());
  const auto n = static_cast<std::int32_t>(units.size());
  chars_.resize(chars_.size() + units.size());
  Char* c = chars_.data() + base;
  for (std::int32_t k = 0; k < n; ++k)
    c[k] = Char{position, base + k + 1, base + k - 1, units[static_cast<std::size_t>(k)]};
  Word& word = W(w);
  c[n - 1].next = kNil;
  c[0].prev = word.last;
  (word.last != kNil ? C(word.last).next : word.first) = base;
  word.last = base + n - 1;
  word.count += n;
}

void XELExportReflow::PushFront(std::int32_t w, char16_t unit, std::int64_t position) {
  const auto c = static_cast<std::int32_t>(chars_.size());
  Word& word = W(w);
  chars_.push_back(Char{position, word.first, kNil, unit});
  (word.first != kNil ? C(word.first).prev : word.last) = c;
  word.first = c;
  ++word.count;
}

void XELExportReflow::RemoveChar(std::int32_t w, std::int32_t c) {
  Word& word = W(w);
  Char& ch = C(c);
  (ch.prev != kNil ? C(ch.prev).next : word.first) = ch.next;
  (ch.next != kNil ? C(ch.next).prev : word.last) = ch.prev;
  --word.count;
}

void XELExportReflow::MoveToFront(std::int32_t from, std::int32_t to) {
  Word& source = W(from);
  if (source.first == kNil) return;
  Word& target = W(to);
  C(source.last).next = target.first;
  (target.first != kNil ? C(target.first).prev : target.last) = source.last;
  target.first = source.first;
  target.count += source.count;
  source.first = source.last = kNil;
  source.count = 0;
}

void XELExportReflow::KeepFrom(std::int32_t w) {
  std::vector<Word>& words = spareWords_;
  std::vector<Char>& chars = spareChars_;
  words.clear();
  chars.clear();
  textWords_ = 0;
  for (; w != kNil; w = W(w).next) {
    Word copy = W(w);
    copy.prev = words.empty() ? kNil : static_cast<std::int32_t>(words.size()) - 1;
    copy.next = kNil;
    copy.first = copy.last = kNil;
    for (std::int32_t c = W(w).first; c != kNil; c = C(c).next) {
      const auto k = static_cast<std::int32_t>(chars.size());
      chars.push_back(Char{C(c).position, kNil, copy.last, C(c).unit});
      (copy.last != kNil ? chars[static_cast<std::size_t>(copy.last)].next : copy.first) = k;
      copy.last = k;
    }
    if (!words.empty()) words.back().next = static_cast<std::int32_t>(words.size());
    if (copy.kind == kText) {
      lastText_ = static_cast<std::int32_t>(words.size());
      ++textWords_;
    }
    words.push_back(copy);
  }
  std::swap(words, words_);
  std::swap(chars, chars_);
  first_ = words_.empty() ? kNil : 0;
  last_ = static_cast<std::int32_t>(words_.size()) - 1;
  if (textWords_ == 0) lastText_ = kNil;
}

// ---------------------------------------------------------------------------
// Windows.
//
// The words are read a window at a time. Everything the preparation does to
// a word looks no further than the next text word (a hyphenation undone at a
// raw line end joins the words on either side), so a window is prepared and
// laid out up to its last text word, which with whatever follows it waits
// for the next window. The ends of the range are handled once: its start in
// the first window, its end in the last.

// Reads atoms until the window is full and can be cut before a text word
// that has another before it; true when the range has ended.
bool XELExportReflow::ReadWindow() {
  while (chars_.size() + words_.size() < window_ || textWords_ < 2) {
    // Every character of an atom carries where the reader stood before it.
    const std::int64_t position = reader_->position;
    const std::int32_t kind = reader_->Next(true);
    if (kind == kAtomNone) return true;
    if (kind == kAtomText) {
      const std::int32_t w = NewWord(kText, 0);
      AppendChars(w, reader_->text.View(), position);
      lastText_ = w;
      ++textWords_;
    } else if (kind == kAtomSpaces) {
      NewWord(kSpaces, reader_->countOrLength);
    } else if (kind == kAtomParagraphEnd) {
      NewWord(kBreak, 1);
    }
    // Styles and objects (pictures, links) do not reach the export.
  }
  return false;
}

void XELExportReflow::Window(XELExportParagObject& lines) {
  const bool final = ReadWindow();
  const std::int32_t stop = final ? kNil : lastText_;
  const bool first = firstWindow_;
  const bool reflowed = settings_.ExportReformatText && settings_.ExportReformatSpaces;
  if (settings_.ExportReformatSpaces) {
    if (!PrepareReformatted(stop, final)) {
      NewLine(-1);
      HandOver(lines, true);
      return;
    }
  } else if (settings_.ExportReformatText) {
    // Spaces "Original" with "DOS - Reformat": raw line ends stay (each
    // becomes one space) and no hyphenation is undone.
    if (first) {
      while (first_ != kNil && !Is(first_, kText)) Unlink(first_);
      SetIndent(settings_.ExportIndent);
    }
    if (final)
      while (last_ != kNil && !Is(last_, kText)) Unlink(last_);
  } else {
    DeleteTabs(stop);
  }

  if (first) NewLine(start_);
  if (reflowed)
    FillReflowed(stop);
  else
    FillKept(stop, final);
  if (!final) KeepFrom(stop);
  HandOver(lines, final);
}

// Gives the caller the finished lines, their columns set; the line being
// filled stays, unless the range has ended.
void XELExportReflow::HandOver(XELExportParagObject& lines, bool final) {
  lines.Clear();
  std::swap(lines.lines_, work_.lines_);
  std::swap(lines.words_, work_.words_);
  std::swap(lines.text_, work_.text_);
  if (!final) {
    XELExportLineObject open = lines.lines_.back();
    lines.lines_.pop_back();
    const auto firstEntry = static_cast<std::size_t>(open.FirstWord);
    std::size_t textBase = lines.text_.size();
    for (std::size_t k = firstEntry; k < lines.words_.size(); ++k) {
      if (lines.words_[k].Spaces == 0) {
        textBase = static_cast<std::size_t>(lines.words_[k].TextStart);
        break;
      }
    }
    for (std::size_t k = firstEntry; k < lines.words_.size(); ++k) {
      XELExportWordObject entry = lines.words_[k];
      if (entry.Spaces == 0) entry.TextStart -= static_cast<std::int32_t>(textBase);
      work_.words_.push_back(entry);
    }
    work_.text_.assign(lines.text_, textBase);
    lines.words_.resize(firstEntry);
    lines.text_.resize(textBase);
    open.owner = &work_;
    open.FirstWord = 0;
    work_.lines_.push_back(open);
    line_ = 0;
  }
  for (XELExportLineObject& line : lines.lines_) line.owner = &lines;
  out_ = &lines;
  const bool reflowed = settings_.ExportReformatText && settings_.ExportReformatSpaces;
  SetColumns(settings_.ExportAlignment == 0, !reflowed, final);
  if (!reflowed) DropSpacesEntries();
  out_ = &work_;
  firstWindow_ = false;
  if (final) {
    done_ = true;
    reader_ = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Preparation.

void XELExportReflow::UndoHyphenations(bool removeHyphens, std::int32_t stop) {
  for (std::int32_t b = first_; b != stop; b = W(b).next) {
    if (!Is(b, kBreak)) continue;
    while (Is(W(b).prev, kSpaces)) Unlink(W(b).prev);
    while (Is(W(b).next, kSpaces)) Unlink(W(b).next);
    if (!removeHyphens) continue;
    const std::int32_t p = W(b).prev;
    const std::int32_t n = W(b).next;
    if (!Is(p, kText) || !Is(n, kText) || W(p).count < 2 || W(n).count < 1) continue;
    // Only a hyphen after a letter joins: "1990-" and "exam -" stay apart.
    const Char& dash = C(W(p).last);
    if (dash.unit != kDash || !XELIsLetter(C(dash.prev).unit)) continue;
    RemoveChar(p, W(p).last);
    MoveToFront(p, n);
    Unlink(p);
    while (Is(W(b).prev, kSpaces)) Unlink(W(b).prev);
  }
}

void XELExportReflow::SetIndent(std::int32_t indent) {
  std::int32_t w = first_;
  if (w == kNil || W(w).count < 1) return;
  const Char& c0 = C(W(w).first);
  const std::int64_t position = c0.position;
  if (c0.unit != kTab) return;
  if (W(w).count >= 2 && C(c0.next).unit == kDash) {
    // A paragraph opening with a dialogue dash: indent, dash and exactly one
    // space, whether or not the source had a space after the dash.
    RemoveChar(w, W(w).first);
    RemoveChar(w, W(w).first);
    if (W(w).count < 1) {
      Unlink(w);
      while (first_ != kNil && !Is(first_, kText)) Unlink(first_);
      if (first_ == kNil) NewWord(kText, 0);
      w = first_;
    }
    PushFront(w, u' ', position);
    PushFront(w, kDash, position);
  } else {
    RemoveChar(w, W(w).first);
  }
  for (std::int32_t k = 0; k < indent; ++k) PushFront(w, u' ', position);
}

bool XELExportReflow::PrepareReformatted(std::int32_t stop, bool final) {
  if (firstWindow_)
    while (Is(first_, kSpaces)) Unlink(first_);
  if (final)
    while (Is(last_, kSpaces)) Unlink(last_);
  UndoHyphenations(settings_.ExportRemoveHyphens, stop);
  for (std::int32_t w = first_; w != stop;) {
    const std::int32_t next = W(w).next;
    if (Is(w, kBreak)) Unlink(w);
    if (Is(w, kSpaces)) W(w).count = 1;
    w = next;
  }
  if (!firstWindow_) return true;
  if (first_ == kNil) return false;
  if (!startsParagraph_) {
    // A piece that continues a paragraph is still set off with the indent.
    while (first_ != kNil && !Is(first_, kText)) Unlink(first_);
    if (first_ == kNil) NewWord(kText, 0);
    const std::int32_t f = W(first_).first;
    // A word left without characters (an edited run cut at a NUL) lends
    // the range's start.
    PushFront(first_, kTab, f != kNil ? C(f).position : start_);
  }
  SetIndent(settings_.ExportIndent);
  return true;
}

void XELExportReflow::DeleteTabs(std::int32_t stop) {
  for (std::int32_t w = first_; w != stop; w = W(w).next) {
    if (!Is(w, kText)) continue;
    for (std::int32_t c = W(w).first; c != kNil;) {
      const std::int32_t next = C(c).next;
      if (C(c).unit == kTab) RemoveChar(w, c);
      c = next;
    }
  }
}

// ---------------------------------------------------------------------------
// Layout.

std::int32_t XELExportReflow::NewLine(std::int64_t endPos) {
  XELExportLineObject line;
  line.owner = out_;
  line.FirstWord = static_cast<std::int32_t>(out_->words_.size());
  line.EndPos = endPos;
  out_->lines_.push_back(line);
  line_ = static_cast<std::int32_t>(out_->lines_.size()) - 1;
  return line_;
}

// Takes every character of the word as one text entry at the line's end.
void XELExportReflow::Append(std::int32_t w, bool kept) {
  XELExportLineObject& line = out_->lines_[static_cast<std::size_t>(line_)];
  XELExportWordObject entry;
  entry.Width = static_cast<std::int32_t>(W(w).count);
  entry.TextStart = static_cast<std::int32_t>(out_->text_.size());
  std::int64_t lastPosition = line.EndPos;
  std::u16string& text = out_->text_;
  std::size_t at = text.size();
  text.resize(at + static_cast<std::size_t>(entry.Width));
  for (std::int32_t c = W(w).first; c != kNil; c = C(c).next) {
    text[at++] = C(c).unit;
    lastPosition = C(c).position;
  }
  out_->words_.push_back(entry);
  line.TextWidth += entry.Width;
  ++line.WordCount;
  if (kept) line.EndPos = lastPosition + 2;
}

void XELExportReflow::AppendSpaces(std::int64_t count) {
  XELExportLineObject& line = out_->lines_[static_cast<std::size_t>(line_)];
  XELExportWordObject entry;
  entry.Spaces = static_cast<std::int32_t>(std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
  out_->words_.push_back(entry);
  line.SpaceCount += entry.Spaces;
  ++line.WordCount;
}

// A word wider than the line: pieces as wide as the room left, the rest on
// new lines.
void XELExportReflow::Split(std::int32_t w, bool kept) {
  for (;;) {
    XELExportLineObject& line = out_->lines_[static_cast<std::size_t>(line_)];
    const std::int64_t room = width_ - (line.TextWidth + (kept ? line.SpaceCount : line.WordCount));
    if (room < 1 && line.WordCount > 0) {
      if (kept) TrimTrailingSpaces();
      NewLine(C(W(w).first).position);
      continue;
    }
    const std::int64_t take = std::max<std::int64_t>(1, room);
    XELExportWordObject entry;
    entry.Width = static_cast<std::int32_t>(take);
    entry.TextStart = static_cast<std::int32_t>(out_->text_.size());
    std::int64_t lastPosition = 0;
    for (std::int64_t k = 0; k < take; ++k) {
      const std::int32_t c = W(w).first;
      out_->text_.push_back(C(c).unit);
      lastPosition = C(c).position;
      RemoveChar(w, c);
    }
    out_->words_.push_back(entry);
    line.TextWidth += entry.Width;
    ++line.WordCount;
    line.EndPos = lastPosition + 2;
    const std::int64_t endPos = line.EndPos;
    if (kept) TrimTrailingSpaces();
    NewLine(endPos);
    if (W(w).count <= width_) {
      Append(w, kept);
      return;
    }
  }
}

// Spaces entries at the end of the line being filled go, but never its only
// entry. They stand at the end of the entry array, as the line is the last.
void XELExportReflow::TrimTrailingSpaces() {
  XELExportLineObject& line = out_->lines_[static_cast<std::size_t>(line_)];
  while (line.WordCount > 1 && out_->words_.back().Spaces > 0) {
    line.SpaceCount -= out_->words_.back().Spaces;
    --line.WordCount;
    out_->words_.pop_back();
  }
}

// A text word goes on the line when it fits beside what is there with one
// space per gap (reflowed) or the line's own spaces (kept); a word wider
// than any line is split; else it starts the next line.
void XELExportReflow::Place(std::int32_t w, bool kept) {
  const XELExportLineObject& line = out_->lines_[static_cast<std::size_t>(line_)];
  const std::int64_t n = W(w).count;
  const std::int64_t used = line.TextWidth + (kept ? line.SpaceCount : line.WordCount);
  if (line.TextWidth < 1 ? n <= width_ : used + n <= width_) {
    Append(w, kept);
  } else if (n > width_) {
    Split(w, kept);
  } else {
    if (kept) TrimTrailingSpaces();
    NewLine(C(W(w).first).position);
    Append(w, kept);
  }
}

void XELExportReflow::FillReflowed(std::int32_t stop) {
  for (std::int32_t w = first_; w != stop; w = W(w).next)
    if (Is(w, kText) && W(w).count > 0) Place(w, false);
}

void XELExportReflow::FillKept(std::int32_t stop, bool final) {
  // The source's indentation becomes part of the first word, never widened.
  if (firstWindow_ && Is(first_, kSpaces) && Is(W(first_).next, kText) && W(W(first_).next).count > 0) {
    const std::int32_t w = W(first_).next;
    const std::int64_t spaces = W(first_).count;
    const std::int64_t position = C(W(w).first).position;
    Unlink(first_);
    for (std::int64_t k = 0; k < spaces; ++k) PushFront(w, u' ', position);
  }
  for (std::int32_t w = first_; w != stop; w = W(w).next) {
    if (Is(w, kSpaces)) {
      AppendSpaces(W(w).count);
      continue;
    }
    if (Is(w, kBreak)) {
      if (W(w).next != kNil) AppendSpaces(1);
      continue;
    }
    if (W(w).count > 0) Place(w, true);
  }
  if (final) TrimTrailingSpaces();
}

// `final`: the last of the lines is the range's last.
void XELExportReflow::SetColumns(bool full, bool kept, bool final) {
  const std::size_t lineCount = out_->lines_.size();
  for (std::size_t i = 0; i < lineCount; ++i) {
    XELExportLineObject& line = out_->lines_[i];
    const bool lastLine = final && i + 1 == lineCount;
    const std::int64_t extra = width_ - line.TextWidth;
    XELExportWordObject* words = out_->words_.data() + line.FirstWord;
    std::int64_t x = 0;
    if (kept) {
      // Each run of spaces widens in proportion to its length.
      const std::int64_t total = line.SpaceCount;
      const bool widen = full && !lastLine && total > 0;
      std::int64_t counted = 0;
      for (std::int32_t k = 0; k < line.WordCount; ++k) {
        XELExportWordObject& entry = words[k];
        if (entry.Spaces == 0) {
          entry.Column = ClampColumn(x);
          x += entry.Width;
          continue;
        }
        const std::int64_t s = entry.Spaces;
        x += widen ? Share(counted + s, extra, total) - Share(counted, extra, total) : s;
        counted += s;
      }
    } else {
      // The extra spaces spread over the gaps, the larger gaps to the right.
      const std::int64_t gaps = line.WordCount - 1;
      const bool widen = full && !lastLine && gaps > 0;
      for (std::int32_t k = 0; k < line.WordCount; ++k) {
        XELExportWordObject& entry = words[k];
        entry.Column = ClampColumn(x);
        x += entry.Width + (widen ? (k + 1) * extra / gaps - k * extra / gaps : 1);
      }
    }
  }
}

// The columns hold the spaces now: only the text entries stay.
void XELExportReflow::DropSpacesEntries() {
  std::vector<XELExportWordObject>& words = out_->words_;
  std::size_t write = 0;
  for (XELExportLineObject& line : out_->lines_) {
    const std::size_t begin = static_cast<std::size_t>(line.FirstWord);
    const std::size_t end = begin + static_cast<std::size_t>(line.WordCount);
    line.FirstWord = static_cast<std::int32_t>(write);
    for (std::size_t k = begin; k < end; ++k) {
      if (words[k].Spaces > 0) {
        line.SpaceCount -= words[k].Spaces;
        --line.WordCount;
      } else {
        words[write++] = words[k];
      }
    }
  }
  words.resize(write);
}

void XELExportReflow::Run(XELTextAtomRead& reader, std::int64_t start, bool startsParagraph,
                          const XELExportSettings& settings, XELExportParagObject& lines) {
  chars_.clear();
  words_.clear();
  first_ = last_ = lastText_ = kNil;
  textWords_ = 0;
  work_.Clear();
  out_ = &work_;
  line_ = 0;
  width_ = settings.LineWidth();
  start_ = start;
  reader_ = &reader;
  settings_ = settings;
  startsParagraph_ = startsParagraph;
  firstWindow_ = true;
  done_ = false;
  Window(lines);
}

bool XELExportReflow::More(XELExportParagObject& lines) {
  if (done_) return false;
  Window(lines);
  return true;
}
