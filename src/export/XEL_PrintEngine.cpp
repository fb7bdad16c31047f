/*
 * Turns text with inline escape commands into positioned words and draws them on a canvas. SetText
 * parses into a word list, each word with its own copy of the font, then lays the list out in
 * lines inside TextRect, shrinking the fonts first if asked; Draw and WordAt afterwards read the
 * stored positions. State carries alignment, indents, flags and frame settings, so layout and
 * drawing use the values that the last command left there. Pages and text blocks sit in doubly
 * linked lists owned by their parent. The page size has to be set before a page is added, and the
 * rectangles before SetText.
 */
#include "XEL_PrintEngine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

XELPrintEngineError::XELPrintEngineError(int line)
    : std::runtime_error(std::string("XEL_Print_Engine, line ") + std::to_string(line)), line_(line) {}

// ---------------------------------------------------------------- document

XEL_PrintEngine::~XEL_PrintEngine() {
  Clear();
}

void XEL_PrintEngine::Clear() {
  while (first_ != nullptr) delete first_;  // a page unlinks itself
}

// Affects pages added afterwards, because the page constructor reads these fields.
void XEL_PrintEngine::SetPageSize(std::int32_t width, std::int32_t height, std::int32_t dotsPerInch) {
  // Checked before any field is written, so a refused call leaves the earlier size and resolution
  // in place.
  if (dotsPerInch < 1) throw XELPrintEngineError(__LINE__);
  pageWidth_ = width;
  pageHeight_ = height;
  // An inch has 25.4 mm, so 254 dots per inch give 10 dots per mm.
  dotsPerMm_ = dotsPerInch / 25.4;
}

// The constructor links the page into this document, which deletes it in Clear. The returned
// pointer is therefore valid only until then.
XEL_PrintEngine_Page* XEL_PrintEngine::AddPage(XEL_PrintCanvas* canvas) {
  return new XEL_PrintEngine_Page(this, canvas);
}

// Marks the code units that occur in the text and returns the lowest unmarked one from 0x80 up.
// Starting above ASCII keeps the result apart from the command letters, digits and signs.
char16_t XEL_PrintEngine::FreeEscapeChar(std::u16string_view text) {
  std::vector<bool> used(0x10000, false);
  for (char16_t c : text) used[c] = true;
  for (std::uint32_t c = 0x80; c <= 0xFFFF; ++c)
    if (!used[c]) return static_cast<char16_t>(c);
  // Reached only when the text uses all 65408 units from 0x80 to 0xFFFF.
  return u'/';
}

XEL_PrintEngine_Page::XEL_PrintEngine_Page(XEL_PrintEngine* document, XEL_PrintCanvas* canvas)
    : Document(document),
      Canvas(canvas),
      Width(document->pageWidth_),
      Height(document->pageHeight_),
      DotsPerMm(document->dotsPerMm_) {
  // Appends at the tail, so the list keeps the order in which pages were added.
  Prev = document->last_;
  if (Prev != nullptr)
    Prev->Next = this;
  else
    document->first_ = this;
  document->last_ = this;
}

// The text blocks go first, because their destructors still write to this page's FirstText and
// LastText. The two conditional expressions then pick the pointer to patch: the neighbour's link,
// or the document's list end when there is no neighbour.
XEL_PrintEngine_Page::~XEL_PrintEngine_Page() {
  while (FirstText != nullptr) delete FirstText;
  (Prev != nullptr ? Prev->Next : Document->first_) = Next;
  (Next != nullptr ? Next->Prev : Document->last_) = Prev;
}

// ---------------------------------------------------------------- text block

XEL_PrintEngine_Page_Text::XEL_PrintEngine_Page_Text(XEL_PrintEngine_Page* page) : Page(page), Canvas(page->Canvas) {
  Prev = page->LastText;
  if (Prev != nullptr)
    Prev->Next = this;
  else
    page->FirstText = this;
  page->LastText = this;
}

// Unlinks the block from any place in the list. The page must still exist, since its list ends may
// be rewritten here.
XEL_PrintEngine_Page_Text::~XEL_PrintEngine_Page_Text() {
  (Prev != nullptr ? Prev->Next : Page->FirstText) = Next;
  (Next != nullptr ? Next->Prev : Page->LastText) = Prev;
}

// Stamps the word with the font and paragraph number in force now, so a later command changes
// later words and not this one.
XEL_PrintEngine_Page_Text::Word& XEL_PrintEngine_Page_Text::AddWord() {
  Word& w = words_.emplace_back();
  w.Font = State.Font;
  w.Paragraph = paragraph_;
  return w;
}

void XEL_PrintEngine_Page_Text::AddTextWord(std::u16string_view text) {
  Word& w = AddWord();
  w.Text.assign(text);
  w.HasText = true;
}

// With kPrintParagraphs a line end closes a paragraph. Without it the line end becomes one space,
// left out when the list is empty, when the last word is a space run or when its text already ends
// in a space.
void XEL_PrintEngine_Page_Text::LineEnd() {
  // Spaces that follow are kept as text, which preserves an indentation typed with spaces.
  atLineStart_ = true;
  if (State.LayoutFlags & kPrintParagraphs) {
    // Added before the number goes up, so the marker belongs to the paragraph it closes. Its
    // measured height also gives an empty paragraph a line of its own.
    AddWord();  // a paragraph end: no text, no spaces
    ++paragraph_;
  } else if (!words_.empty() && words_.back().HasText && !words_.back().Text.empty() &&
             words_.back().Text.back() != u' ') {
    AddTextWord(u" ");
  }
}

namespace {

bool IsHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}
// Expects a unit that IsHex has accepted. The tests rely on digits, capitals and small letters
// following one another in that order in the code table.
int HexValue(char16_t c) {
  if (c <= u'9') return c - u'0';
  if (c <= u'F') return c - u'A' + 10;
  return c - u'a' + 10;
}
bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

}  // namespace

// Reads the arguments of one command; every reader answers nothing when the
// argument is missing, malformed or too long, and the caller then falls back.
struct XEL_PrintEngine_Page_Text::Parser {
  std::u16string_view text;
  // Moves on only when a reader succeeds; after a failure it is where it was.
  std::size_t pos;  // just after the command letter
  char16_t escape;

  // Wants exactly this many digits and no terminator: "000A" read with 4 gives 10.
  std::optional<std::uint32_t> Hex(int digits) {
    if (pos + digits > text.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
      const char16_t c = text[pos + i];
      if (!IsHex(c)) return std::nullopt;
      v = v * 16 + HexValue(c);
    }
    pos += digits;
    return v;
  }
  // The units before the ending escape character, at most max of them.
  std::optional<std::u16string_view> Terminated(std::size_t max) {
    // One unit beyond max is searched, so that an argument of full length can still be followed by
    // its terminator: with max 7, eight units are looked at.
    const std::size_t end = std::min(text.size(), pos + max + 1);
    for (std::size_t i = pos; i < end; ++i) {
      if (text[i] == escape) {
        std::u16string_view arg = text.substr(pos, i - pos);
        // The terminator is consumed with the argument; otherwise it would be taken as the start
        // of the next command.
        pos = i + 1;
        return arg;
      }
    }
    return std::nullopt;
  }
  // Accepts an optional minus and digits, "-12" giving -12. The limit of 7 units, sign included,
  // rules out overflow.
  std::optional<std::int64_t> Integer() {
    const std::size_t save = pos;
    auto arg = Terminated(7);
    if (!arg) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (i < arg->size() && (*arg)[i] == u'-') negative = true, ++i;
    // An empty argument or a lone minus is no number. The position goes back because Terminated
    // has already moved it.
    if (i == arg->size()) return pos = save, std::nullopt;
    std::int64_t v = 0;
    for (; i < arg->size(); ++i) {
      if (!IsDigit((*arg)[i])) return pos = save, std::nullopt;
      v = v * 10 + ((*arg)[i] - u'0');
    }
    return negative ? -v : v;
  }
  // Checks the grammar by hand while copying to ASCII: sign, digits, then optionally a point with
  // digits and an exponent with digits. Thus "1.5e2" gives 150, while ".5" and "5." are refused.
  std::optional<double> Real() {
    const std::size_t save = pos;
    auto arg = Terminated(15);
    if (!arg) return std::nullopt;
    std::string ascii;
    std::size_t i = 0;
    const auto digits = [&] {
      const std::size_t from = i;
      while (i < arg->size() && IsDigit((*arg)[i])) ascii += static_cast<char>((*arg)[i++]);
      return i > from;
    };
    if (i < arg->size() && ((*arg)[i] == u'+' || (*arg)[i] == u'-')) {
      // A leading plus is dropped, since from_chars does not accept one there; in the exponent it
      // does.
      if ((*arg)[i] == u'-') ascii += '-';
      ++i;
    }
    bool ok = digits();
    if (ok && i < arg->size() && (*arg)[i] == u'.') {
      ascii += '.';
      ++i;
      ok = digits();
    }
    if (ok && i < arg->size() && ((*arg)[i] == u'e' || (*arg)[i] == u'E')) {
      ascii += 'e';
      ++i;
      if (i < arg->size() && ((*arg)[i] == u'+' || (*arg)[i] == u'-')) ascii += static_cast<char>((*arg)[i++]);
      ok = digits();
    }
    double v = 0;
    // from_chars, not strtod: the locale's decimal separator must not matter.
    if (!ok || i != arg->size() || std::from_chars(ascii.data(), ascii.data() + ascii.size(), v).ec != std::errc() ||
        !std::isfinite(v))
      return pos = save, std::nullopt;
    return v;
  }
  // Takes a single digit from 0 to max with no terminator, so text can follow it directly.
  std::optional<int> Digit(int max) {
    if (pos >= text.size() || text[pos] < u'0' || text[pos] > u'0' + max) return std::nullopt;
    return text[pos++] - u'0';
  }
};

namespace {

// A millimetre value in dots, truncated toward zero; nothing when outside.
std::optional<std::int32_t> MmToDots(double mm, double dotsPerMm, std::int64_t lo, std::int64_t hi) {
  // At 300 dots per inch, 10 mm are 118.11 dots and become 118.
  const double dots = std::trunc(mm * dotsPerMm);
  // Written as a negated test so that a NaN fails too. It must precede the cast, because
  // converting a double outside the integer's range is undefined.
  if (!(dots >= static_cast<double>(lo) && dots <= static_cast<double>(hi))) return std::nullopt;
  return static_cast<std::int32_t>(dots);
}

void SetStyle(std::uint8_t& style, std::uint8_t flag, bool on) {
  style = on ? (style | flag) : (style & ~flag);
}

}  // namespace

// Returns 0 when the text fits, 1 when it cannot be laid out, 2 when it exceeds the rectangle in
// width or height, and 3 when a word had to be broken between characters. State is not reset here,
// so settings made by commands carry over into the next text.
int XEL_PrintEngine_Page_Text::SetText(std::u16string_view text) {
  words_.clear();
  // The H command scales this height and not the current one: from 40, a factor of 0.5 gives 20,
  // and repeating it gives 20 again.
  BaseFontHeight = State.Font.Height;
  Shrink = 1.0;
  paragraph_ = 0;
  atLineStart_ = true;
  WidestExtent = TotalHeight = VerticalOffset = LargestFontHeight = 0;

  const double dotsPerMm = Page->DotsPerMm;
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    // Read anew for each step, because the r command replaces the whole State, this character
    // included. Zero turns commands off.
    const char16_t escape = State.EscapeChar;
    if (escape != 0 && c == escape) {
      if (i + 1 >= text.size()) break;  // a trailing escape character is dropped
      const char16_t letter = text[i + 1];
      Parser p{text, i + 2, escape};
      bool ok = true;
      auto& st = State;
      auto& f = State.Font;
      // Readers with a range write the target only when the value is accepted, so a bad command
      // leaves the setting as it was.
      const auto integerIn = [&](std::int64_t lo, std::int64_t hi, std::int32_t& target) {
        auto v = p.Integer();
        if (!v || *v < lo || *v > hi) return false;
        target = static_cast<std::int32_t>(*v);
        return true;
      };
      // loOpen excludes the lower limit itself. The dot range is tested after conversion: a font
      // height of 0.01 mm at 300 dots per inch truncates to 0 and is refused, as F asks for at
      // least 1.
      const auto mmIn = [&](double loMm, bool loOpen, double hiMm, std::int64_t lo, std::int64_t hi,
                            std::int32_t& target) {
        auto v = p.Real();
        if (!v || (loOpen ? *v <= loMm : *v < loMm) || *v > hiMm) return false;
        auto dots = MmToDots(*v, dotsPerMm, lo, hi);
        if (!dots) return false;
        target = *dots;
        return true;
      };
      const auto factorIn = [&](double hi, double& target) {
        auto v = p.Real();
        if (!v || *v < 0 || *v > hi) return false;
        target = *v;
        return true;
      };
      const auto switchOf = [&](std::uint8_t flag) {
        auto v = p.Digit(1);
        if (!v) return false;
        SetStyle(f.Style, flag, *v == 1);
        return true;
      };
      const auto colourOf = [&](std::uint32_t& target) {
        auto v = p.Hex(6);
        if (!v) return false;
        target = *v;
        return true;
      };
      // Measured from FrameRect, so margins replace each other and do not add up: 10 followed by
      // 20 gives 20. A margin that would leave no area, such as 50 in a frame 100 wide, changes
      // nothing, yet the command still counts as read.
      const auto margin = [&](std::int32_t m) {
        const XEL_PrintRect& fr = FrameRect;
        if (static_cast<std::int64_t>(fr.Left) + m < static_cast<std::int64_t>(fr.Right) - m &&
            static_cast<std::int64_t>(fr.Top) + m < static_cast<std::int64_t>(fr.Bottom) - m) {
          TextRect = {fr.Left + m, fr.Top + m, fr.Right - m, fr.Bottom - m};
          st.Margin = m;
        }
      };
      switch (letter) {
        case u'-':
        case u'^':
          if (!words_.empty() && words_.back().HasText) {
            // Marks a permitted break after the word. The 1 is a placeholder that Measure replaces
            // by a width; a caret leaves HyphenChar at 0, so a break there shows no hyphen.
            words_.back().BreakMark = 1;
            words_.back().HyphenChar = letter == u'-' ? u'-' : 0;
          }
          break;
        case u'_':
          // Stored as text and not as a space run, so it holds its neighbours together on one line
          // and is not stretched when justifying.
          AddTextWord(u" ");
          break;
        case u'=':
          LineEnd();
          break;
        // Takes the next unit literally, which is how the escape character itself gets into the
        // text: with '/' as escape, "/t/" prints one slash.
        case u't':
          if (p.pos >= text.size()) {
            ok = false;
          } else if (text[p.pos] == u'\n') {
            ++p.pos;
            LineEnd();
          } else {
            AddTextWord(text.substr(p.pos++, 1));
          }
          break;
        case u'x':
          if (auto v = p.Hex(4)) {
            if (*v == 0x000A) {
              LineEnd();
            } else {
              // One UTF-16 unit per command, so a character beyond the basic plane needs two in a
              // row; Layout joins them into one word before measuring.
              const char16_t unit = static_cast<char16_t>(*v);
              AddTextWord(std::u16string_view(&unit, 1));
            }
          } else {
            ok = false;
          }
          break;
        case u'0':
          f.Style &= ~(kPrintSuperscript | kPrintSubscript);
          break;
        case u'1':
          f.Style = (f.Style & ~kPrintSubscript) | kPrintSuperscript;
          break;
        case u'2':
          f.Style = (f.Style & ~kPrintSuperscript) | kPrintSubscript;
          break;
        case u'b':
          ok = switchOf(kPrintBold);
          break;
        case u'i':
          ok = switchOf(kPrintItalic);
          break;
        case u'u':
          ok = switchOf(kPrintUnderline);
          break;
        case u's':
          ok = switchOf(kPrintStrikeOut);
          break;
        case u'z':
          ok = switchOf(kPrintBackFill);
          break;
        case u'f':
          if (auto v = p.Terminated(255))
            f.Name = XELWideString::ToAnsiString(XELWideString(*v));
          else
            ok = false;
          break;
        case u'h':
          ok = integerIn(1, 65536, f.Height);
          break;
        case u'F':
          ok = mmIn(0, true, 1000, 1, 65536, f.Height);
          break;
        case u'H':
          if (auto v = p.Real(); v && *v > 0 && *v <= 256) {
            // Rounds to the nearest dot, halves upward: a base of 25 with factor 0.5 gives 13.
            const double h = std::floor(BaseFontHeight * *v + 0.5);
            if (h >= 1)
              f.Height = static_cast<std::int32_t>(h);
            else
              ok = false;
          } else {
            ok = false;
          }
          break;
        case u'j':
          ok = integerIn(0, 65536, f.LineHeight);
          break;
        case u'o':
          ok = integerIn(-65536, 65536, f.BaselineOffset);
          break;
        case u'c':
          ok = colourOf(f.Color);
          break;
        case u'C':
          ok = colourOf(f.BackColor);
          break;
        case u'g':
          ok = colourOf(st.FrameColor);
          break;
        // Replaces all flags at once. LineEnd looks at them while parsing, so the paragraph flag
        // acts on line ends after this point; the flags for wrapping, shrinking and height are
        // read after parsing, where the last value holds for the whole text.
        case u'p':
          if (auto v = p.Hex(2))
            st.LayoutFlags = static_cast<std::uint8_t>(*v);
          else
            ok = false;
          break;
        case u'a':
        case u'v':
        case u'y':
        case u'e': {
          // The highest digit differs by command: 3 for a, 4 for e, 2 for v and y. A larger one
          // makes the command read as text.
          const int max = letter == u'a' ? 3 : letter == u'e' ? 4 : 2;
          if (auto v = p.Digit(max)) {
            std::uint8_t& target = letter == u'a'   ? st.Alignment
                                   : letter == u'v' ? st.VerticalAlignment
                                   : letter == u'y' ? st.DrawMode
                                                    : st.FrameStyle;
            target = static_cast<std::uint8_t>(*v);
          } else {
            ok = false;
          }
          break;
        }
        case u'l':
          if (p.pos + 4 <= text.size() && std::all_of(text.begin() + p.pos, text.begin() + p.pos + 4, IsHex)) {
            // Digits in the order bottom, right, top, left.
            std::uint8_t sides = 0;
            // The lowest bit of each digit counts: "1010" sets 0x8 and 0x2, bottom and top, the
            // same bits that DrawFrame tests.
            for (int k = 0; k < 4; ++k)
              if (HexValue(text[p.pos + k]) & 1) sides |= static_cast<std::uint8_t>(0x8 >> k);
            st.FrameSides = sides;
            p.pos += 4;
          } else {
            ok = false;
          }
          break;
        case u'd':
          ok = integerIn(0, 65536, st.FrameWidth);
          break;
        case u'D':
          ok = mmIn(0, false, 1000, 0, 65536, st.FrameWidth);
          break;
        case u'n':
          ok = integerIn(0, 1048576, st.FirstIndent);
          break;
        case u'N':
          ok = mmIn(0, false, 1000, 0, 1048576, st.FirstIndent);
          break;
        case u'm':
          ok = integerIn(0, 1048576, st.LeftIndent);
          break;
        case u'M':
          ok = mmIn(0, false, 1000, 0, 1048576, st.LeftIndent);
          break;
        case u'k':
          ok = integerIn(0, 1048576, st.RightIndent);
          break;
        case u'K':
          ok = mmIn(0, false, 1000, 0, 1048576, st.RightIndent);
          break;
        case u'A': {
          // A local value, so that st.Margin changes only if the margin also leaves some area.
          std::int32_t m = 0;
          if ((ok = integerIn(0, 1048576, m))) margin(m);
          break;
        }
        case u'B': {
          std::int32_t m = 0;
          if ((ok = mmIn(0, false, 1000, 0, 1048576, m))) margin(m);
          break;
        }
        case u'L':
          ok = factorIn(16, st.LineSpacing);
          break;
        case u'P':
          ok = factorIn(16, st.ParagraphSpacing);
          break;
        // FillFrame lies outside State, so the r command does not undo it.
        case u'q':
          FillFrame = true;
          break;
        // One level only: a second w overwrites the first.
        case u'w':
          SavedState = State;
          break;
        case u'r':
          State = SavedState;
          break;
        default:
          ok = false;
      }
      // A bad command reads as text from its letter on.
      i = ok ? p.pos : i + 1;
      // With '/' as escape, "/b7 x" drops the slash and prints "b7 x". If the letter is a space, a
      // control character or another escape character, nothing is added here and the main loop
      // handles that unit next.
      if (!ok) {
        std::size_t end = i;
        while (end < text.size() && text[end] > 32 && text[end] != State.EscapeChar) ++end;
        if (end > i) {
          AddTextWord(text.substr(i, end - i));
          atLineStart_ = false;
          i = end;
        }
      }
      continue;
    }
    if (c == u'\n') {
      ++i;
      LineEnd();
    } else if (c < 32) {
      // Other control characters vanish, so a carriage return before a line feed does not make a
      // second line end.
      ++i;
    } else if (c == u' ') {
      std::size_t end = i;
      while (end < text.size() && text[end] == u' ' && !(escape == u' ')) ++end;
      if (end == i) end = i + 1;
      // Leading spaces become text with a fixed width. Elsewhere a run of spaces is one word with
      // a count, and such runs are where lines may wrap and where justification adds room.
      if (atLineStart_) {
        AddTextWord(text.substr(i, end - i));
      } else {
        Word& w = AddWord();
        w.SpaceCount = static_cast<std::int32_t>(end - i);
      }
      i = end;
    } else {
      std::size_t end = i;
      while (end < text.size() && text[end] > 32 && (escape == 0 || text[end] != escape)) ++end;
      AddTextWord(text.substr(i, end - i));
      atLineStart_ = false;
      i = end;
    }
  }

  const int result = (State.LayoutFlags & kPrintShrink) ? LayoutToFit() : Layout();
  // No usable positions exist after this result, so the words go and Draw is left with just the
  // frame and its fill.
  if (result == 1) words_.clear();
  return result;
}

// ---------------------------------------------------------------- layout

std::int32_t XEL_PrintEngine_Page_Text::Scale(std::int32_t v) const {
  if (Shrink == 1.0) return v;
  // Rounds halves upward for both signs, as baseline offsets may be negative: at 0.5, 25 becomes
  // 13 and -25 becomes -12.
  return static_cast<std::int32_t>(std::floor(v * Shrink + 0.5));
}

// Has to run before a TextExtent or output call for the word, as the canvas works with the
// selected font. Superscript and subscript are not passed on; they show through ActualHeight and
// the position.
void XEL_PrintEngine_Page_Text::SelectWordFont(const Word& w, bool withDecoration, bool clearBrush) {
  std::uint8_t style = w.Font.Style & (kPrintBold | kPrintItalic);
  if (withDecoration) style |= w.Font.Style & (kPrintUnderline | kPrintStrikeOut);
  Canvas->SelectFont(w.Font.Name, w.ActualHeight, style, w.Font.Color);
  const bool solid = !clearBrush && (w.Font.Style & kPrintBackFill) != 0;
  Canvas->SetBrush(solid, solid ? w.Font.BackColor : Canvas->BrushColor());
}

// Depends on Shrink and on the word's text, so it must run again after either changes.
void XEL_PrintEngine_Page_Text::Measure(Word& w) {
  // A cell height of 0 would select the platform's default font, not a
  // small one: a shrunk font keeps at least one dot.
  w.ScaledHeight = std::max(1, Scale(w.Font.Height));
  w.ActualHeight = w.ScaledHeight;
  const bool script = (w.Font.Style & (kPrintSuperscript | kPrintSubscript)) != 0;
  // Script words get 0.7 of the height: 40 at a Shrink of 0.5 gives 14, while ScaledHeight is 20.
  if (script) w.ActualHeight = std::max(1, static_cast<std::int32_t>(std::floor(w.Font.Height * Shrink * 0.7 + 0.5)));
  LargestFontHeight = std::max(LargestFontHeight, w.ActualHeight);
  SelectWordFont(w, true, false);
  if (w.HasText) {
    const XEL_PrintSize s = Canvas->TextExtent(w.Text);
    w.Width = s.cx;
    w.Height = s.cy;
  } else {
    const XEL_PrintSize s = Canvas->TextExtent(u" ");
    // The product is formed in 64 bits and capped, since a long run could pass the 32-bit range. A
    // paragraph marker gets width 0 but keeps its height.
    w.Width =
        static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(s.cx) * w.SpaceCount, INT32_MAX));
    w.Height = s.cy;
  }
  // Layout sets words on the line's bottom, so the extra height lifts a superscript; a subscript
  // is moved back down there.
  if (script) w.Height += w.ScaledHeight - w.ActualHeight;
  if (w.BreakMark != 0) {
    const char16_t hyphen = w.HyphenChar != 0 ? w.HyphenChar : u' ';
    // At least 1, because 0 means no mark. Measuring again also makes a negative mark positive,
    // which clears the break chosen by an earlier pass.
    w.BreakMark = std::max(1, Canvas->TextExtent(std::u16string_view(&hyphen, 1)).cx);
  }
}

// Can be run repeatedly on the same list, as LayoutToFit does: merging and measuring first take
// back the splits and used marks of the pass before. Lines are then filled and placed one at a
// time, with the result codes that SetText describes.
int XEL_PrintEngine_Page_Text::Layout() {
  // 1. Merge adjacent text words of equal format (undoing earlier splits).
  for (auto it = words_.begin(); it != words_.end();) {
    auto next = std::next(it);
    // A break mark must stay at the end of its word, so a marked word is not joined to the next.
    // After a merge the iterator stays put, to test the longer word against its new neighbour.
    if (next != words_.end() && it->HasText && next->HasText && it->Paragraph == next->Paragraph &&
        it->BreakMark == 0 && it->Font == next->Font) {
      it->Text += next->Text;
      it->BreakMark = next->BreakMark;
      it->HyphenChar = next->HyphenChar;
      words_.erase(next);
    } else {
      it = next;
    }
  }
  // 2, 3. Measure.
  LargestFontHeight = TotalHeight = WidestExtent = 0;
  for (Word& w : words_) Measure(w);

  const XEL_PrintEngine_Text_State& st = State;
  const std::int64_t rectWidth = static_cast<std::int64_t>(TextRect.Right) - TextRect.Left;
  const bool justify = st.Alignment == 3;
  std::int64_t lineTop = 0;
  int result = 0;
  auto start = words_.begin();
  std::vector<WordList::iterator> line;
  // Without kPrintParagraphs this stays at the end of the list, and the whole text is filled as
  // one paragraph.
  auto paraEnd = words_.end();
  std::int32_t paraNumber = 0;
  bool paraKnown = false;
  while (start != words_.end()) {
    // Indent and available width.
    std::int64_t indent = st.FirstIndent;
    // FirstIndent applies to the first line and after a paragraph marker, recognised by having
    // neither text nor spaces. Any other predecessor means a continued line.
    if (start != words_.begin()) {
      const Word& prev = *std::prev(start);
      if (prev.HasText || prev.SpaceCount > 0) indent = st.LeftIndent;
    }
    if (st.Alignment == 1 || st.Alignment == 2) indent = st.LeftIndent;
    const std::int64_t available = rectWidth - st.RightIndent - indent;
    if (available <= 0) return 1;

    // The paragraph's end is found once per paragraph, not once per line.
    if ((st.LayoutFlags & kPrintParagraphs) && (!paraKnown || start->Paragraph != paraNumber)) {
      paraNumber = start->Paragraph;
      paraEnd = std::next(start);
      while (paraEnd != words_.end() && paraEnd->Paragraph == paraNumber) ++paraEnd;
      paraKnown = true;
    }

    // Fill.
    std::int64_t used = 0, pending = 0, stretch = 0;
    // Stays true if filling runs up to the paragraph's end; such a line is not justified and is
    // followed by paragraph spacing.
    bool endedAtParagraph = true;
    auto it = start;
    while (it != paraEnd) {
      if (!it->HasText) {
        // Spaces are held back until a text word follows on this line, so trailing ones neither
        // force a wrap nor count in its width.
        pending += it->Width;
        ++it;
        continue;
      }
      // The chunk (this text word and those directly after it) is walked
      // forward only as far as it can fit: the rightmost break mark that fits
      // lies before the first word that passes the room, so long texts cost
      // no more than their lines.
      const std::int64_t room = available - used - pending;
      std::int64_t prefix = 0;
      auto c = it;
      auto fitMark = words_.end();
      std::int64_t fitWidth = 0;
      bool whole = true;
      for (; c != paraEnd && c->HasText; ++c) {
        if (!(st.LayoutFlags & kPrintNoWrap) && prefix + c->Width > room) {
          whole = false;
          break;
        }
        prefix += c->Width;
        if (c->BreakMark != 0) {
          const std::int64_t hyphen = c->HyphenChar != 0 ? c->BreakMark : 0;
          // A hyphen has to fit as well: with room for 50, a part of 47 and a hyphen of 4 do not
          // count as fitting.
          if (prefix + hyphen <= room) fitMark = c, fitWidth = prefix + hyphen;
        }
      }
      if (whole) {
        used += pending + prefix;
        stretch += pending;
        pending = 0;
        it = c;
        continue;
      }
      endedAtParagraph = false;
      if (fitMark != words_.end()) {
        used += pending + fitWidth;
        stretch += pending;
        pending = 0;
        // The negative sign records that the line breaks here; placement then reserves the
        // hyphen's width and Draw adds the character.
        if (fitMark->HyphenChar != 0) fitMark->BreakMark = -fitMark->BreakMark;
        it = std::next(fitMark);
        break;
      }
      if (used > 0) break;  // the chunk starts the next line
      // The chunk alone is too wide: break it between characters, in the
      // last of its words whose start still lies within the width.
      if (result != 2) result = 3;
      // Words that fit completely are passed over, so the split falls in the one that crosses the
      // edge.
      for (;;) {
        const auto after = std::next(c);
        if (after == paraEnd || !after->HasText || prefix + c->Width > available) break;
        prefix += c->Width;
        c = after;
      }
      // The longest head that fits; head widths grow with their length, so
      // a gallop and a bisection find what a scan from the longest would.
      SelectWordFont(*c, true, false);
      const std::u16string_view units(c->Text);
      const auto headFits = [&](std::size_t n) {
        return prefix + Canvas->TextExtent(units.substr(0, n)).cx <= available;
      };
      // The full length is left out, so a split leaves at least one unit for the next line.
      const std::size_t most = units.empty() ? 0 : units.size() - 1;
      std::size_t lo = 0, hi = 1;
      while (hi <= most && headFits(hi)) lo = hi, hi *= 2;
      // Example with 100 units of which 37 fit: the gallop accepts 32 and fails at 64, leaving 32
      // to 63. The bisection tries 48, 40, 36, 38 and 37 and ends at 37.
      hi = std::min(hi - 1, most);
      while (lo < hi) {
        // Rounded up, so that lo = mid makes progress even when lo and hi are neighbours.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (headFits(mid))
          lo = mid;
        else
          hi = mid - 1;
      }
      if (lo > 0) {
        // Copied before the head is cut, so the rest keeps the break mark and hyphen that belong
        // to the word's end. With its own mark cleared, the head can be merged with the rest in
        // the next pass.
        Word rest = *c;
        rest.Text.erase(0, lo);
        c->Text.resize(lo);
        c->BreakMark = 0;
        c->HyphenChar = 0;
        Measure(*c);
        auto r = words_.insert(std::next(c), std::move(rest));
        Measure(*r);
        used = pending + prefix + c->Width;
        it = r;
      } else {
        used = pending + prefix;
        it = c;
      }
      stretch += pending;
      pending = 0;
      // Not one character fits. Without this return the next line would start at the same word and
      // the loop would not end.
      if (used <= 0) return 1;
      break;
    }
    const auto lineEnd = it;
    const bool atTextEnd = lineEnd == words_.end();

    // Place the line's words.
    std::int64_t free = std::max<std::int64_t>(available - used, 0);
    std::int64_t x = 0;
    std::int64_t lineHeight = 0;
    line.clear();
    for (auto w = start; w != lineEnd; ++w) {
      line.push_back(w);
      // A LineHeight set for the word replaces its measured height, even if smaller; the largest
      // value on the line decides.
      const std::int64_t lh = w->Font.LineHeight > 0 ? Scale(w->Font.LineHeight) : w->Height;
      lineHeight = std::max(lineHeight, lh);
    }
    const bool stretchLine = justify && !endedAtParagraph;
    std::size_t spacesFrom = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
      Word& w = *line[k];
      if (!w.HasText) continue;
      for (std::size_t s = spacesFrom; s < k; ++s) {
        Word& sp = *line[s];
        std::int64_t drawn = sp.Width;
        if (stretchLine && stretch > 0) {
          // Each run takes its share of what is left, so rounding loses no dots. Two runs of 10
          // with 5 free: the first gets 25 * 10 / 20 = 12, the second 13 * 10 / 10 = 13, together
          // 25.
          drawn = static_cast<std::int64_t>(static_cast<double>(stretch + free) * sp.Width / stretch);
          stretch -= sp.Width;
          free -= drawn - sp.Width;
        }
        sp.DrawnWidth = static_cast<std::int32_t>(drawn);
        sp.X = static_cast<std::int32_t>(indent + x);
        x += drawn;
      }
      spacesFrom = k + 1;
      w.X = static_cast<std::int32_t>(indent + x);
      x += w.Width;
      if (w.BreakMark < 0) x += -w.BreakMark;
    }
    for (std::size_t s = spacesFrom; s < line.size(); ++s) {
      // Spaces at the line's end get no width, which keeps Draw from underlining or filling them.
      line[s]->DrawnWidth = 0;
      line[s]->X = static_cast<std::int32_t>(indent + x);
    }
    std::int64_t offset = 0;
    if (st.Alignment == 1)
      offset = std::max<std::int64_t>((available - x) >> 1, 0);
    else if (st.Alignment == 2)
      offset = std::max<std::int64_t>(available - x, 0);
    const std::int64_t extent = offset + indent + x + st.RightIndent;
    WidestExtent = static_cast<std::int32_t>(std::max<std::int64_t>(WidestExtent, extent));
    if (rectWidth < WidestExtent) result = 2;
    for (auto* wp = line.data(); wp != line.data() + line.size(); ++wp) {
      Word& w = **wp;
      // X becomes a canvas coordinate here, while Y stays relative to the top of the text; Draw
      // and WordAt bring in VerticalOffset.
      w.X = static_cast<std::int32_t>(w.X + TextRect.Left + offset);
      std::int64_t y = lineTop + lineHeight - w.Height + Scale(w.Font.BaselineOffset);
      if ((w.Font.Style & kPrintSubscript) && !(w.Font.Style & kPrintSuperscript) && w.ScaledHeight > w.ActualHeight)
        y += w.ScaledHeight - w.ActualHeight;
      w.Y = static_cast<std::int32_t>(y);
    }
    // Taken before spacing is added, so the gap after the last line does not count. With a line
    // height of 40, a LineSpacing of 1.5 and a ParagraphSpacing of 0.5, the next paragraph starts
    // 80 lower.
    TotalHeight = static_cast<std::int32_t>(lineTop + lineHeight);
    lineTop = static_cast<std::int64_t>(lineTop + lineHeight * st.LineSpacing);
    if (endedAtParagraph && !atTextEnd) lineTop = static_cast<std::int64_t>(lineTop + lineHeight * st.ParagraphSpacing);
    start = lineEnd;
  }
  const std::int64_t textHeight = static_cast<std::int64_t>(TextRect.Bottom) - TextRect.Top;
  // Overrides a 3, so a text that is both broken and too tall reports 2.
  if (!(st.LayoutFlags & kPrintIgnoreHeight) && textHeight < TotalHeight) result = 2;
  std::int64_t voffset = TextRect.Top;
  if (st.VerticalAlignment == 1)
    voffset += std::max<std::int64_t>(textHeight - TotalHeight, 0) >> 1;
  else if (st.VerticalAlignment == 2)
    voffset += std::max<std::int64_t>(textHeight - TotalHeight, 0);
  VerticalOffset = static_cast<std::int32_t>(voffset);
  return result;
}

// Bisects the factor between 0 and 1 when the full size does not fit. Words broken between
// characters count as a misfit only with kPrintShrinkBroken.
int XEL_PrintEngine_Page_Text::LayoutToFit() {
  const auto fits = [&](int r) { return r != 2 && !(r == 3 && (State.LayoutFlags & kPrintShrinkBroken)); };
  Shrink = 1.0;
  int result = Layout();
  if (fits(result)) return result;
  // Read now, because further layouts overwrite LargestFontHeight. It sets the precision: the
  // search ends once the bounds differ by less than one dot of the largest font, after six
  // halvings for a height of 40.
  const double size = LargestFontHeight;
  double low = 0.0, high = 1.0;
  bool lastFits = false;
  do {
    Shrink = (low + high) / 2;
    result = Layout();
    lastFits = fits(result);
    (lastFits ? low : high) = Shrink;
  } while ((high - low) * size >= 1);
  // The words still hold the positions of the failed last try, so the best fitting factor is laid
  // out again.
  if (!lastFits) {
    Shrink = low;
    result = Layout();
  }
  return result;
}

// ---------------------------------------------------------------- drawing

namespace {

// For rectangles that do not meet, the result has its right edge left of its left edge, or its
// bottom above its top.
XEL_PrintRect Intersect(const XEL_PrintRect& a, const XEL_PrintRect& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

}  // namespace

// One space output again and again across the run's box, clipped to it, so
// that underline, strikeout and background fill cover exactly the box.
void XEL_PrintEngine_Page_Text::DrawSpaceRun(const Word& w, std::int32_t x, std::int32_t y, std::int32_t width,
                                             bool clipToFrame) {
  XEL_PrintRect box{x, y, x + width, y + w.Height};
  if (clipToFrame) box = Intersect(box, FrameRect);
  // Uses the font the caller has selected. The minimum of 1 keeps the loop advancing; with spaces
  // 10 wide, a width of 25 takes three outputs, the last one clipped.
  const std::int32_t step = std::max(1, Canvas->TextExtent(u" ").cx);
  for (std::int64_t px = x; px < static_cast<std::int64_t>(x) + width; px += step)
    Canvas->ExtTextOutClipped(static_cast<std::int32_t>(px), y, box, u" ");
}

// The underline or strikeout of a superscript or subscript word, at the
// normal size and position, so that it lines up with its neighbours'.
void XEL_PrintEngine_Page_Text::DrawDecoration(const Word& w, bool clipToFrame) {
  // Works on a copy, so the stored word keeps its script style and position. It must be drawn
  // before the word's characters, since a back fill would cover them.
  Word plain = w;
  plain.Font.Style &= ~(kPrintSuperscript | kPrintSubscript);
  plain.ActualHeight = w.ScaledHeight;
  if ((w.Font.Style & kPrintSubscript) && !(w.Font.Style & kPrintSuperscript) && w.ScaledHeight > w.ActualHeight)
    plain.Y -= w.ScaledHeight - w.ActualHeight;
  SelectWordFont(plain, true, false);
  DrawSpaceRun(plain, plain.X, plain.Y + VerticalOffset, plain.Width, clipToFrame);
}

void XEL_PrintEngine_Page_Text::Draw() {
  if (Canvas == nullptr) return;
  Canvas->BeginDraw();
  const XEL_PrintEngine_Text_State& st = State;
  if (FillFrame) {
    const bool solid = Canvas->BrushSolid();
    const std::uint32_t colour = Canvas->BrushColor();
    // The colour is the one in force at the end of the text, and the canvas gets its former brush
    // back.
    Canvas->SetBrush(true, st.Font.BackColor);
    Canvas->FillRect(FrameRect);
    Canvas->SetBrush(solid, colour);
  }
  const bool clip = st.DrawMode == 1;
  const auto isScript = [](const Word& w) { return (w.Font.Style & (kPrintSuperscript | kPrintSubscript)) != 0; };
  const auto isDecorated = [](const Word& w) { return (w.Font.Style & (kPrintUnderline | kPrintStrikeOut)) != 0; };
  const auto output = [&](const Word& w, bool clipped) {
    std::u16string_view text = w.Text;
    std::u16string withHyphen;
    if (w.BreakMark < 0 && w.HyphenChar != 0) {
      // The hyphen goes into a local string that outlives the view on it; the word's own text must
      // not change, or the next layout would measure the hyphen as part of it.
      withHyphen = w.Text + w.HyphenChar;
      text = withHyphen;
    }
    if (clipped)
      Canvas->ExtTextOutClipped(w.X, w.Y + VerticalOffset, FrameRect, text);
    else
      Canvas->TextOut(w.X, w.Y + VerticalOffset, text);
  };
  const auto drawSpaces = [&](const Word& w, bool clipped) {
    if (w.HasText || w.DrawnWidth <= 0) return;
    if (!(w.Font.Style & (kPrintUnderline | kPrintStrikeOut | kPrintBackFill))) return;
    SelectWordFont(w, true, false);
    DrawSpaceRun(w, w.X, w.Y + VerticalOffset, w.DrawnWidth, clipped);
  };
  // Two passes: fills and space runs first, then the characters with a clear brush, so that one
  // word's background cannot cover parts of a neighbour's letters that reach into it.
  if (st.DrawMode == 2) {
    for (const Word& w : words_) {
      if (w.HasText) {
        SelectWordFont(w, true, false);
        if (Canvas->BrushSolid())
          Canvas->FillRect(
              Intersect({w.X, w.Y + VerticalOffset, w.X + w.Width, w.Y + VerticalOffset + w.Height}, FrameRect));
        if (isScript(w) && isDecorated(w)) DrawDecoration(w, false);
      } else {
        drawSpaces(w, false);
      }
    }
    for (const Word& w : words_) {
      if (!w.HasText) continue;
      SelectWordFont(w, !isScript(w), true);
      output(w, false);
    }
  } else {
    for (const Word& w : words_) {
      if (!w.HasText) {
        drawSpaces(w, clip);
      } else if (isScript(w) && isDecorated(w)) {
        DrawDecoration(w, clip);
        // No decoration and a clear brush, as DrawDecoration has just put the line and the fill
        // there.
        SelectWordFont(w, false, true);
        output(w, clip);
      } else {
        SelectWordFont(w, true, false);
        output(w, clip);
      }
    }
  }
  // Drawn last, so the frame lies over the fill and the text.
  DrawFrame();
  Canvas->EndDraw();
}

// Style 0 draws lines with the pen. Styles 1 to 3 fill bars inside, across or outside the
// rectangle's edge; other values draw nothing.
void XEL_PrintEngine_Page_Text::DrawFrame() {
  const XEL_PrintEngine_Text_State& st = State;
  const XEL_PrintRect& r = FrameRect;
  const std::uint8_t sides = st.FrameSides;
  if (st.FrameStyle == 0) {
    Canvas->SetPen(st.FrameColor, st.FrameWidth);
    // One path: top, right, bottom, left, moving only after a gap.
    const std::int32_t xs[5] = {r.Left, r.Right, r.Right, r.Left, r.Left};
    const std::int32_t ys[5] = {r.Top, r.Top, r.Bottom, r.Bottom, r.Top};
    // Entry k is the side from corner k to corner k + 1 in the tables above, so the three arrays
    // must stay in step.
    const std::uint8_t order[4] = {0x2, 0x4, 0x8, 0x1};
    bool previous = false;
    for (int k = 0; k < 4; ++k) {
      if (!(sides & order[k])) {
        previous = false;
        continue;
      }
      if (!previous) Canvas->MoveTo(xs[k], ys[k]);
      Canvas->LineTo(xs[k + 1], ys[k + 1]);
      previous = true;
    }
  } else if (st.FrameStyle >= 1 && st.FrameStyle <= 3) {
    const std::int32_t w = st.FrameWidth;
    std::int32_t inside = 0, outside = 0;
    if (st.FrameStyle == 1) inside = w;
    // Rounded up on both sides: a width of 5 gives 3 inside and 3 outside.
    if (st.FrameStyle == 2) inside = outside = (w + 1) / 2;
    if (st.FrameStyle == 3) outside = w;
    const bool solid = Canvas->BrushSolid();
    const std::uint32_t colour = Canvas->BrushColor();
    Canvas->SetBrush(true, st.FrameColor);
    // Bars run past the corners by the outside part, so adjoining sides meet without a notch.
    if (sides & 0x2) Canvas->FillRect({r.Left - outside, r.Top - outside, r.Right + outside, r.Top + inside});
    if (sides & 0x8) Canvas->FillRect({r.Left - outside, r.Bottom - inside, r.Right + outside, r.Bottom + outside});
    if (sides & 0x1) Canvas->FillRect({r.Left - outside, r.Top - outside, r.Left + inside, r.Bottom + outside});
    if (sides & 0x4) Canvas->FillRect({r.Right - inside, r.Top - outside, r.Right + outside, r.Bottom + outside});
    Canvas->SetBrush(solid, colour);
  }
}

// The pointer refers into the word list and becomes invalid with the next SetText.
const XEL_PrintEngine_Page_Text_Word* XEL_PrintEngine_Page_Text::WordAt(std::int32_t x, std::int32_t y) const {
  const std::int64_t ry = static_cast<std::int64_t>(y) - VerticalOffset;
  for (const Word& w : words_) {
    if (w.Y > ry) return nullptr;
    // Left and top edges belong to the word, right and bottom do not: X 10 with width 20 covers 10
    // to 29, so adjoining words do not both claim a point. Space runs are not reported.
    if (w.HasText && x >= w.X && x < static_cast<std::int64_t>(w.X) + w.Width &&
        ry < static_cast<std::int64_t>(w.Y) + w.Height)
      return &w;
  }
  return nullptr;
}
