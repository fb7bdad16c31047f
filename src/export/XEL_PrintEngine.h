// The print engine: a document of pages, each drawing on a canvas its caller
// owns, each holding text blocks. A block takes a UTF-16 text with in-band
// formatting commands (each starts with the block's escape character), lays it
// out in its text rectangle (word wrap, break marks, justification,
// shrink-to-fit), draws it and its frame, and finds the word at a point.
// Nothing is sent to a printer: the canvases are bitmaps and paint boxes.
#pragma once
#include <cstdint>
#include <list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "XELWideString.h"

// Rectangles as the platform's: right and bottom lie outside.
struct XEL_PrintRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const XEL_PrintRect&) const = default;
};

struct XEL_PrintSize {
  std::int32_t cx = 0, cy = 0;
};

// What the engine needs of a canvas: the platform's font selection, brush,
// pen, text output from the cell's top-left and text extents. The program
// draws through XEL_PrintVclCanvas; tests measure with fixed advances.
class XEL_PrintCanvas {
 public:
  virtual ~XEL_PrintCanvas() = default;
  // style: 0x01 bold, 0x02 italic, 0x04 underline, 0x08 strikeout; height is
  // the positive cell height in dots.
  virtual void SelectFont(const std::string& name, std::int32_t height, std::uint8_t style, std::uint32_t color) = 0;
  virtual void SetBrush(bool solid, std::uint32_t color) = 0;
  virtual bool BrushSolid() const = 0;
  virtual std::uint32_t BrushColor() const = 0;
  virtual void SetPen(std::uint32_t color, std::int32_t width) = 0;
  virtual XEL_PrintSize TextExtent(std::u16string_view text) = 0;
  // TextOutW: the cell is painted first when the brush is solid.
  virtual void TextOut(std::int32_t x, std::int32_t y, std::u16string_view text) = 0;
  // ExtTextOutW with ETO_CLIPPED.
  virtual void ExtTextOutClipped(std::int32_t x, std::int32_t y, const XEL_PrintRect& clip,
                                 std::u16string_view text) = 0;
  // Fills with the current brush; a clear brush paints nothing.
  virtual void FillRect(const XEL_PrintRect& rect) = 0;
  virtual void MoveTo(std::int32_t x, std::int32_t y) = 0;
  virtual void LineTo(std::int32_t x, std::int32_t y) = 0;
  // Around one block's drawing, so that a canvas can keep its device open.
  virtual void BeginDraw() {}
  virtual void EndDraw() {}
};

class XELPrintEngineError : public std::runtime_error {
 public:
  explicit XELPrintEngineError(int line);
  static const char* Unit() { return "XEL_Print_Engine"; }
  int Line() const { return line_; }

 private:
  int line_;
};

// The character format every word captures.
struct XEL_PrintEngine_Text_Font {
  std::string Name;  // ANSI code page
  std::int32_t Height = 0;
  std::int32_t LineHeight = 0;
  std::int32_t BaselineOffset = 0;
  std::uint8_t Style = 0;  // 0x01 bold .. 0x08 strikeout, 0x10 sup, 0x20 sub, 0x40 background fill
  std::uint32_t Color = 0;
  std::uint32_t BackColor = 0xFFFFFF;
  bool operator==(const XEL_PrintEngine_Text_Font&) const = default;
};

enum : std::uint8_t {
  kPrintBold = 0x01,
  kPrintItalic = 0x02,
  kPrintUnderline = 0x04,
  kPrintStrikeOut = 0x08,
  kPrintSuperscript = 0x10,
  kPrintSubscript = 0x20,
  kPrintBackFill = 0x40,
};

enum : std::uint8_t {
  kPrintParagraphs = 0x01,
  kPrintShrink = 0x02,
  kPrintShrinkBroken = 0x04,
  kPrintNoWrap = 0x08,
  kPrintIgnoreHeight = 0x10,
};

struct XEL_PrintEngine_Text_State {
  XEL_PrintEngine_Text_Font Font;
  std::uint8_t LayoutFlags = 0;
  std::uint8_t Alignment = 0;          // 0 left, 1 centre, 2 right, 3 justify
  std::uint8_t VerticalAlignment = 0;  // 0 top, 1 middle, 2 bottom
  std::int32_t FirstIndent = 0, LeftIndent = 0, RightIndent = 0;
  std::uint8_t DrawMode = 0;
  std::uint8_t FrameStyle = 0;  // 0 pen, 1 inside, 2 centred, 3 outside, 4 none
  std::uint8_t FrameSides = 0;  // 0x1 left, 0x2 top, 0x4 right, 0x8 bottom
  std::int32_t FrameWidth = 0;
  std::int32_t Margin = 0;
  std::uint32_t FrameColor = 0;
  double LineSpacing = 1.0;
  double ParagraphSpacing = 0.0;
  char16_t EscapeChar = 0;
};

class XEL_PrintEngine_Page_Text;
class XEL_PrintEngine_Page;

struct XEL_PrintEngine_Page_Text_Word {
  XEL_PrintEngine_Text_Font Font;
  std::u16string Text;
  bool HasText = false;  // false: a space run, or a paragraph end when SpaceCount is 0
  std::int32_t Width = 0, Height = 0;
  std::int32_t Paragraph = 0;
  std::int32_t SpaceCount = 0;
  std::int32_t BreakMark = 0;  // 0 none; negative: the line ends here with the hyphen drawn
  char16_t HyphenChar = 0;
  std::int32_t ScaledHeight = 0, ActualHeight = 0;
  std::int32_t X = 0, Y = 0;
  std::int32_t DrawnWidth = 0;
};

class XEL_PrintEngine {
 public:
  XEL_PrintEngine() = default;
  ~XEL_PrintEngine();
  XEL_PrintEngine(const XEL_PrintEngine&) = delete;
  XEL_PrintEngine& operator=(const XEL_PrintEngine&) = delete;

  void Clear();
  void SetPageSize(std::int32_t width, std::int32_t height, std::int32_t dotsPerInch);
  XEL_PrintEngine_Page* AddPage(XEL_PrintCanvas* canvas);
  static char16_t FreeEscapeChar(std::u16string_view text);

  std::int32_t PageWidth() const { return pageWidth_; }
  std::int32_t PageHeight() const { return pageHeight_; }
  double DotsPerMm() const { return dotsPerMm_; }
  XEL_PrintEngine_Page* FirstPage() const { return first_; }
  XEL_PrintEngine_Page* LastPage() const { return last_; }

 private:
  friend class XEL_PrintEngine_Page;
  std::int32_t pageWidth_ = 0, pageHeight_ = 0;
  double dotsPerMm_ = 0.0;
  XEL_PrintEngine_Page* first_ = nullptr;
  XEL_PrintEngine_Page* last_ = nullptr;
};

class XEL_PrintEngine_Page {
 public:
  XEL_PrintEngine_Page(XEL_PrintEngine* document, XEL_PrintCanvas* canvas);
  ~XEL_PrintEngine_Page();
  XEL_PrintEngine_Page(const XEL_PrintEngine_Page&) = delete;
  XEL_PrintEngine_Page& operator=(const XEL_PrintEngine_Page&) = delete;

  XEL_PrintEngine_Page* Next = nullptr;
  XEL_PrintEngine_Page* Prev = nullptr;
  XEL_PrintEngine* Document;
  XEL_PrintCanvas* Canvas;
  std::int32_t Width = 0, Height = 0;
  double DotsPerMm = 0.0;
  XEL_PrintEngine_Page_Text* FirstText = nullptr;
  XEL_PrintEngine_Page_Text* LastText = nullptr;
};

class XEL_PrintEngine_Page_Text {
 public:
  using Word = XEL_PrintEngine_Page_Text_Word;
  using WordList = std::list<Word>;

  explicit XEL_PrintEngine_Page_Text(XEL_PrintEngine_Page* page);
  ~XEL_PrintEngine_Page_Text();
  XEL_PrintEngine_Page_Text(const XEL_PrintEngine_Page_Text&) = delete;
  XEL_PrintEngine_Page_Text& operator=(const XEL_PrintEngine_Page_Text&) = delete;

  // 0 fits, 1 no layout possible (no words), 2 overflow, 3 a word was broken.
  int SetText(std::u16string_view text);
  int SetText(const XELWideString& text) { return SetText(text.View()); }
  void Draw();
  const Word* WordAt(std::int32_t x, std::int32_t y) const;

  int Layout();
  int LayoutToFit();

  XEL_PrintEngine_Page_Text* Next = nullptr;
  XEL_PrintEngine_Page_Text* Prev = nullptr;
  XEL_PrintEngine_Page* Page;
  XEL_PrintCanvas* Canvas;

  XEL_PrintRect FrameRect;
  XEL_PrintRect TextRect;
  std::int32_t BaseFontHeight = 0;
  XEL_PrintEngine_Text_State SavedState;
  XEL_PrintEngine_Text_State State;

  // Layout results.
  std::int32_t WidestExtent = 0;
  std::int32_t TotalHeight = 0;
  std::int32_t VerticalOffset = 0;
  std::int32_t LargestFontHeight = 0;
  double Shrink = 1.0;
  bool FillFrame = false;

  const WordList& Words() const { return words_; }

 private:
  struct Parser;
  void LineEnd();
  Word& AddWord();
  void AddTextWord(std::u16string_view text);
  void SelectWordFont(const Word& w, bool withDecoration, bool clearBrush);
  void Measure(Word& w);
  std::int32_t Scale(std::int32_t v) const;
  void DrawSpaceRun(const Word& w, std::int32_t x, std::int32_t y, std::int32_t width, bool clipToFrame);
  void DrawDecoration(const Word& w, bool clipToFrame);
  void DrawFrame();

  WordList words_;
  std::int32_t paragraph_ = 0;
  bool atLineStart_ = true;
};
