/*
 * Converts an RTF document, read from a file or from memory, into the items of an XELImport
 * engine. A successful OpenFile or OpenMemory must come before Import, which walks the bytes once:
 * braces push and pop a state, a backslash goes through ReadControl and Translate to Special, and
 * other text goes through PlainByte and Decode. Text and character control words meet in
 * Character, which applies the current group's destination and suppressions before writing.
 * Formatting words only change the state; FlushFormatting writes the difference just before the
 * next character. The open functions return true on failure, while Import returns 0 on success.
 */
#include "XEL_Rtf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "XEL_Import.h"
#include "XEL_MarkupTables.h"
#include "core/XEL_FilesSystem.h"
#include "platform/win/win_codepage.h"

namespace {

// The version digit after "rtf" is not part of the test. OpenFile reads exactly these five bytes,
// so its buffer must change along with this text.
constexpr std::string_view kSignature = "{\\rtf";

bool IsLetter(std::int32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(std::int32_t c) {
  return c >= '0' && c <= '9';
}
// The end-of-input value -1 also gives -1 here, so callers can pass the result of Byte without
// testing it first.
std::int32_t HexValue(std::int32_t c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RTF character set to code page.
constexpr std::array<std::pair<std::int32_t, std::int32_t>, 31> kCharsets = {{
    {0, 1252},   {1, 0},      {2, 42},     {77, 10000}, {78, 10001}, {79, 10003}, {80, 10008}, {81, 10002},
    {83, 10005}, {84, 10004}, {85, 10006}, {86, 10081}, {87, 10021}, {88, 10029}, {89, 10007}, {128, 932},
    {129, 949},  {130, 1361}, {134, 936},  {136, 950},  {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255},
    {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}, {254, 437},  {255, 850},
}};

}  // namespace

// What a control word does.
enum class XELRtfAction : std::uint8_t {
  None,  // a known word without effect
  // The entry's value is the UTF-16 unit to write.
  Char,
  Skip,  // a destination that is not read
  Bold,
  Italic,
  Underline,
  FontSize,
  Record,  // indents, section and document properties: no effect on the output
  Plain,
  ColourFore,
  Font,
  Charset,
  AnsiCodePage,
  Unicode,
  UnicodeSkip,
  Align,
  HexByte,
  // The "\*" mark, which changes how Translate treats the next control word if that one is
  // unknown.
  Optional,
  Bin,
  FontTable,
  ColourTable,
  Red,
  Green,
  Blue,
  Info,
  Author,
  Title,
  Footnote,
  Upr,
  Ud,
  Shape,
  Picture,
  // The entry's value becomes the subCode of the current picture.
  PictureKind,
};

// One entry of the keyword table. Parameter rule: 0 any, 1 none or 0-8,
// 2 a parameter is required. The value is the default when useDefault is
// set or the word has none.
struct XELRtfKeyword {
  // Without the backslash, and case matters. One-character symbols such as "{" or "~" are entries
  // like the words.
  const char* word;
  std::int32_t defaultValue;
  // Makes the word ignore its parameter: "\qc5" still gives 2.
  bool useDefault;
  std::uint8_t rule;
  XELRtfAction action;
};

#define XEL_RTF_KEYWORDS(K)                \
  K("b", 1, false, 1, Bold)                \
  K("i", 1, false, 1, Italic)              \
  K("u", 1, false, 1, Underline)           \
  K("fs", 0, false, 2, FontSize)           \
  K("plain", 0, false, 0, Plain)           \
  K("cf", 0, false, 2, ColourFore)         \
  K("f", 0, false, 2, Font)                \
  K("fcharset", 0, false, 2, Charset)      \
  K("ansicpg", 0, false, 0, AnsiCodePage)  \
  K("u", 0, false, 2, Unicode)             \
  K("uc", 1, false, 0, UnicodeSkip)        \
  K("ql", 0, true, 0, Align)               \
  K("qr", 1, true, 0, Align)               \
  K("qc", 2, true, 0, Align)               \
  K("qj", 3, true, 0, Align)               \
  K("li", 0, false, 0, Record)             \
  K("ri", 0, false, 0, Record)             \
  K("fi", 0, false, 0, Record)             \
  K("cols", 1, false, 0, Record)           \
  K("sbknone", 0, true, 0, Record)         \
  K("sbkcol", 1, true, 0, Record)          \
  K("sbkeven", 2, true, 0, Record)         \
  K("sbkodd", 3, true, 0, Record)          \
  K("sbkpage", 4, true, 0, Record)         \
  K("pgnx", 0, false, 0, Record)           \
  K("pgny", 0, false, 0, Record)           \
  K("pgndec", 0, true, 0, Record)          \
  K("pgnucrm", 1, true, 0, Record)         \
  K("pgnlcrm", 2, true, 0, Record)         \
  K("pgnucltr", 3, true, 0, Record)        \
  K("pgnlcltr", 4, true, 0, Record)        \
  K("paperw", 12240, false, 0, Record)     \
  K("paperh", 15480, false, 0, Record)     \
  K("margl", 1800, false, 0, Record)       \
  K("margr", 1800, false, 0, Record)       \
  K("margt", 1440, false, 0, Record)       \
  K("margb", 1440, false, 0, Record)       \
  K("pgnstart", 1, true, 0, Record)        \
  K("facingp", 1, true, 0, Record)         \
  K("landscape", 1, true, 0, Record)       \
  K("deff", 0, false, 0, Record)           \
  K("par", 0x0A, false, 0, Char)           \
  K("line", 0x0A, false, 0, Char)          \
  K("row", 0x0A, false, 0, Char)           \
  K("\r", 0x0A, false, 0, Char)            \
  K("\n", 0x0A, false, 0, Char)            \
  K("tab", 0x09, false, 0, Char)           \
  K("cell", 0x20, false, 0, Char)          \
  K("bullet", 0x2022, false, 0, Char)      \
  K("endash", 0x2013, false, 0, Char)      \
  K("emdash", 0x2014, false, 0, Char)      \
  K("lquote", 0x2018, false, 0, Char)      \
  K("rquote", 0x2019, false, 0, Char)      \
  K("ldblquote", 0x201C, false, 0, Char)   \
  K("rdblquote", 0x201D, false, 0, Char)   \
  K("{", '{', false, 0, Char)              \
  K("}", '}', false, 0, Char)              \
  K("\\", '\\', false, 0, Char)            \
  K(":", ':', false, 0, Char)              \
  K("|", '|', false, 0, Char)              \
  K("_", 0x2D, false, 0, Char)             \
  K("~", 0xA0, false, 0, Char)             \
  K("-", 0, false, 0, None)                \
  K("'", 0, false, 0, HexByte)             \
  K("*", 0, false, 0, Optional)            \
  K("bin", 0, false, 0, Bin)               \
  K("deflang", 0, false, 0, None)          \
  K("lang", 0, false, 0, None)             \
  K("langnp", 0, false, 0, None)           \
  K("fonttbl", 0, false, 0, FontTable)     \
  K("colortbl", 0, false, 0, ColourTable)  \
  K("red", 0, false, 2, Red)               \
  K("green", 0, false, 2, Green)           \
  K("blue", 0, false, 2, Blue)             \
  K("info", 0, false, 0, Info)             \
  K("author", 0, false, 0, Author)         \
  K("title", 0, false, 0, Title)           \
  K("footnote", 0, false, 0, Footnote)     \
  K("upr", 0, false, 0, Upr)               \
  K("ud", 0, false, 0, Ud)                 \
  K("sp", 0, false, 0, Shape)              \
  K("sv", 0, false, 0, Shape)              \
  K("sn", 0, false, 0, Shape)              \
  K("pict", 0, false, 0, Picture)          \
  K("jpegblip", 1, true, 0, PictureKind)   \
  K("pngblip", 2, true, 0, PictureKind)    \
  K("shppict", 4, true, 0, PictureKind)    \
  K("nonshppict", 5, true, 0, PictureKind) \
  K("emfblip", 6, true, 0, PictureKind)    \
  K("macpict", 7, true, 0, PictureKind)    \
  K("pmmetafile", 8, true, 0, PictureKind) \
  K("wmetafile", 9, true, 0, PictureKind)  \
  K("wbitmap", 10, true, 0, PictureKind)   \
  K("dibitmap", 11, true, 0, PictureKind)  \
  K("shpinst", 0, false, 0, None)          \
  K("shpinfo", 0, false, 0, None)          \
  K("shpleft", 0, false, 0, None)          \
  K("shptop", 0, false, 0, None)           \
  K("shpbottom", 0, false, 0, None)        \
  K("shpright", 0, false, 0, None)         \
  K("shplid", 0, false, 0, None)           \
  K("shpz", 0, false, 0, None)             \
  K("shpfhdr", 0, false, 0, None)          \
  K("shpbxpage", 0, false, 0, None)        \
  K("shpbxmargin", 0, false, 0, None)      \
  K("shpbxcolumn", 0, false, 0, None)      \
  K("shpbxignore", 0, false, 0, None)      \
  K("shpbypage", 0, false, 0, None)        \
  K("shpbymargin", 0, false, 0, None)      \
  K("shpbypara", 0, false, 0, None)        \
  K("shpbyignore", 0, false, 0, None)      \
  K("shpwrk", 0, false, 0, None)           \
  K("shpwr", 0, false, 0, None)            \
  K("shpfblwtxt", 0, false, 0, None)       \
  K("shplockanchor", 0, false, 0, None)    \
  K("shptxt", 0, false, 0, None)           \
  K("buptim", 0, false, 0, Skip)           \
  K("comment", 0, false, 0, Skip)          \
  K("creatim", 0, false, 0, Skip)          \
  K("doccomm", 0, false, 0, Skip)          \
  K("footer", 0, false, 0, Skip)           \
  K("footerf", 0, false, 0, Skip)          \
  K("footerl", 0, false, 0, Skip)          \
  K("footerr", 0, false, 0, Skip)          \
  K("ftncn", 0, false, 0, Skip)            \
  K("ftnsep", 0, false, 0, Skip)           \
  K("ftnsepc", 0, false, 0, Skip)          \
  K("header", 0, false, 0, Skip)           \
  K("headerf", 0, false, 0, Skip)          \
  K("headerl", 0, false, 0, Skip)          \
  K("headerr", 0, false, 0, Skip)          \
  K("keywords", 0, false, 0, Skip)         \
  K("operator", 0, false, 0, Skip)         \
  K("printim", 0, false, 0, Skip)          \
  K("private1", 0, false, 0, Skip)         \
  K("revtim", 0, false, 0, Skip)           \
  K("rxe", 0, false, 0, Skip)              \
  K("stylesheet", 0, false, 0, Skip)       \
  K("subject", 0, false, 0, Skip)          \
  K("tc", 0, false, 0, Skip)               \
  K("txe", 0, false, 0, Skip)              \
  K("xe", 0, false, 0, Skip)

namespace {

#define XEL_RTF_ENTRY(word, value, useDefault, rule, action) {word, value, useDefault, rule, XELRtfAction::action},
const XELRtfKeyword kKeywords[] = {XEL_RTF_KEYWORDS(XEL_RTF_ENTRY)};
#undef XEL_RTF_ENTRY

// Entry positions sorted by word, table order kept among equal words, so
// that the first entry of a word whose rule admits the parameter wins.
const std::vector<std::uint16_t>& KeywordIndex() {
  // Built once, on first use. strcmp orders by unsigned bytes just as the string_view comparison
  // in Translate does; the binary search there depends on both agreeing.
  static const std::vector<std::uint16_t> index = [] {
    const auto& table = kKeywords;
    std::vector<std::uint16_t> order(std::size(table));
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint16_t>(i);
    // The sort has to be stable: with a plain sort the two "u" entries could change places.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint16_t a, std::uint16_t b) { return std::strcmp(table[a].word, table[b].word) < 0; });
    return order;
  }();
  return index;
}

}  // namespace

// --- Input ------------------------------------------------------------------------

XELRtf::~XELRtf() {
  Reset();
  // An exception that left the destructor would end the program, so a failing close is swallowed
  // here.
  try {
    file_.Close();
  } catch (...) {
    // A read-only file has nothing to write back.
  }
}

// Forgets the source and the tables read from it. With length_ at 0, a later Import finds nothing
// to read. The author and title are left alone; Import clears them itself.
void XELRtf::Reset() {
  memory_ = nullptr;
  fromFile_ = false;
  position_ = length_ = 0;
  colours_.clear();
  // All three component bits set means "the last entry is complete", so the first \red, \green or
  // \blue adds an entry before ColourComponent uses colours_.back().
  componentsGiven_ = 7;
  fonts_.clear();
  states_.clear();
  overflowDepth_ = 0;
}

void XELRtf::Close() {
  file_.Close();
  Reset();
}

// Returns true on failure: the file could not be opened, is too short or does not start with the
// signature.
bool XELRtf::OpenFile(const XELWideString& path) {
  Reset();
  const win::FileHandle handle = XELFileOpen(path, false);
  if (handle == win::INVALID_HANDLE_VALUE) return true;
  file_.Open(handle, 16, 2);
  // The source and length_ must be set before the signature is read, because ReadBytes chooses its
  // source by the one and clips to the other.
  fromFile_ = true;
  length_ = file_.FileSize();
  char head[5];
  if (length_ <= 4 || ReadBytes(head, 5, 0) != 5 || std::string_view(head, 5) != kSignature) {
    Reset();
    return true;
  }
  return false;
}

// Returns true on failure, as OpenFile does. The data are not copied, so the caller must keep them
// alive until the import is done. The length test comes before memcmp, which reads five bytes.
bool XELRtf::OpenMemory(const void* data, std::int32_t length) {
  Reset();
  if (data == nullptr || length <= 4 || std::memcmp(data, kSignature.data(), kSignature.size()) != 0) return true;
  memory_ = static_cast<const std::uint8_t*>(data);
  length_ = length;
  return false;
}

std::int32_t XELRtf::ReadBytes(void* buffer, std::int32_t count, std::int64_t position) {
  // A request that runs past the end is shortened: with length_ 100, five bytes at 98 become two.
  // Nothing to read gives 0.
  if (count <= 0 || position < 0 || position >= length_) return 0;
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, length_ - position));
  if (fromFile_)
    file_.Read(buffer, n, position);
  else if (memory_ != nullptr)
    std::memcpy(buffer, memory_ + position, static_cast<std::size_t>(n));
  else
    return 0;
  return n;
}

std::int32_t XELRtf::Byte(std::int64_t position) {
  // -1 marks the end and lies outside every byte value, so the reading loops need no separate
  // length test.
  if (position >= length_) return -1;
  if (!fromFile_) return memory_[position];
  const std::int32_t b = file_.GetByte(position);
  return b > 255 ? -1 : b;
}

// --- Groups -----------------------------------------------------------------------

void XELRtf::OpenGroup() {
  Current().pendingSkip = 0;
  // Groups nested too deeply are only counted, and they share the deepest stored state. The count
  // lets CloseGroup match their closing braces without popping states of outer groups.
  if (static_cast<std::int32_t>(states_.size()) >= kMaxGroupDepth) {
    ++overflowDepth_;
    return;
  }
  // An inner group starts with everything its parent has set; popping it brings the parent's
  // values back.
  XELRtfState inner = Current();
  // The footnote mark belongs to the group that holds \footnote. If it were inherited, the first
  // inner "}" would already close the footnote.
  inner.footnote = 0;
  inner.maySkip = 1;
  states_.push_back(inner);
}

void XELRtf::CloseGroup() {
  if (overflowDepth_ > 0) {
    --overflowDepth_;
    Current().pendingSkip = 0;
    return;
  }
  // Writes the counterpart of the "{{" that \footnote wrote, once the blanks before it are
  // removed. It has to happen before the pop, while the footnote's own state is still current.
  if (Current().footnote != 0) {
    char16_t last;
    while (!engine_->PeekLastWideChar(last) && last == u' ') engine_->DropLastWideChar();
    Character(u'}');
    Character(u'}');
    Character(u' ');
    Current().footnote = 0;
  }
  Current().pendingSkip = 0;
  if (states_.size() < 2) return;  // a "}" beyond the outermost group
  // Taken before the pop, as the state holding it goes away. Groups inside a picture inherit the
  // pointer, so the buffer is trimmed only when the parent's picture is a different one.
  XELImportBin* picture = Current().picture;
  states_.pop_back();
  // A picture ends with its group: its buffer is trimmed to the data.
  if (picture != nullptr && picture != Current().picture) picture->Shrink();
}

// --- Decoding ---------------------------------------------------------------------

char16_t XELRtf::Decode(std::uint8_t byte) {
  // The page set by the current group's font or by \ansicpg comes first, then the system's ANSI
  // page.
  std::int32_t page = Current().codePage;
  if (page <= 0) page = ansiPage_;
  // The converter is opened only when the page changes. A failure is remembered as well, so an
  // unusable page gives "?" for each byte without being opened again and again.
  if (page != selectedPage_) {
    selectedPage_ = page;
    selectedOk_ = page > 0 && !converter_.Open(page, XELCodepageConverterBase::kDecode);
  }
  if (!selectedOk_) return u'?';
  char16_t out[2];
  return converter_.DecodeInto(&byte, 1, out) > 0 ? out[0] : u'?';
}

// --- Output -----------------------------------------------------------------------

void XELRtf::FlushFormatting(bool withSizeAndColour) {
  XELRtfState& s = Current();
  const auto off = [](std::uint8_t last, std::uint8_t now) { return last != 0 && now == 0; };
  // Also true between two values that are not zero, so going from 1 to 2 writes another "on" code
  // without an "off" before it.
  const auto on = [](std::uint8_t last, std::uint8_t now) { return now != 0 && last != now; };
  // Ends are written in the order italic, underline, bold and starts in the reverse order, so that
  // codes switched together nest properly.
  if (off(lastItalic_, s.italic)) engine_->AppendControl(kXELCodeItalicOff);
  if (off(lastUnderline_, s.underline)) engine_->AppendControl(kXELCodeUnderlineOff);
  if (off(lastBold_, s.bold)) engine_->AppendControl(kXELCodeBoldOff);
  if (on(lastBold_, s.bold)) engine_->AppendControl(kXELCodeBoldOn);
  if (on(lastUnderline_, s.underline)) engine_->AppendControl(kXELCodeUnderlineOn);
  if (on(lastItalic_, s.italic)) engine_->AppendControl(kXELCodeItalicOn);
  lastItalic_ = s.italic;
  lastUnderline_ = s.underline;
  lastBold_ = s.bold;
  // Import passes false at the end of the document, where open styles must be closed but no size
  // or colour is wanted.
  if (!withSizeAndColour) return;
  if (s.fontSize != lastSize_) {
    engine_->AppendControlItem(kXELItemFontSize, static_cast<std::uint32_t>(s.fontSize));
    lastSize_ = s.fontSize;
  }
  if (s.colour != lastColour_) {
    engine_->AppendControlItem(kXELItemColour, s.colour);
    lastColour_ = s.colour;
  }
}

void XELRtf::Character(char16_t unit) {
  // Done first so that private-use Symbol units are translated whatever the font; other units pass
  // unchanged.
  unit = XELSymbolFontToUnicode(unit);
  XELRtfState& s = Current();
  // These destinations keep no characters. They return before the skip count is touched.
  switch (s.destination) {
    case XELRtfDestination::Skip:
    case XELRtfDestination::ColorTable:
    case XELRtfDestination::Info:
    case XELRtfDestination::Picture:
      return;
    default:
      break;
  }
  if (s.pendingSkip > 0) {
    --s.pendingSkip;
    return;
  }
  switch (s.destination) {
    case XELRtfDestination::FontTable:
      if (s.font >= 0) {
        XELRtfFont& font = *fonts_[static_cast<std::size_t>(s.font)];
        // The name arrives one unit at a time, so the cached Symbol test is void after each one.
        font.symbol = 0;
        font.name.push_back(unit);
      }
      return;
    case XELRtfDestination::Author:
    case XELRtfDestination::Title: {
      if (unit < 0x20) return;
      (s.destination == XELRtfDestination::Author ? author_ : title_).push_back(unit);
      return;
    }
    default:
      break;
  }
  // A new line begins, so the next change of alignment needs no line break of its own. This is
  // noted even when the character is suppressed below.
  if (unit == u'\n') s.alignmentChanged = 0;
  if (s.suppressedShape != 0) return;
  if (s.font >= 0) {
    XELRtfFont& font = *fonts_[static_cast<std::size_t>(s.font)];
    // The answer is cached per font: 0 not yet tested, 1 ordinary, 2 Symbol. Only the start of the
    // name is compared, because the ";" that ends a font entry is stored with it.
    if (font.symbol == 0) font.symbol = font.name.starts_with(u"Symbol") ? 2 : 1;
    // In the Symbol font a plain code stands for another character: 0x61 becomes 0xF061 and then
    // 0x03B1.
    if (font.symbol == 2 && unit >= 0x20 && unit <= 0xFF)
      unit = XELSymbolFontToUnicode(static_cast<char16_t>(0xF000 | unit));
  }
  if (s.suppressedUpr != 0) return;
  // Pending formatting is written only now, so style changes with no text between them leave no
  // codes behind.
  FlushFormatting(true);
  engine_->AppendWideChar(unit);
}

void XELRtf::PlainByte(std::uint8_t byte) {
  XELRtfState& s = Current();
  // Text that no destination keeps needs no decoding.
  if (s.destination == XELRtfDestination::Skip || s.destination == XELRtfDestination::ColorTable ||
      s.destination == XELRtfDestination::Info) {
    s.hexMode = 0;
    return;
  }
  if (s.hexMode == 0) {
    Character(Decode(byte));
    return;
  }
  // A byte that is no hexadecimal digit counts as 0.
  const std::int32_t digit = std::max(HexValue(byte), 0);
  if (s.hexMode == 2) {
    hexHigh_ = digit;
    s.hexMode = 1;
    return;
  }
  s.hexMode = 0;
  Character(Decode(static_cast<std::uint8_t>(hexHigh_ << 4 | digit)));
}

// Takes a whole stretch of hexadecimal picture data at once, across blanks and line ends, up to
// the first other byte. Import calls it on a digit, so position_ moves on by at least one.
void XELRtf::PictureRun() {
  XELImportBin* picture = Current().picture;
  std::int64_t p = position_;
  std::int32_t digits = 0;
  run_.clear();
  for (std::int32_t c; (c = Byte(p)) >= 0; ++p) {
    const std::int32_t v = HexValue(c);
    if (v >= 0) {
      run_.push_back(static_cast<std::uint8_t>(v));
      ++digits;
    } else if (c != ' ' && c != '\r' && c != '\n') {
      break;
    }
  }
  position_ = p;
  // The position has been moved already, so digits that are not wanted are still consumed. The
  // counter value 0xFFFFFFFF marks a picture dropped as too large, whose further data are ignored.
  if (picture == nullptr || digits == 0 || picture->counter == 0xFFFFFFFFu) return;
  // The counter counts digits, not bytes, and so the limit below is twice the byte limit.
  const std::uint64_t total = std::uint64_t{picture->counter} + static_cast<std::uint64_t>(digits);
  if (total > std::uint64_t{2} * kMaxPictureBytes) {
    // Too large to be a picture the book may hold: dropped whole.
    picture->used = 0;
    picture->Resize(0);
    picture->counter = 0xFFFFFFFFu;
    return;
  }
  // Rounded up: five digits need three bytes, the last one half filled.
  const auto bytes = static_cast<std::int32_t>((total + 1) / 2);
  // Capacity at least doubles, up to the limit, so that data broken into many runs do not cause a
  // resize for each run.
  if (bytes > picture->capacity) picture->Resize(std::max(bytes, std::min(picture->capacity * 2, kMaxPictureBytes)));
  std::uint32_t at = picture->counter;
  // Even digits write the high half and clear the low one; odd digits add the low half. Digits F,
  // F, D give the bytes FF and D0. As the counter goes on from the last run, a byte may be split
  // between two runs.
  for (const std::uint8_t v : run_) {
    std::uint8_t& target = picture->buffer[at / 2];
    target = (at & 1) == 0 ? static_cast<std::uint8_t>(v << 4) : static_cast<std::uint8_t>(target | v);
    ++at;
  }
  picture->counter = at;
  picture->used = bytes;
}

void XELRtf::ColourComponent(std::uint32_t component, std::int32_t value) {
  if (Current().destination != XELRtfDestination::ColorTable) return;
  // A component given for the second time starts the next colour; the ";" between entries is not
  // looked at. The empty first entry of a table therefore stores nothing, and \cf1 means
  // colours_[0].
  if ((componentsGiven_ & component) != 0) {
    componentsGiven_ = 0;
    colours_.push_back(0);
  }
  // Red goes to the lowest byte, green to the next, blue to the third: \red255\green128\blue0
  // gives 0x000080FF.
  const std::uint32_t shift = component == 1 ? 0 : component == 2 ? 8 : 16;
  std::uint32_t& entry = colours_.back();
  entry = (entry & ~(0xFFu << shift)) | (static_cast<std::uint32_t>(value) & 0xFFu) << shift;
  componentsGiven_ |= component;
}

// --- Control words ----------------------------------------------------------------

bool XELRtf::ReadControl() {
  // Starts just after the backslash. The result is false only when \bin runs past the end of the
  // input; a backslash as the last byte is simply ignored.
  const std::int32_t first = Byte(position_);
  if (first < 0) return true;
  ++position_;
  if (!IsLetter(first)) {
    // A one-character control word; a backslash before a line end or a zero
    // byte ends the paragraph.
    char word[2] = {static_cast<char>(first == 0 ? '\n' : first), 0};
    return Translate(word, 1, false, 0);
  }
  char word[kMaxWord + 1];
  std::int32_t length = 0;
  word[length++] = static_cast<char>(first);
  std::int32_t c;
  // Letters beyond kMaxWord are read but not stored, so the rest of an overlong word does not turn
  // into text.
  for (; (c = Byte(position_)) >= 0 && IsLetter(c); ++position_)
    if (length < kMaxWord) word[length++] = static_cast<char>(c);
  word[length] = 0;
  // The parameter is an optional minus and digits; the first other byte
  // ends it (so "\u233e" is \u233 followed by the text "e").
  bool negative = false;
  // The minus belongs to the word only if a digit follows; otherwise it stays in the input as
  // text.
  if (c == '-' && IsDigit(Byte(position_ + 1))) {
    negative = true;
    c = Byte(++position_);
  }
  bool hasParameter = false;
  std::int64_t value = 0;
  for (; c >= 0 && IsDigit(c); c = Byte(++position_)) {
    hasParameter = true;
    // Held at 2^32, so a digit string of any length cannot overflow before the clamp to 32 bits.
    value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t{1} << 32);
  }
  if (negative) value = -value;
  value = std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX);
  // One blank after a control word only ends it and is not text. A second blank is.
  if (c == ' ') ++position_;
  return Translate(word, length, hasParameter, static_cast<std::int32_t>(value));
}

bool XELRtf::Translate(const char* word, std::int32_t length, bool hasParameter, std::int32_t parameter) {
  XELRtfState& s = Current();
  const std::string_view name(word, static_cast<std::size_t>(length));
  const std::vector<std::uint16_t>& index = KeywordIndex();
  auto it = std::lower_bound(index.begin(), index.end(), name,
                             [](std::uint16_t entry, std::string_view w) { return kKeywords[entry].word < w; });
  const XELRtfKeyword* keyword = nullptr;
  for (; it != index.end() && kKeywords[*it].word == name; ++it) {
    const XELRtfKeyword& k = kKeywords[*it];
    // Rule 1 turns down a parameter outside 0 to 8, and the search goes on to the next entry of
    // the same word.
    if (k.rule == 1 && hasParameter && (parameter < 0 || parameter > 8)) continue;
    if (k.rule == 2 && !hasParameter) continue;
    keyword = &k;
    break;
  }
  // "\*" marks only the control word that follows it: an unknown one
  // starts a destination that is not read, a known one is read as usual.
  // (Left set for the rest of the group, it would skip the text of every
  // footnote, whose "\*\footnote" is followed by words such as \chftn.)
  const bool optional = s.optional != 0;
  // The mark is used up by whichever word follows it, known or not; only another "\*" leaves it
  // set.
  if (keyword == nullptr || keyword->action != XELRtfAction::Optional) s.optional = 0;
  if (keyword == nullptr) {
    // maySkip is 0 in the group that holds \pict, so an unknown "\*" word there cannot discard the
    // picture data that follow.
    if (optional && s.maySkip != 0) s.destination = XELRtfDestination::Skip;
    return true;
  }
  // "\b" gives the default 1 and switches bold on, "\b0" gives 0 and switches it off.
  const std::int32_t value = keyword->useDefault || !hasParameter ? keyword->defaultValue : parameter;
  switch (keyword->action) {
    case XELRtfAction::Char:
      s.pendingSkip = 0;
      Character(static_cast<char16_t>(value));
      return true;
    case XELRtfAction::Skip:
      s.destination = XELRtfDestination::Skip;
      return true;
    default:
      break;
  }
  // Inside a skipped destination \bin must still act, because its raw bytes may contain braces and
  // backslashes that would upset the group count.
  if (s.destination == XELRtfDestination::Skip && keyword->action != XELRtfAction::Bin) return true;
  return Special(*keyword, value, hasParameter);
}

bool XELRtf::Special(const XELRtfKeyword& keyword, std::int32_t value, bool hasParameter) {
  (void)hasParameter;
  XELRtfState& s = Current();
  // Style values are kept in one byte; clamping keeps a large parameter from wrapping round to 0,
  // which would mean "off".
  const auto flag = [value] { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); };
  switch (keyword.action) {
    case XELRtfAction::Bold:
      s.bold = flag();
      break;
    case XELRtfAction::Italic:
      s.italic = flag();
      break;
    case XELRtfAction::Underline:
      s.underline = flag();
      break;
    case XELRtfAction::FontSize:
      s.fontSize = value;
      break;
    case XELRtfAction::Plain:
      s.bold = s.italic = s.underline = 0;
      // 24 half-points, that is 12 points.
      s.fontSize = 24;
      // The default colour, as \cf0 gives; the first stored entry is the
      // table's colour 1, which would paint all plain text in it.
      s.colour = 0xFFFFFFFFu;
      break;
    case XELRtfAction::ColourFore:
      // Colour numbers start at 1 in the stored table. A number beyond the table leaves the
      // present colour as it is.
      if (value == 0)
        s.colour = 0xFFFFFFFFu;
      else if (value >= 1 && static_cast<std::size_t>(value) <= colours_.size())
        s.colour = colours_[static_cast<std::size_t>(value) - 1];
      break;
    case XELRtfAction::Font: {
      // The same word defines a font inside the font table and selects one elsewhere. -1 stands
      // for a number the table does not hold.
      std::int32_t found = -1;
      for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i]->number == value) {
          found = static_cast<std::int32_t>(i);
          break;
        }
      if (s.destination == XELRtfDestination::FontTable) {
        if (found < 0) {
          fonts_.push_back(std::make_unique<XELRtfFont>());
          fonts_.back()->number = value;
          found = static_cast<std::int32_t>(fonts_.size()) - 1;
        }
        s.font = found;
        break;
      }
      s.font = found;
      // A font without a known code page leaves the group's page unchanged.
      if (found >= 0 && fonts_[static_cast<std::size_t>(found)]->codePage != 0)
        s.codePage = fonts_[static_cast<std::size_t>(found)]->codePage;
      break;
    }
    case XELRtfAction::Charset:
      // Applies to the font entry being defined. A charset that is not listed leaves its code page
      // alone.
      if (s.destination == XELRtfDestination::FontTable && s.font >= 0)
        for (const auto& [charset, page] : kCharsets)
          if (charset == value) fonts_[static_cast<std::size_t>(s.font)]->codePage = page;
      break;
    case XELRtfAction::AnsiCodePage:
      s.codePage = value;
      break;
    case XELRtfAction::Unicode:
      s.pendingSkip = 0;
      // The parameter is commonly a signed 16-bit number: -10179 becomes 0xD83D. Characters above
      // U+FFFF arrive as two such words, one for each surrogate.
      Character(static_cast<char16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu));
      Current().pendingSkip = Current().unicodeSkip;
      break;
    case XELRtfAction::UnicodeSkip:
      s.unicodeSkip = std::max(value, 0);
      break;
    case XELRtfAction::Align:
      // The first change in a line only sets the mark; a second one before the line ends writes a
      // line break, so that text of different alignment does not share a line.
      if (s.destination == XELRtfDestination::Normal && value != s.alignment) {
        if (s.alignmentChanged != 0) {
          s.pendingSkip = 0;
          Character(u'\n');
        }
        s.alignmentChanged = 1;
      }
      s.alignment = static_cast<std::uint8_t>(value);
      break;
    case XELRtfAction::HexByte:
      s.hexMode = 2;
      break;
    case XELRtfAction::Optional:
      // Takes effect in Translate, at the next control word.
      s.optional = 1;
      break;
    case XELRtfAction::Bin: {
      // A full 32-bit count: the data are skipped, never read as text.
      const std::int64_t count = std::max(value, 0);
      // The sum is 64 bits wide and cannot overflow. Data said to reach beyond the input make
      // Import stop with result 1.
      if (position_ + count > length_) {
        position_ = length_;
        return false;
      }
      position_ += count;
      break;
    }
    case XELRtfAction::FontTable:
      s.destination = XELRtfDestination::FontTable;
      // Until the first \f there is no entry to write to, and Character drops name text while font
      // is -1.
      s.font = -1;
      break;
    case XELRtfAction::ColourTable:
      s.destination = XELRtfDestination::ColorTable;
      break;
    case XELRtfAction::Red:
    case XELRtfAction::Green:
    case XELRtfAction::Blue:
      ColourComponent(keyword.action == XELRtfAction::Red ? 1 : keyword.action == XELRtfAction::Green ? 2 : 4, value);
      break;
    case XELRtfAction::Info:
      s.destination = XELRtfDestination::Info;
      break;
    case XELRtfAction::Author:
    case XELRtfAction::Title:
      // \author and \title count only directly in the info destination. The old text is cleared,
      // so the last one given wins.
      if (s.destination == XELRtfDestination::Info) {
        const bool isAuthor = keyword.action == XELRtfAction::Author;
        s.destination = isAuthor ? XELRtfDestination::Author : XELRtfDestination::Title;
        (isAuthor ? author_ : title_).clear();
      }
      break;
    case XELRtfAction::Footnote:
      // The mark stops a repeated \footnote in the same group from writing a second opening.
      // CloseGroup writes the matching "}}".
      if (s.footnote == 0) {
        s.footnote = 1;
        Character(u' ');
        Character(u'{');
        Character(u'{');
      }
      break;
    case XELRtfAction::Upr:
      s.suppressedUpr = 1;
      break;
    case XELRtfAction::Ud:
      s.suppressedUpr = 0;
      break;
    case XELRtfAction::Shape:
      s.suppressedShape = 1;
      break;
    case XELRtfAction::Picture:
      s.destination = XELRtfDestination::Picture;
      // Keeps Translate from turning this group into a skipped one; OpenGroup sets it back for
      // inner groups.
      s.maySkip = 0;
      s.picture = engine_->AppendData(13, kXELBinDataPlace, {}, nullptr, 0);
      break;
    case XELRtfAction::PictureKind:
      if (s.destination == XELRtfDestination::Picture && s.picture != nullptr)
        s.picture->subCode = static_cast<std::uint8_t>(value);
      break;
    default:
      break;
  }
  return true;
}

// --- The conversion ---------------------------------------------------------------

std::int32_t XELRtf::Import(XELImport& engine, bool clearFirst) {
  engine_ = &engine;
  if (clearFirst) engine.Clear();
  // The last written formatting starts at the engine's neutral values, so the first character
  // writes only what differs from them.
  lastSize_ = 0;
  lastColour_ = 0xFFFFFFFFu;
  lastBold_ = lastItalic_ = lastUnderline_ = 0;
  states_.clear();
  overflowDepth_ = 0;
  // The outermost state is there before any "{", so Current() has something to return even for
  // text outside all groups. CloseGroup never pops it.
  states_.emplace_back();
  const std::uint32_t ansi = win::GetACP();
  ansiPage_ = ansi != 0 ? static_cast<std::int32_t>(ansi) : -1;
  // Decode never asks for page 0, as it falls back to a positive page or -1, so this forces a
  // fresh selection at the first byte.
  selectedPage_ = 0;
  selectedOk_ = false;
  author_.clear();
  title_.clear();
  engine.AppendControl(kXELCodeParagraphPerLine);
  position_ = 0;
  std::int32_t result = 0;
  while (position_ < length_) {
    const std::int32_t c = Byte(position_);
    if (c < 0) break;
    XELRtfState& s = Current();
    // Picture digits are taken in bulk here; braces and control words inside a picture still go
    // through the switch below.
    if (s.destination == XELRtfDestination::Picture && HexValue(c) >= 0) {
      PictureRun();
      continue;
    }
    ++position_;
    switch (c) {
      case '{':
        OpenGroup();
        break;
      case '}':
        CloseGroup();
        break;
      case '\\':
        if (!ReadControl()) result = 1;
        break;
      case '\r':
      // Line ends in the source are only layout; line breaks in the text come from words such as
      // \par.
      case '\n':
        break;
      default:
        if (s.destination != XELRtfDestination::Picture) PlainByte(static_cast<std::uint8_t>(c));
        break;
    }
    if (result != 0) break;
  }
  // Styles still open at the end get their "off" codes. After a failed \bin this is left out.
  if (result == 0) {
    XELRtfState& s = Current();
    s.fontSize = 0;
    s.bold = s.italic = s.underline = 0;
    FlushFormatting(false);
  }
  // Set after a failure too, and to an empty text when the document names no author or title.
  engine.author = XELWideString(author_);
  engine.bookTitle = XELWideString(title_);
  // Groups that were never closed did not pass through CloseGroup, so their pictures are trimmed
  // here.
  for (XELRtfState& s : states_)
    if (s.picture != nullptr) s.picture->Shrink();
  return result;
}
