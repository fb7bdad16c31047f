/*
 * Turns stored book text into placed and coloured lines. Relayout works out the metrics, drops the
 * old layouts and calls GoToPosition, which creates the wanted paragraph layout and moves the text
 * to it. A new layout pulls atoms from AtomSource, gathers them as words in a buffer and passes
 * that to LayoutLines, which fills lines, sets heights and x values and has them coloured. The
 * measuring object is shared, so code that changes its style sets it back to plain afterwards.
 * Destructors keep the engine's cursor, selection and visible-line pointers from outliving their
 * targets.
 */
#include "XEL_RenderParag.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "XELChars.h"
#include "XEL_CanvasText.h"
#include "XEL_Timing.h"

namespace {

using Word = XELReformatTextWord;
using Char = XELReformatTextChar;

// Stands at the head of a text word that takes the first-line indent. LayoutLines also inserts one
// itself; indentRule replaces it with spaces.
constexpr char16_t kTab = u'\t';

bool IsSpaces(const Word* w) {
  return w->Kind == 1;
}
bool IsBreak(const Word* w) {
  return w->Kind == 2;
}
// Pictures share Kind 0 with text, so the picture index and the lack of characters have to be
// tested together.
bool IsPicture(const Word* w) {
  return w->Kind == 0 && w->PictureIndex >= 0 && w->CharCount() == 0;
}
bool IsTextWithChars(const Word* w) {
  return w->Kind == 0 && w->CharCount() > 0;
}

// Puts a character in front of `before` (at the end when null), adding its
// advance to the word as XELReformatTextWord::AddChar does.
void InsertChar(Word& word, Char* before, char16_t unit, std::int32_t width, std::int64_t position,
                std::uint8_t style) {
  auto c = std::make_unique<Char>();
  const XELReformatText* buffer = word.Buffer();
  c->Unit = unit;
  c->Width = buffer != nullptr ? std::max(width, buffer->MinCharWidth) : width;
  c->Position = position;
  c->Style = style;
  // A character adds at least 1 however negative the kerning is: kerning -5 and width 3 add 1, not
  // -2. The line filling counts characters by the same rule, so the two have to agree.
  word.Width += std::max(word.Kerning + c->Width, 1);
  word.InsertBefore(std::move(c), before);
}

// Deletes the run of words next to `from` that pass the test, in the direction of step. `from`
// itself stays, and the next word is fetched before the delete unlinks the current one.
void DropWhile(Word* (*step)(Word*), Word* from, bool (*test)(const Word*)) {
  for (Word* w = step(from); w != nullptr && test(w);) {
    Word* following = step(w);
    delete w;
    w = following;
  }
}
Word* PrevOf(Word* w) {
  return w->prev;
}
Word* NextOf(Word* w) {
  return w->next;
}
bool IsNotText(const Word* w) {
  return w->Kind != 0;
}

// The neighbouring line across paragraph layouts, skipping layouts without
// lines.
XELRenderLineObject* NextLineAcross(XELRenderLineObject* line) {
  if (line->next != nullptr) return line->next;
  for (XELRenderParagObject* p = line->Paragraph()->next; p != nullptr; p = p->next)
    if (p->first != nullptr) return p->first;
  return nullptr;
}
XELRenderLineObject* PrevLineAcross(XELRenderLineObject* line) {
  if (line->prev != nullptr) return line->prev;
  for (XELRenderParagObject* p = line->Paragraph()->prev; p != nullptr; p = p->prev)
    if (p->last != nullptr) return p->last;
  return nullptr;
}

XELRenderWordObject* NextWordAcross(XELRenderWordObject* word) {
  if (word->next != nullptr) return word->next;
  for (XELRenderLineObject* l = NextLineAcross(word->Line()); l != nullptr; l = NextLineAcross(l))
    if (l->first != nullptr) return l->first;
  return nullptr;
}
XELRenderWordObject* PrevWordAcross(XELRenderWordObject* word) {
  if (word->prev != nullptr) return word->prev;
  for (XELRenderLineObject* l = PrevLineAcross(word->Line()); l != nullptr; l = PrevLineAcross(l))
    if (l->last != nullptr) return l->last;
  return nullptr;
}

// Characters that may stand before the first letter of a paragraph and take its colour without
// ending the search for it.
bool IsLeadPunctuation(char16_t c) {
  return c == u' ' || c == 0x00A0 || c == u'-' || c == u'.' || c == u'\'' || c == u'"';
}
bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// The four fields describe one place in the text, so they are cleared together whenever the line
// they refer to goes away.
void ResetCursor(XELRenderParag* engine) {
  engine->RenderLine = nullptr;
  engine->RenderWord = nullptr;
  engine->RenderState = 0;
  engine->RenderStep = 0;
}

}  // namespace

// --- Visible lines ---------------------------------------------------------

XELRenderScreenLine::~XELRenderScreenLine() {
  // The line's pointer is cleared only while it still names this record. Thus a record can be
  // deleted from the list or by its line, and neither side keeps a dangling pointer.
  if (Line != nullptr && Line->ScreenLine == this) Line->ScreenLine = nullptr;
  Detach();
}

XELRenderScreenLineWave::~XELRenderScreenLineWave() {
  if (Line != nullptr && Line->WaveLine == this) Line->WaveLine = nullptr;
  Detach();
}

// --- Word layouts ----------------------------------------------------------

XELRenderLineObject* XELRenderWordObject::Line() const {
  return static_cast<XELRenderLineObject*>(owner);
}

XELRenderWordObject::~XELRenderWordObject() {
  // All of this has to run before Detach, since the neighbours, the line and the engine are found
  // through links that Detach cuts.
  if (XELRenderLineObject* line = Line()) {
    XELRenderParagObject* paragraph = line->Paragraph();
    XELRenderParag* engine = paragraph != nullptr ? paragraph->Engine : nullptr;
    if (engine != nullptr) {
      if (engine->RenderWord == this) {
        engine->RenderWord = nullptr;
        engine->RenderState = 0;
        engine->RenderStep = 0;
      }
      if (engine->SelectionStart == this && engine->SelectionEnd == this) {
        engine->SelectionStart = engine->SelectionEnd = nullptr;
      } else if (engine->SelectionStart == this) {
        // A selection that loses an end word shrinks inwards to the nearest remaining word. If
        // there is none, both ends are cleared, so the selection never has just one end.
        engine->SelectionStart = NextWordAcross(this);
        if (engine->SelectionStart == nullptr) engine->SelectionEnd = nullptr;
      } else if (engine->SelectionEnd == this) {
        engine->SelectionEnd = PrevWordAcross(this);
        if (engine->SelectionEnd == nullptr) engine->SelectionStart = nullptr;
      }
    }
    if (ImageReady) {
      // Taken before the decrement, while the line's count still includes this word. The paragraph
      // loses a ready line only if the line was complete until now.
      const bool complete = line->ReadyWords == line->count;
      --line->ReadyWords;
      if (complete && paragraph != nullptr) --paragraph->ReadyLines;
    }
  }
  Detach();
}

XELRenderWordObject* XELRenderWordObject::Split(XELRenderParagObject* paragraph, XELRenderWordObject* word,
                                                std::int32_t k) {
  // Cuts the word after k characters and puts the rest into a new word right behind it: "Hello"
  // with k = 1 becomes "H" and "ello". Both widths are measured again by the character, and words
  // further along the line keep their x.
  XELRenderParag* engine = paragraph->Engine;
  XELRenderMeasure& measure = *engine->Measure;
  const std::int32_t n = word->Text.Length();
  k = std::clamp(k, 0, n);
  auto second = std::make_unique<XELRenderWordObject>();
  second->Text = XELWideString::Copy(word->Text, k, n - k);
  second->Styles.assign(word->Styles.begin() + std::min<std::size_t>(k, word->Styles.size()), word->Styles.end());
  word->Text = XELWideString::Copy(word->Text, 0, k);
  word->Styles.resize(std::min<std::size_t>(k, word->Styles.size()));

  auto width = [&](const XELRenderWordObject& w) {
    std::int32_t sum = 0;
    int style = -1;
    for (std::int32_t i = 0; i < w.Text.Length(); ++i) {
      const std::uint8_t s = i < static_cast<std::int32_t>(w.Styles.size()) ? w.Styles[i] : 0;
      if (s != style) {
        measure.SetStyle(s, word->LinkValue);
        style = s;
      }
      const char16_t c = w.Text[i];
      std::int32_t advance = 0;
      // The same rule as in Layout: the fixed-width font gives a character at least the widest
      // advance, so the halves line up with unsplit words.
      if (engine->Proportional)
        advance = c == u' ' ? engine->SpaceWidth : measure.CharWidth(c);
      else
        advance = std::max(measure.CharWidth(c), engine->WidestChar);
      sum += advance + engine->Kerning;
    }
    return sum;
  };
  word->Width = width(*word);
  second->Width = width(*second);
  // Set back to plain before FontColor is read below, so that the second half gets the colour of
  // plain text and not of a link.
  measure.SetStyle(0, -1);

  // Tells ColorByPatterns that no space parts the halves, so a pattern still sees the word in one
  // piece.
  second->Joined = true;
  second->X = word->X + word->Width;
  second->StartPos = word->StartPos;
  second->LinkValue = word->LinkValue;
  second->Color = measure.FontColor();
  XELRenderLineObject* line = word->Line();
  ++line->WordCount;
  return &line->InsertBefore(std::move(second), word->next);
}

// --- Line layouts ----------------------------------------------------------

XELRenderParagObject* XELRenderLineObject::Paragraph() const {
  return static_cast<XELRenderParagObject*>(owner);
}

XELRenderLineObject::~XELRenderLineObject() {
  // Words go first, while this line still hangs in its paragraph: their destructors reach the
  // engine through it.
  Clear();
  Detach();
}

void XELRenderLineObject::Clear() {
  while (first != nullptr) delete first;
  if (XELRenderParagObject* paragraph = Paragraph(); paragraph != nullptr && paragraph->Engine != nullptr)
    if (paragraph->Engine->RenderLine == this) ResetCursor(paragraph->Engine);
  delete ScreenLine;
  delete WaveLine;
  ReadyWords = 0;
}

std::unique_ptr<XELRenderLineObject> XELRenderLineObject::Release() {
  // Ownership passes from the list to the caller. Without the returned pointer being kept, the
  // line would be destroyed at once.
  Detach();
  return std::unique_ptr<XELRenderLineObject>(this);
}

// --- Paragraph layouts -----------------------------------------------------

XELRenderParagObject::XELRenderParagObject(XELRenderParag* engine) : Engine(engine) {}

XELRenderParagObject::XELRenderParagObject(XELRenderParag* engine, std::int32_t number)
    : Engine(engine), Number(number) {
  engine->ViewCacheValid = false;
  FirstParagraph = number == 0;
  XELParagInfo& index = engine->ReformatText ? engine->ParagraphIndex : engine->LineIndex;
  const std::int32_t count = index.count;
  // Entries number and number + 1 bound the paragraph. Four entries give the paragraphs 0 to 2,
  // and 2 is the last. A number outside gets an empty range, for which Layout makes a single line
  // without a position.
  if (number >= 0 && number + 1 < count) {
    StartPos = index.PositionAt(number);
    EndPos = index.PositionAt(number + 1);
  } else {
    StartPos = EndPos = 0;
    LastParagraph = true;
  }
  if (number >= count - 2) LastParagraph = true;
  if (engine->ReformatText) {
    TrueParagraphStart = true;
    IndexNumber = number;
  } else {
    // The number counts lines here, but header words are filed by paragraph, so the paragraph
    // holding the start is looked up. It is a true start only if the paragraph begins at exactly
    // this position.
    IndexNumber = engine->ParagraphIndex.Locate(StartPos);
    TrueParagraphStart = IndexNumber >= 0 && engine->ParagraphIndex.PositionAt(IndexNumber) == StartPos;
  }
}

XELRenderParagObject::~XELRenderParagObject() {
  Clear();
  Detach();
}

// Creates a layout, puts it into the list in the order of the numbers and lays it out. The list
// owns it; the caller gets a reference that is valid until the layout is deleted.
XELRenderParagObject& XELRenderParagObject::Create(XELRenderParag* engine, std::int32_t number) {
  auto layout = std::make_unique<XELRenderParagObject>(engine, number);
  XELRenderParagObject* before = engine->Paragraphs.first;
  while (before != nullptr && before->Number <= number) before = before->next;
  XELRenderParagObject& p = engine->Paragraphs.InsertBefore(std::move(layout), before);
  // The layout is already in the list when it is filled, because its first line looks at the line
  // above it. If filling throws, it is taken out again so that no half-made layout stays behind.
  try {
    p.Layout(p.IndexNumber);
  } catch (...) {
    // Continuations made so far sit right after the layout.
    while (p.next != nullptr && p.next->Number == -1) delete p.next;
    delete &p;
    throw;
  }
  return p;
}

// A continuation is a temporary layout for the text after a split. It carries the number -1 and
// sits right behind the layout it belongs to, which is how MergeContinuations finds it.
XELRenderParagObject& XELRenderParagObject::CreateContinuation(XELRenderParag* engine, XELRenderParagObject* after) {
  return engine->Paragraphs.InsertBefore(std::make_unique<XELRenderParagObject>(engine),
                                         after != nullptr ? after->next : nullptr);
}

void XELRenderParagObject::Clear() {
  if (Engine != nullptr && Engine->RenderLine != nullptr && Engine->RenderLine->Paragraph() == this)
    ResetCursor(Engine);
  while (first != nullptr) delete first;
  ReadyLines = 0;
}

XELRenderLineObject& XELRenderParagObject::AddLine(std::int64_t position) {
  XELRenderLineObject& line = Append();
  line.StartPos = line.EndPos = position;
  return line;
}

void XELRenderParagObject::MergeContinuations() {
  if (Number == -1) return;
  while (next != nullptr && next->Number == -1) {
    // Lines are moved, not copied, so the piece is empty when it is deleted and its destructor
    // takes no line with it.
    XELRenderParagObject* piece = next;
    while (piece->first != nullptr) Append(piece->first->Release());
    delete piece;
  }
}

// Reads the paragraph's atoms into a buffer of words while tracking the current style and link.
// LayoutLines runs at each split atom and once more at the end; the pieces made this way are
// merged into this layout last.
void XELRenderParagObject::Layout(std::int32_t indexNumber) {
  Clear();
  XELRenderParag& e = *Engine;
  std::unique_ptr<XELRenderAtomSource> source;
  if (StartPos < EndPos) {
    if (e.AtomSource) source = e.AtomSource(StartPos, EndPos);
  }
  if (source == nullptr) {
    // A layout has at least one line, even without text. The position -1 marks it as having none
    // of its own, and GetTopPosition then uses the paragraph's start.
    AddLine(-1);
    return;
  }
  XELRenderMeasure& measure = *e.Measure;
  XELReformatText buffer;
  // With the fixed-width font this lifts each character to the widest advance, which makes the
  // columns line up.
  buffer.MinCharWidth = e.Proportional ? 0 : e.WidestChar;
  const std::uint8_t defaultStyle = e.DisableStyles ? e.DefaultStyle : 0;
  std::uint8_t style = defaultStyle;
  std::int32_t link = -1;
  std::int32_t splits = 0;
  XELRenderParagObject* current = this;

  auto newWord = [&](std::uint8_t kind, const XELRenderAtom& atom) -> Word& {
    Word& w = buffer.Append();
    w.Kerning = e.Kerning;
    w.Kind = kind;
    w.StartPos = atom.start;
    w.EndPos = atom.end;
    w.LinkValue = link;
    return w;
  };
  auto littleEndian = [](const std::vector<std::uint8_t>& data) {
    // Takes up to four bytes, lowest first: 2A 01 gives 0x012A, which is 298. Missing bytes count
    // as zero.
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(data.size(), 4); ++i) v |= std::uint32_t(data[i]) << (8 * i);
    return static_cast<std::int32_t>(v);
  };
  // A piece starts where its text starts: after the split before it.
  std::int64_t pieceStart = StartPos;
  auto layoutPiece = [&](bool newPiece, std::int64_t splitAt) {
    if (newPiece) {
      // The next continuation goes behind the newest one, which keeps the pieces in reading order
      // for the merge.
      current = &CreateContinuation(Engine, current);
      current->StartPos = pieceStart;
      current->EndPos = EndPos;
    }
    current->LayoutLines(buffer, indexNumber);
    pieceStart = splitAt;
  };

  XELRenderAtom atom;
  while (source->Next(atom)) {
    switch (atom.kind) {
      case XELRenderAtom::Text: {
        Word* w = buffer.last;
        // Text goes on in the same word until spaces, a break, a picture or a change of link. A
        // style change alone does not part it, since the style is kept per character.
        if (w == nullptr || w->Kind != 0 || w->LinkValue != link || w->PictureIndex >= 0) {
          w = &newWord(0, atom);
          w->Style = 255;
        }
        measure.SetStyle(style, link);
        for (char16_t c : atom.text.View())
          w->AddChar(c, std::max(measure.CharWidth(c), buffer.MinCharWidth), atom.start, style);
        w->EndPos = atom.end;
        measure.SetStyle(0, -1);
        break;
      }
      case XELRenderAtom::Spaces: {
        Word& w = newWord(1, atom);
        w.Spaces = atom.count;
        w.Width = atom.count * std::max(e.SpaceWidth + e.Kerning, 1);
        w.Style = style;
        break;
      }
      case XELRenderAtom::ParagraphEnd: {
        style = 0;
        link = -1;
        Word& w = newWord(2, atom);
        w.Spaces = 1;
        break;
      }
      case XELRenderAtom::Style:
        switch (atom.value) {
          case 0:
            style |= XELStyleBold;
            break;
          case 1:
            style &= ~XELStyleBold;
            break;
          case 2:
            style |= XELStyleItalic;
            break;
          case 3:
            style &= ~XELStyleItalic;
            break;
          case 4:
            style |= XELStyleUnderline;
            break;
          case 5:
            style &= ~XELStyleUnderline;
            break;
          case 6:
            style |= XELStyleStrikeOut;
            break;
          case 7:
            style &= ~XELStyleStrikeOut;
            break;
          case 8:
            style |= XELStyleHeader;
            break;
          case 9:
            link = -1;
            break;
          case 10:
            // The text gathered so far becomes lines now. At the first split these go into this
            // layout; later pieces get continuations of their own, starting at the position handed
            // over here.
            layoutPiece(splits > 0, atom.start);
            ++splits;
            style = 0;
            link = -1;
            break;
          default:
            break;
        }
        // Runs after the switch, so that with styles disabled a style atom cannot change the look
        // of the text.
        if (e.DisableStyles) style = e.DefaultStyle;
        break;
      case XELRenderAtom::Object:
        if (atom.value == kAtomObjectLink) {
          link = littleEndian(atom.data);
        } else if (atom.value == kAtomObjectPicture) {
          const std::int32_t picture = littleEndian(atom.data);
          // An index outside the picture list adds no word, so a reference to a picture that is
          // not there leaves no trace in the line.
          if (picture >= 0 && picture < e.Pictures.count) {
            Word& w = newWord(0, atom);
            w.PictureIndex = picture;
          }
        }
        break;
      default:
        break;
    }
  }
  // Lays out what follows the last split, or the whole paragraph if there was none.
  layoutPiece(splits > 0, atom.start);
  if (splits > 0) MergeContinuations();
}

// Turns the buffered words into lines appended to this layout, in fixed steps: clean up spaces and
// hyphens, fill lines, set heights, place words, colour, mirror. Later steps rely on the widths
// and x values of earlier ones. The buffer is used up on the way.
void XELRenderParagObject::LayoutLines(XELReformatText& buffer, std::int32_t indexNumber) {
  XELRenderParag& e = *Engine;
  XELRenderMeasure& measure = *e.Measure;
  const std::int32_t minWidth = buffer.MinCharWidth;
  const std::int32_t spaceCharWidth = std::max(minWidth, e.SpaceWidth);
  // Negative kerning narrows the usable width: with TextWidth 400 and Kerning -2 lines are filled
  // to 398.
  const std::int32_t A = e.TextWidth + std::min(e.Kerning, 0);
  // The least distance between words. It is at least 1, so words stay apart whatever the kerning.
  const std::int32_t G = std::max((e.Proportional ? e.SpaceWidth : e.WidestChar) + e.Kerning, 1);
  const std::int32_t N = std::max(e.FirstLineIndent, 0);
  const bool center = e.Alignment == 2;
  // The first line of this call: earlier lines of the layout are left alone.
  XELRenderLineObject* const before = last;
  auto finish = [&] {
    buffer.Clear();
    if (last == before) AddLine(StartPos);
  };

  auto indentRule = [&] {
    Word* w = buffer.first;
    if (w == nullptr || w->CharCount() == 0 || w->first->Unit != kTab) return;
    // A dash right after the tab is set apart from the text by a space. The characters go in front
    // of the word from last to first: with an indent of 2, a tab and "-Yes" become two spaces,
    // "-", a space and "Yes".
    if (w->first->next != nullptr && w->first->next->Unit == u'-') {
      const std::int64_t tabPos = w->first->Position;
      const std::int64_t dashPos = w->first->next->Position;
      delete w->first;
      delete w->first;
      // The dash stood alone, so it is moved to the front of the next word. If no word is left, an
      // empty one is made to carry it.
      if (w->CharCount() == 0) {
        DropWhile(NextOf, w, IsNotText);
        delete w;
        if (buffer.first == nullptr) {
          Word& empty = buffer.Append();
          empty.Kerning = e.Kerning;
          empty.StartPos = empty.EndPos = StartPos;
        }
        w = buffer.first;
      }
      measure.SetStyle(0, -1);
      const std::int32_t dashWidth = std::max(measure.CharWidth(u'-'), minWidth);
      InsertChar(*w, w->first, u' ', spaceCharWidth, dashPos, 0);
      InsertChar(*w, w->first, u'-', dashWidth, dashPos, 0);
      if (!center)
        for (std::int32_t i = 0; i < N; ++i) InsertChar(*w, w->first, u' ', spaceCharWidth, tabPos, 0);
    } else {
      const std::int64_t tabPos = w->first->Position;
      delete w->first;
      if (!center)
        for (std::int32_t i = 0; i < N; ++i) InsertChar(*w, w->first, u' ', spaceCharWidth, tabPos, 0);
    }
  };

  // Step 1: spaces, hyphens and the first-line indent.
  if (e.ReformatSpaces) {
    while (buffer.first != nullptr && IsSpaces(buffer.first)) delete buffer.first;
    while (buffer.last != nullptr && IsSpaces(buffer.last)) delete buffer.last;
    for (Word* b = buffer.first; b != nullptr; b = b->next) {
      if (!IsBreak(b)) continue;
      DropWhile(PrevOf, b, IsSpaces);
      DropWhile(NextOf, b, IsSpaces);
      Word* left = b->prev;
      Word* right = b->next;
      if (!e.RemoveHyphenation || left == nullptr || right == nullptr) continue;
      if (left->CharCount() < 2 || left->last->Unit != u'-' || !XELIsLetter(left->last->prev->Unit) ||
          right->CharCount() == 0)
        continue;
      // The joined word begins where its first half did, so that looking up a position in that
      // half still finds it.
      right->StartPos = left->StartPos;
      delete left->last;
      // Walks backwards because each character is put at the very front: "exam-" before "ple"
      // gives m, a, x, e in turn and ends as "example".
      for (Char* c = left->last; c != nullptr; c = c->prev)
        InsertChar(*right, right->first, c->Unit, c->Width, c->Position, 0);
      delete left;
      DropWhile(PrevOf, b, IsSpaces);
    }
    // Breaks served to find hyphenated words and are no longer needed. Runs of spaces shrink to
    // one.
    for (Word* w = buffer.first; w != nullptr;) {
      Word* following = w->next;
      if (IsBreak(w))
        delete w;
      else if (IsSpaces(w))
        w->Spaces = 1;
      w = following;
    }
    if (buffer.first == nullptr) return finish();
    if (!TrueParagraphStart) {
      while (buffer.first != nullptr && IsNotText(buffer.first)) delete buffer.first;
      for (Word* w = buffer.first; w != nullptr; w = w->next)
        if (IsTextWithChars(w)) {
          // Gives indentRule below the tab it looks for, so this text is indented too.
          InsertChar(*w, w->first, kTab, spaceCharWidth, w->first->Position, 0);
          break;
        }
    }
    indentRule();
  } else {
    if (center)
      while (buffer.first != nullptr && IsSpaces(buffer.first)) delete buffer.first;
    if (e.ReformatText) {
      while (buffer.first != nullptr && IsNotText(buffer.first)) delete buffer.first;
      while (buffer.last != nullptr && IsNotText(buffer.last)) delete buffer.last;
      indentRule();
    } else {
      // The text keeps its own line breaks here and gets no added indent, so tabs are removed
      // throughout instead of being turned into spaces.
      for (Word* w = buffer.first; w != nullptr; w = w->next)
        for (Char* c = w->first; c != nullptr;) {
          Char* following = c->next;
          if (c->Unit == kTab) delete c;
          c = following;
        }
    }
  }

  // Step 3: filling lines.
  const bool gapVariant = e.ReformatText && e.ReformatSpaces;
  if (!gapVariant && buffer.first != nullptr && IsSpaces(buffer.first) && buffer.first->next != nullptr &&
      IsTextWithChars(buffer.first->next)) {
    Word* run = buffer.first;
    Word* w = run->next;
    const std::int32_t n = run->Spaces;
    // The leading spaces become characters of the first word. As text they keep their width,
    // whereas a space word would be stretched when the line is justified.
    delete run;
    const std::int64_t pos = w->first->Position;
    for (std::int32_t i = 0; i < n; ++i) InsertChar(*w, w->first, u' ', spaceCharWidth, pos, 0);
  }

  XELRenderLineObject* line = &AddLine(StartPos);
  auto newLine = [&] { line = &AddLine(line->EndPos); };
  // The width used so far, including the gap before a word still to come. Three words of 120 in
  // all with G = 5 give 135, so a word of 40 just fits into 175.
  auto content = [&] { return line->WordSum + (gapVariant ? line->WordCount : line->SpaceCount) * G; };
  auto makeWord = [&](const Word& from, std::int32_t width) -> XELRenderWordObject& {
    XELRenderWordObject& w = line->Append();
    w.Width = width;
    w.StartPos = from.StartPos;
    w.EndPos = from.EndPos;
    w.LinkValue = from.LinkValue;
    w.PictureIndex = from.PictureIndex;
    w.Color = measure.FontColor();
    return w;
  };
  // Moves the first n characters of the buffer word into a word layout.
  auto takeChars = [&](Word& from, std::int32_t n, std::int32_t width) {
    XELRenderWordObject& w = makeWord(from, width);
    std::u16string text;
    for (std::int32_t i = 0; i < n && from.first != nullptr; ++i) {
      text.push_back(from.first->Unit);
      w.Styles.push_back(from.first->Style);
      line->EndPos = from.first->Position + 2;
      delete from.first;
    }
    w.Text = XELWideString(text);
    line->WordSum += width;
    ++line->WordCount;
  };
  auto keepSpaceStyle = [&](const Word& run) {
    if (run.Style != 255 && line->last != nullptr) line->last->SpaceStyle = run.Style;
  };
  auto addSpaceWord = [&](std::int32_t n) {
    XELRenderWordObject& w = line->Append();
    w.SpaceCount = n;
    w.Color = measure.FontColor();
    line->SpaceCount += n;
  };

  // The line after a picture or a cut word is started by the next word, so
  // that a paragraph never ends in an empty line.
  bool lineClosed = false;
  while (Word* w = buffer.first) {
    if (!gapVariant && IsSpaces(w)) {
      keepSpaceStyle(*w);
      // A pending line is opened by whatever comes next, not when the previous one is closed.
      if (lineClosed) newLine(), lineClosed = false;
      addSpaceWord(w->Spaces);
      delete w;
      continue;
    }
    if (!gapVariant && IsBreak(w)) {
      if (w->next != nullptr) {
        if (lineClosed) newLine(), lineClosed = false;
        addSpaceWord(1);
      }
      delete w;
      continue;
    }
    if (IsPicture(w)) {
      // A picture gets a line to itself: it starts a new one if the current line holds something,
      // and the flag below closes it for what follows.
      if (line->count > 0) newLine();
      lineClosed = false;
      makeWord(*w, 0);
      line->EndPos = w->EndPos;
      ++line->WordCount;
      lineClosed = true;
      delete w;
      continue;
    }
    if (w->Kind != 0 || w->CharCount() == 0 || w->Width < 1) {
      if (IsSpaces(w)) keepSpaceStyle(*w);
      delete w;
      continue;
    }
    if (lineClosed) newLine(), lineClosed = false;
    // A word that fits an empty line is moved there whole. Wider words stay and are cut by the
    // loop below, starting in the room left on this line.
    if (line->count > 0 && content() + w->Width > A && w->Width <= A) {
      newLine();
      continue;
    }
    // Cut the word while what is left does not fit.
    while (content() + w->Width > A) {
      const std::int32_t have = content();
      std::int32_t taken = 0;
      std::int32_t n = 0;
      for (Char* c = w->first; c != nullptr; c = c->next) {
        const std::int32_t a = std::max(w->Kerning + c->Width, 1);
        // An empty line takes at least one character, however wide, so the cutting loop moves on
        // even if the text area is narrower than one character. In the usual case, with A = 100
        // and twelve characters of 10, ten are taken and two go to the next line.
        const bool always = line->count == 0 && n == 0;
        if (!always && have + taken + a > A && (taken + a <= A || have + taken >= 1)) break;
        taken += a;
        ++n;
      }
      takeChars(*w, n, std::max(taken, 0));
      if (w->CharCount() == 0) {
        // The word ended exactly with this line. The next line is opened by the next word, if
        // there is one.
        lineClosed = true;
        break;
      }
      newLine();
    }
    if (w->CharCount() > 0) takeChars(*w, w->CharCount(), w->Width);
    delete w;
  }

  XELRenderLineObject* const firstNew = before != nullptr ? before->next : first;
  if (!gapVariant)
    for (XELRenderLineObject* l = firstNew; l != nullptr; l = l->next)
      while (l->last != nullptr && l->last->SpaceCount > 0 && l->last != l->first) {
        // The line's count is lowered with the word, because justification divides the free width
        // by it and trailing spaces must not take a share. A space word that starts its line
        // stays.
        l->SpaceCount -= l->last->SpaceCount;
        delete l->last;
      }

  // Steps 4 and 5: header lines and vertical metrics.
  const std::int32_t f = std::max(e.Oversampling, 1);
  const std::int32_t P = e.ParagraphInterval;
  std::int32_t maxPicture = e.WindowHeight;
  if (e.BookMode && e.Skin.first != nullptr) {
    maxPicture = std::numeric_limits<std::int32_t>::max();
    // In book mode a line is not divided between columns, so the lowest column limits the picture
    // height.
    for (XELSkinColumnObject* c = e.Skin.first; c != nullptr; c = c->next)
      maxPicture = std::min(maxPicture, c->ScaledHeightValue);
  }
  maxPicture = std::max(maxPicture - 2 * P, 64);
  for (XELRenderLineObject* l = firstNew; l != nullptr; l = l->next) {
    // One character with the header style makes the whole line a header. This is done for all new
    // lines before the heights, which look at the line above.
    l->Header = false;
    for (XELRenderWordObject* w = l->first; w != nullptr && !l->Header; w = w->next)
      for (std::uint8_t s : w->Styles)
        if (s & XELStyleHeader) l->Header = true;
  }
  for (XELRenderLineObject* l = firstNew; l != nullptr; l = l->next) {
    std::int32_t T = 0, B = 0;
    if (l == first) {
      // Looks into the paragraph layout above, if there is one. With P = 6, plain text gets 12
      // above it after a header and 6 otherwise; a header gets 0 after another header and 6
      // otherwise.
      XELRenderLineObject* above = PrevLineAcross(l);
      const bool aboveHeader = above != nullptr && above->Header;
      if (l->Header)
        T = aboveHeader ? 0 : P;
      else
        T = aboveHeader ? 2 * P : P;
    }
    if (l == last && !l->Header) B = P;
    std::int32_t pw = 0, ph = 0;
    const XELRenderWordObject* w0 = l->first;
    const XELImageListObject* picture = w0 != nullptr ? e.Pictures.At(w0->PictureIndex) : nullptr;
    if (picture != nullptr) {
      pw = std::max<std::int32_t>(picture->width, 1);
      ph = std::max<std::int32_t>(picture->height, 1);
      if (T == 0) T = P;
      if (B == 0) B = P;
      double s = e.PictureEnlarge * 0.01;
      // Widths are in oversampled units and heights are not, hence f here alone. A picture of 800
      // by 600 at 100 percent with f = 2 and A = 1000 would need 1600, so s becomes 0.625 and the
      // picture 500 by 375.
      if (pw * s * f > A) s = static_cast<double>(A) / pw / f;
      if (ph * s > maxPicture) s = std::min(s, static_cast<double>(maxPicture) / ph);
      l->PictureWidth = static_cast<std::int32_t>(std::floor(pw * s + 0.5));
      l->PictureHeight = static_cast<std::int32_t>(std::floor(ph * s + 0.5));
      l->Height = T + B + l->PictureHeight;
      l->TextTop = T;
      l->TextBottom = T + l->PictureHeight;
    } else {
      l->Height = std::max(e.LineHeight + e.LineInterval, 1) + T + B;
      l->TextTop = T;
      l->TextBottom = T + e.LineHeight;
    }
  }

  // Step 6: horizontal placement.
  const std::int32_t M = e.LeftMargin;
  for (XELRenderLineObject* l = firstNew; l != nullptr; l = l->next) {
    const std::int64_t extra = A - l->WordSum;
    if (gapVariant) {
      const std::int32_t g = l->WordCount - 1;
      std::int32_t x = M;
      if (e.Alignment == 2) x = M + (std::max(A - l->WordSum - g * G, 0) >> 1);
      std::int32_t k = 0;
      for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next, ++k) {
        w->X = x;
        x += w->Width;
        // Each gap gets the difference of two running shares, so rounding does not add up and the
        // line ends exactly at the margin: 10 over three gaps gives 3, 3 and 4. The last line
        // keeps the plain gap.
        if (e.Alignment == 0 && l != last && g >= 1)
          x += static_cast<std::int32_t>((k + 1) * extra / g - k * extra / g);
        else
          x += G;
      }
    } else {
      const std::int32_t s = l->SpaceCount;
      std::int32_t x = M;
      std::int32_t afterText = M;
      std::int64_t c = 0;
      for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next) {
        w->X = x;
        if (w->SpaceCount > 0) {
          const std::int64_t n = w->SpaceCount;
          std::int32_t move = static_cast<std::int32_t>(n * G);
          // The same sharing, counted by spaces instead of gaps: a word of two spaces gets two
          // shares. c is the number of spaces already served.
          if (e.Alignment == 0 && l->next != nullptr && s >= 1)
            move = static_cast<std::int32_t>((n + c) * extra / s - c * extra / s);
          c += n;
          w->Width = move;
          x += move;
        } else {
          x += w->Width;
          afterText = x;
        }
      }
      if (e.Alignment == 2) {
        // Centred by the end of the last text word, so spaces behind it do not push the line to
        // the left.
        const std::int32_t shift = std::max(A - (afterText - M), 0) >> 1;
        for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next) w->X += shift;
      }
    }
  }

  // Step 7: colours.
  Colorize(indexNumber);

  // Step 8: a line without a start takes its neighbour's.
  for (XELRenderLineObject* l = firstNew; l != nullptr; l = l->next) {
    if (l->StartPos != -1) continue;
    // Later lines are asked first, then earlier ones. If none has a position the line keeps -1.
    for (XELRenderLineObject* o = l->next; o != nullptr && l->StartPos == -1; o = o->next) l->StartPos = o->StartPos;
    for (XELRenderLineObject* o = l->prev; o != nullptr && l->StartPos == -1; o = o->prev) l->StartPos = o->StartPos;
  }

  // Step 9: right to left mirrors every line inside the text area.
  if (e.RightToLeft)
    for (XELRenderLineObject* l = firstNew; l != nullptr; l = l->next)
      for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next) w->X = A + 2 * M - w->X - w->Width;
}

void XELRenderParagObject::Colorize(std::int32_t indexNumber) {
  XELRenderParag& e = *Engine;
  // Header words are filed under the paragraph's number, so they are looked up only where the
  // layout begins a real paragraph. They take the place of the coloured first letter; patterns
  // come afterwards and can override both.
  const XELOpt* header = TrueParagraphStart && e.HeaderWordsNode != nullptr && indexNumber >= 0
                             ? e.HeaderWordsNode->Find(static_cast<std::uint32_t>(indexNumber))
                             : nullptr;
  if (header != nullptr) {
    // At least the first word; n words for a count of n.
    std::int32_t remaining = header->AsInt() + (e.ReformatText ? 0 : 1);
    bool done = false;
    for (XELRenderLineObject* l = first; l != nullptr && !done; l = l->next)
      for (XELRenderWordObject* w = l->first; w != nullptr && !done; w = w->next) {
        w->Color = e.HeaderColor;
        done = remaining <= 1;
        --remaining;
      }
  } else if ((TrueParagraphStart || e.ReformatSpaces) && first != nullptr) {
    ColorFirstLetter();
  }
  if (e.Colourising && e.Patterns.first != nullptr) ColorByPatterns();
}

// Colours the start of the paragraph up to and including its first letter. Words made up of lead
// punctuation are coloured whole and the search goes on in the next word; otherwise the word is
// split behind the letter.
void XELRenderParagObject::ColorFirstLetter() {
  XELRenderParag& e = *Engine;
  for (XELRenderWordObject* w = first->first; w != nullptr; w = w->next) {
    const XELWideString& t = w->Text;
    const std::int32_t n = t.Length();
    if (n == 0) continue;
    if (n == 1) {
      w->Color = e.FirstLetterColor;
      if (!IsLeadPunctuation(t[0])) return;
      continue;
    }
    std::int32_t end = 0;
    for (std::int32_t k = 0; k < n; ++k) {
      const char16_t c = t[k];
      if (IsLeadPunctuation(c)) continue;
      // A digit followed by another one does not end the search, so a number is coloured as a
      // whole: in "12th" the coloured part is "12".
      if (IsDigit(c) && k + 1 < n && IsDigit(t[k + 1])) continue;
      end = k + 1;
      break;
    }
    if (end > 0) {
      XELRenderWordObject::Split(this, w, end);
      w->Color = e.FirstLetterColor;
      return;
    }
    w->Color = e.FirstLetterColor;
  }
}

void XELRenderParagObject::ColorByPatterns() {
  XELRenderParag& e = *Engine;
  // The text as the patterns see it: with the proportional font words are
  // parted by one space unless joined; with the fixed-width font by their
  // trailing spaces, and every line ends with CR LF.
  auto separator = [&](const XELRenderWordObject* w) {
    if (w->Joined) return 0;
    return e.Proportional ? 1 : std::max(w->TrailingSpaces, 0);
  };
  // The length is worked out first, so that text too long for the matcher's 32-bit positions is
  // refused before memory is reserved for it.
  std::int64_t expected = 0;
  bool any = false;
  for (XELRenderLineObject* l = first; l != nullptr; l = l->next) {
    for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next) {
      if (any) expected += separator(w);
      any = true;
      expected += w->Text.Length();
    }
    if (!e.Proportional) expected += 2;
  }
  if (expected > std::numeric_limits<std::int32_t>::max()) throw XELLayoutError();
  std::u16string text;
  std::vector<XELRenderWordObject*> owners;
  std::vector<std::uint8_t> styles;
  text.reserve(static_cast<std::size_t>(expected));
  // The three arrays grow together: for each character they hold the word it belongs to, or null
  // for separators and line ends, and its style.
  auto put = [&](char16_t c, XELRenderWordObject* w, std::uint8_t style) {
    text.push_back(c);
    owners.push_back(w);
    styles.push_back(style);
  };
  any = false;
  for (XELRenderLineObject* l = first; l != nullptr; l = l->next) {
    for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next) {
      if (any)
        for (std::int32_t i = separator(w); i > 0; --i) put(u' ', nullptr, 0);
      any = true;
      // The top bit marks characters of a link for the matcher, next to the style bits.
      const std::uint8_t linked = w->LinkValue >= 0 ? 128 : 0;
      for (std::int32_t i = 0; i < w->Text.Length(); ++i) {
        const std::uint8_t s = i < static_cast<std::int32_t>(w->Styles.size()) ? w->Styles[i] : 0;
        put(w->Text[i], w, static_cast<std::uint8_t>(s | linked));
      }
    }
    if (!e.Proportional) {
      put(u'\r', nullptr, 0);
      put(u'\n', nullptr, 0);
    }
  }
  if (static_cast<std::int64_t>(text.size()) != expected) throw XELLayoutError();

  const auto length = static_cast<std::int32_t>(text.size());
  std::vector<std::int32_t> colors(text.size(), -1);
  // With no match low stays above high, and the loop that applies the colours does not run.
  std::int32_t low = length, high = 0;
  for (XELRenderTextMark* m = e.Patterns.first; m != nullptr; m = m->next) {
    // Each search goes on at the next word after a match.
    e.Matcher.FindAll(m->Pattern, text.data(), length, styles.data(),
                      XELRegExpColor::kModeNextWord | XELRegExpColor::kModeGroups);
    for (XELRegExpColorItem* match = e.Matcher.Matches.first; match != nullptr; match = match->next)
      for (std::int32_t g = match->groupCount - 1; g >= 0; --g) {
        const XELRegExpColorGroup& range = match->groups[g];
        const std::int32_t from = std::clamp(range.start, 0, length);
        const std::int32_t to = std::clamp(range.end, from, length);
        for (std::int32_t i = from; i < to; ++i) colors[static_cast<std::size_t>(i)] = range.color;
        low = std::min(low, from);
        high = std::max(high, to);
      }
  }
  e.Matcher.ClearMatches();
  // A word has a single colour, so the last coloured character in it decides.
  for (std::int32_t i = low; i < high; ++i) {
    const std::int32_t c = colors[static_cast<std::size_t>(i)];
    XELRenderWordObject* w = owners[static_cast<std::size_t>(i)];
    // Patterns write colours as #RRGGBB; words carry class-library colours.
    if (c != -1 && w != nullptr)
      w->Color = static_cast<vcl::TColor>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
  }
}

// --- Book atoms ------------------------------------------------------------

XELRenderBookAtoms::XELRenderBookAtoms(XELContainerOpenedFile* text, std::int64_t start, std::int64_t end,
                                       XELParagInfo* lineIndex, const XELOpt* edits)
    : reader_(text, start, end, lineIndex, edits) {}

bool XELRenderBookAtoms::Next(XELRenderAtom& atom) {
  const std::int32_t kind = reader_.Next(true);
  if (kind == kAtomNone) return false;
  atom.kind = kind;
  atom.value = reader_.styleOrType;
  atom.count = reader_.countOrLength;
  // Text and object data are filled in just for the atoms that have them. For other kinds the
  // caller's atom keeps its earlier contents, so the kind has to be checked first.
  if (kind == kAtomText) atom.text = reader_.text;
  if (kind == kAtomObject) atom.data = reader_.objectData;
  atom.start = reader_.lastAtomStart;
  atom.end = reader_.position;
  return true;
}

// --- The engine ------------------------------------------------------------

XELRenderParag::XELRenderParag() {
  // The stream is looked up when a paragraph is laid out, not here, so the engine can be built
  // before a book is open. The function holds this engine's address and must not be used after it.
  AtomSource = [this](std::int64_t start, std::int64_t end) -> std::unique_ptr<XELRenderAtomSource> {
    if (TextStream == nullptr) return nullptr;
    return std::make_unique<XELRenderBookAtoms>(TextStream, start, end, &LineIndex, &EditedParagraphs);
  };
  // Has to come before the frequency is read on the next line.
  if (XELTimerNeedsCalibration) XELTimerCalibrate();
  if (const std::int64_t frequency = XELPerfFrequency; frequency > 0) Speed.SecondsPerTick = 1.0L / frequency;
  // Divides an index from 0 to 767 by three with rounding: 4 gives 1, and the highest values are
  // capped at 255.
  for (int i = 0; i < 768; ++i) GrayTable[i] = static_cast<std::uint8_t>(std::min(i / 3.0 + 0.5, 255.0));
}

XELRenderParag::~XELRenderParag() {
  // The records of visible lines go while their lines still exist, since their destructors write
  // to them.
  ScreenLines.Clear();
  WaveLines.Clear();
  FreeParagraphs();
}

void XELRenderParag::Clear() {
  OpeningPosition = -1;
  BookOptions.ClearChildren();
  // Points into the options emptied just before, so it is cleared with them; Relayout looks it up
  // again.
  HeaderWordsNode = nullptr;
  Speed.Reset();
  Bookmarks.Clear();
  ParagraphIndex.Clear();
  LineIndex.Clear();
  Pictures.Clear();
  EditedParagraphs.ClearChildren();
  TextStream = nullptr;
  TextSize = 0;
  while (Patterns.last != nullptr) delete Patterns.last;
  while (Paragraphs.last != nullptr) delete Paragraphs.last;
}

void XELRenderParag::FreeParagraphs() {
  while (Paragraphs.first != nullptr) delete Paragraphs.first;
}

XELRenderParagObject* XELRenderParag::FindParagraph(std::int32_t number) const {
  for (XELRenderParagObject* p = Paragraphs.first; p != nullptr; p = p->next)
    if (p->Number == number) return p;
  return nullptr;
}

void XELRenderParag::PlaceLines(XELRenderLineObject* line, std::int32_t y) {
  // Moves the lines that are already laid out and creates none, unlike SetY. The cached view no
  // longer fits afterwards, hence the two flags at the end.
  line->Y = y;
  std::int32_t below = y + line->Height;
  for (XELRenderLineObject* l = NextLineAcross(line); l != nullptr; l = NextLineAcross(l)) {
    l->Y = below;
    below += l->Height;
  }
  std::int32_t above = y;
  for (XELRenderLineObject* l = PrevLineAcross(line); l != nullptr; l = PrevLineAcross(l)) {
    above -= l->Height;
    l->Y = above;
  }
  ViewCacheValid = false;
  RendererIdle = false;
}

// Reads subPosition as a fraction of the view height in units of 1/65536: 32768 with a height of
// 600 gives 300.
std::int32_t XELSubPositionY(std::int32_t subPosition, std::int32_t viewHeight) {
  // 32-bit product as the stored fraction was made; wrap-around in unsigned
  // arithmetic, then an arithmetic shift.
  auto product =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(subPosition) * static_cast<std::uint32_t>(viewHeight));
  return product >> 16;
}

// Finds the paragraph that holds the position, lays it out if needed and moves the line with that
// position to y. If there is no such position or paragraph, the lines stay where they are.
void XELRenderParag::GoToPosition(std::int32_t y, std::int64_t position) {
  if (position == -1) return;
  PositionPlaced = true;
  std::int32_t number = -1;
  if (position < 0) {  // a place inside an edited paragraph
    const auto n = static_cast<std::int32_t>((static_cast<std::uint64_t>(position) >> 32) & 0x7FFFFFFFu);
    if (ReformatText) {
      if (n > 0 && n < LineIndex.count)
        number = ParagraphIndex.Locate(LineIndex.PositionAt(n));
      else
        number = ParagraphIndex.count >= 2 ? 0 : -1;
    } else {
      // The line number comes from the book: one past its lines would have
      // every paragraph up to it laid out, one by one.
      number = LineIndex.count >= 2 ? std::min(n, LineIndex.count - 1) : -1;
    }
  } else {
    XELParagInfo& index = ReformatText ? ParagraphIndex : LineIndex;
    if (index.count < 2) return;
    if (!ReformatText && position == 0) position = index.PositionAt(0);
    number = index.Locate(position);
  }
  if (number < 0) return;
  XELRenderParagObject* p = FindParagraph(number);
  if (p == nullptr) p = &XELRenderParagObject::Create(this, number);
  XELRenderLineObject* target = nullptr;
  // Each line is taken to start where the one before it ended, so a position between two lines
  // still finds one. Past the last line, the final paragraph offers its last line and other
  // paragraphs their first.
  std::int64_t from = p->first != nullptr ? p->first->StartPos : -1;
  for (XELRenderLineObject* l = p->first; l != nullptr; l = l->next) {
    if (position >= from && position < l->EndPos) {
      target = l;
      break;
    }
    if (l->next == nullptr && p->LastParagraph) target = l;
    from = l->EndPos;
  }
  if (target == nullptr) target = p->first;
  if (target != nullptr) target->MoveTo(y, true);
}

// Works out everything that depends on the window, the font and the options, then lays the text
// out again around the same place. It has to run after a change to any of these, because existing
// layouts keep the old widths.
void XELRenderParag::Relayout() {
  ResetCursor(this);
  ViewCacheValid = false;
  const std::int32_t f = std::clamp(Oversampling, 1, 4);
  Oversampling = f;
  Measure->SetStyle(0, -1);
  const std::int32_t widest = Measure->MaxCharWidth();
  std::int32_t margin = MarginSetting;
  // Narrows the margin until eight of the widest characters fit. With a window of 300, a margin of
  // 60, f = 1 and a widest character of 30, 180 is less than 240, so the margin becomes 30. If
  // even the full window is too narrow the margin is 0.
  if ((WindowWidth - 2 * margin) * f < 8 * widest)
    margin = 8 * widest < WindowWidth * f ? (WindowWidth * f - 8 * widest) / (2 * f) : 0;
  Margin = margin;
  LeftMargin = margin * f;
  TextWidth = (WindowWidth - 2 * margin) * f;
  const std::int32_t g = Measure->FontHeight() + 4 * f;
  // The font is measured at the oversampled size; lines are stacked in window pixels, so the
  // height is divided by f.
  LineHeight = g / f;
  LineHeight20 = LineHeight / 20;
  WidestChar = widest;
  SpaceWidth = std::max(Measure->CharWidth(u' '), 1);

  std::int32_t y = 0;
  std::int64_t position = -1;
  // The opening position counts just for the first layout of a book. Later the place is taken from
  // the lines themselves, so it has to be read before FreeParagraphs deletes them.
  if (OpeningPosition != -1 && ScreenLines.first == nullptr && Paragraphs.first == nullptr) {
    position = OpeningPosition;
    y = XELSubPositionY(OpeningSubPosition, SurfaceHeight);
  } else {
    GetTopPosition(position, y);
  }
  OpeningPosition = -1;
  FreeParagraphs();
  std::fill(std::begin(SurfaceValid), std::end(SurfaceValid), false);
  HeaderWordsNode = BookOptions.Find(2306);
  CachePages = std::max(CachePages, 0);
  // The band of text kept laid out around the window. With one cached page and a height of 600 it
  // reaches from -600 to 1200.
  LayoutTop = -CachePages * WindowHeight;
  LayoutBottom = (CachePages + 1) * WindowHeight;

  const std::int32_t slant = (LineHeight + 5) / 3;
  // Rounded up, whereas LineHeight is rounded down, so the bitmap holds the full glyph height: 47
  // with f = 2 gives 24 rows for a line height of 23.
  const std::int32_t r = (g + f - 1) / f;
  GlyphBitmap.SetSize(std::max(widest + slant, WindowWidth + slant) * f, std::max(r, 4) * f);
  Accumulator.assign(static_cast<std::size_t>(std::max(widest + slant, WindowWidth)) * 6, 0);
  LineBitmap.SetSize(slant + WindowWidth + 1, 1);

  Speed.Reset();
  // Keeps MoveTo from treating the first placement as a scroll step, which would shift the wave
  // that is reset here.
  LayoutReady = false;
  WaveOffset = WaveExtraOffset = 0;
  const XELParagInfo& index = ReformatText ? ParagraphIndex : LineIndex;
  // Without a known position the text opens at the first index entry.
  GoToPosition(y, position == -1 && index.count > 0 ? index.PositionAt(0) : position);
  LayoutReady = true;
}
