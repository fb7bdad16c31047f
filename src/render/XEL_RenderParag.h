// The layout engine of the open book: a chain of paragraph layouts around the
// visible area, each owning its line layouts, each owning its word layouts.
//
// Horizontal quantities (word x and width, margins, kerning) are in
// oversampled pixels: the reading font is measured at f times its size.
// Vertical quantities (line y, heights, gaps, window size) are in screen
// pixels.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "XELListItem.h"
#include "XELWideString.h"
#include "XEL_ColorPattern.h"
#include "XEL_Matrix.h"
#include "XEL_Options.h"
#include "XEL_ParagInfo.h"
#include "XEL_RenderMeasure.h"
#include "XEL_SpeedControl.h"
#include "XEL_TextAtom.h"
#include "vcl_graphics.h"

class XELRenderParag;

// The y of a line's top for a stored sub-position: the 16.16 fraction of the
// view height, in 32-bit arithmetic as stored positions expect.
std::int32_t XELSubPositionY(std::int32_t subPosition, std::int32_t viewHeight);
class XELRenderParagObject;
class XELRenderLineObject;
class XELRenderWordObject;

// A paragraph whose colouring text came out at another length than it was
// counted: code 1 of the unit "MyClasses", line 6279.
class XELLayoutError : public std::runtime_error {
 public:
  XELLayoutError() : std::runtime_error("MyClasses: 6279") {}
  static const char* Unit() { return "MyClasses"; }
  int Code() const { return 1; }
  int Line() const { return 6279; }
};

// --- Visible lines ---------------------------------------------------------

// One laid-out line whose text lies wholly inside the window.
class XELRenderScreenLine : public XELOwnedItem<XELRenderScreenLine> {
 public:
  // Clears the line's pointer to this record.
  ~XELRenderScreenLine();
  XELRenderParag* Engine = nullptr;
  XELRenderLineObject* Line = nullptr;
  XELSkinColumnObject* Column = nullptr;  // book mode only
  std::int32_t ColumnLeft = -1;
  std::int32_t ColumnY = -1;
};

// A line of the two wave reading modes.
class XELRenderScreenLineWave : public XELOwnedItem<XELRenderScreenLineWave> {
 public:
  ~XELRenderScreenLineWave();
  XELRenderLineObject* Line = nullptr;
  std::int32_t Y = 0x7FFFFFFF;
  std::uint8_t Flags = 0;
};

// A colouring pattern taken from the active colourising dictionaries.
class XELRenderTextMark : public XELOwnedItem<XELRenderTextMark> {
 public:
  ~XELRenderTextMark() { Detach(); }
  XELRenderParag* Engine = nullptr;
  XELWideString Pattern;
};

// --- Layouts ---------------------------------------------------------------

class XELRenderWordObject : public XELOwnedItem<XELRenderWordObject> {
 public:
  XELRenderWordObject() = default;
  // Moves the selection ends off the word, clears the renderer's cursor when
  // it points here and keeps the ready counts in step.
  ~XELRenderWordObject();

  XELRenderLineObject* Line() const;
  // Splits the word after its first k characters and returns the new second
  // word, placed right after it in the same line and joined to it.
  static XELRenderWordObject* Split(XELRenderParagObject* paragraph, XELRenderWordObject* word, std::int32_t k);
  // Navigation: the next word across lines and paragraphs, null after the last.
  XELRenderWordObject* Next() const;

  bool ImageReady = false;
  std::int64_t StartPos = -1;
  std::int64_t EndPos = -1;
  // Glyph coverage, and the copies shifted down by one, two and three
  // oversampled rows.
  XELMatrix Images[4];
  bool ImageValid[4] = {false, false, false, false};
  std::int32_t PixelX = 0;
  std::int32_t X = 0;
  std::int32_t Width = 0;
  std::int32_t SpaceCount = 0;  // non-zero for a space word
  std::int32_t TrailingSpaces = 0;
  XELWideString Text;
  std::vector<std::uint8_t> Styles;  // one per character
  vcl::TColor Color = vcl::clBlack;
  std::int32_t LinkValue = -1;
  std::int32_t PictureIndex = -1;
  bool Joined = false;
  std::uint8_t SpaceStyle = 255;
};

class XELRenderLineObject : public XELOwnedItem<XELRenderLineObject>, public XELOwnedList<XELRenderWordObject> {
 public:
  XELRenderLineObject() = default;
  ~XELRenderLineObject();

  // Frees the words (see the word's destructor) and the visible-line records.
  void Clear();
  XELRenderParagObject* Paragraph() const;
  // Leaves the paragraph without being freed, to be appended to another.
  std::unique_ptr<XELRenderLineObject> Release();

  // Navigation: the neighbouring line across paragraph layouts (null past
  // either end); placing the text around this line at y; moving the text so
  // that this line stands at y, with the visible-line lists rebuilt.
  XELRenderLineObject* Next() const;
  XELRenderLineObject* Prev() const;
  void SetY(std::int32_t y, bool grow);
  void MoveTo(std::int32_t y, bool drop);

  std::int32_t ReadyWords = 0;
  XELRenderScreenLine* ScreenLine = nullptr;
  XELRenderScreenLineWave* WaveLine = nullptr;
  std::int32_t Height = 0;
  std::int32_t TextTop = 0;
  std::int32_t TextBottom = 0;
  std::int32_t Y = 0;
  std::int64_t StartPos = -1;
  std::int64_t EndPos = -1;
  std::int32_t WordSum = 0;
  std::int32_t WordCount = 0;
  std::int32_t SpaceCount = 0;
  std::int32_t PictureWidth = 0;
  std::int32_t PictureHeight = 0;
  std::unique_ptr<vcl::TBitmap> LineImage;
  XELMatrix LineMatrix;
  bool Header = false;
};

class XELRenderParagObject : public XELOwnedItem<XELRenderParagObject>, public XELOwnedList<XELRenderLineObject> {
 public:
  // The layout of paragraph `number` (positions and flags from the index,
  // not yet linked nor laid out).
  XELRenderParagObject(XELRenderParag* engine, std::int32_t number);
  // An empty continuation layout (number -1, positions -1, flags 0).
  explicit XELRenderParagObject(XELRenderParag* engine);
  ~XELRenderParagObject();

  // Makes the layout of paragraph `number`, links it into the engine's chain
  // before the first layout with a greater number and lays it out. A layout
  // that fails is unlinked and freed before the failure goes on.
  static XELRenderParagObject& Create(XELRenderParag* engine, std::int32_t number);
  // An empty continuation layout linked right after `after`, used while one
  // paragraph is laid out in pieces.
  static XELRenderParagObject& CreateContinuation(XELRenderParag* engine, XELRenderParagObject* after);

  // Frees the lines; clears the renderer's cursor when it points into them.
  void Clear();
  // Lays the paragraph out anew from its atoms.
  void Layout(std::int32_t indexNumber);
  // Breaks the buffer into lines appended to this layout; the buffer is
  // empty afterwards. The number picks the paragraph's header words.
  void LayoutLines(XELReformatText& buffer, std::int32_t indexNumber);
  // Takes the lines of the continuation layouts right after this one.
  void MergeContinuations();
  // The paragraph-index number the line layout uses (header words).
  std::int32_t IndexNumber = -1;
  // Appends a line starting and ending at `position`.
  XELRenderLineObject& AddLine(std::int64_t position);

  std::int32_t ReadyLines = 0;
  XELRenderParag* Engine = nullptr;
  std::int32_t Number = -1;
  std::int64_t StartPos = -1;
  std::int64_t EndPos = -1;
  bool FirstParagraph = false;
  bool LastParagraph = false;
  bool TrueParagraphStart = false;

 private:
  void Colorize(std::int32_t indexNumber);
  void ColorFirstLetter();
  void ColorByPatterns();
};

// --- Atoms -----------------------------------------------------------------

// One text atom as the layout reads it.
struct XELRenderAtom {
  enum Kind : std::int32_t { None = 0, Text = 1, Spaces = 2, ParagraphEnd = 3, Style = 4, Object = 5 };
  std::int32_t kind = None;
  std::int32_t value = 0;  // style code or object type
  std::int32_t count = 0;  // spaces
  XELWideString text;
  std::vector<std::uint8_t> data;  // object bytes
  std::int64_t start = 0;          // where the atom begins
  std::int64_t end = 0;            // where the reader stands after it
};

// The atoms of a range of the book's text, in order.
class XELRenderAtomSource {
 public:
  virtual ~XELRenderAtomSource() = default;
  // Fills the atom and returns false when there is none left.
  virtual bool Next(XELRenderAtom& atom) = 0;
};

class XELContainerOpenedFile;

// The atoms of the book's "Text" stream over the line index, with the
// edited paragraphs read in place of the stored ones.
class XELRenderBookAtoms final : public XELRenderAtomSource {
 public:
  XELRenderBookAtoms(XELContainerOpenedFile* text, std::int64_t start, std::int64_t end, XELParagInfo* lineIndex,
                     const XELOpt* edits);
  bool Next(XELRenderAtom& atom) override;

 private:
  XELTextAtomRead reader_;
};

// --- The engine ------------------------------------------------------------

// The reading loop's frame clock as the surface scroll sees it: the time of
// the last frame step and the frame period, and the super-scroll threshold
// (a frame period at or above which a one-pixel super-scroll move shows its
// sub-pixel pictures), all in performance-counter ticks.
struct XELFrameTiming {
  std::int64_t FrameClock = 0;
  std::int64_t FramePeriod = 0;
  std::int64_t SuperScrollThreshold = 0;
};

class XELRenderParag {
 public:
  XELRenderParag();
  ~XELRenderParag();
  XELRenderParag(const XELRenderParag&) = delete;
  XELRenderParag& operator=(const XELRenderParag&) = delete;

  // Closes the book in the engine: its options, indexes, bookmarks,
  // pictures and edited paragraphs, the colouring patterns and every layout.
  void Clear();
  // Recomputes the metrics from the text font and lays the text out again.
  void Relayout();
  // Frees every paragraph layout, the first first.
  void FreeParagraphs();

  // The chain of paragraph layouts, in paragraph order.
  XELOwnedList<XELRenderParagObject> Paragraphs;
  XELOwnedList<XELRenderScreenLine> ScreenLines;
  // The list's cursor is the current wave line.
  XELOwnedList<XELRenderScreenLineWave> WaveLines;
  XELRenderWordObject* SelectionStart = nullptr;
  XELRenderWordObject* SelectionEnd = nullptr;
  XELOwnedList<XELRenderTextMark> Patterns;

  vcl::TBitmap LineBitmap;
  vcl::TBitmap GlyphBitmap;
  XELMatrix GlyphMatrix;

  // Renderer cursor.
  XELRenderLineObject* RenderLine = nullptr;
  XELRenderWordObject* RenderWord = nullptr;
  std::int32_t RenderState = 0;
  std::int32_t RenderStep = 0;
  std::int32_t RenderPen = 0;
  std::int32_t RenderImageWidth = 0;
  std::int32_t RenderImageRows = 0;
  std::int32_t RenderRowLength = 0;
  std::int32_t RenderSampleRows = 0;

  // Every measurement of the layout; set by the owner (not owned).
  XELRenderMeasure* Measure = nullptr;
  // The open book (not owned): its "Text" stream and that stream's size.
  XELContainerOpenedFile* TextStream = nullptr;
  std::uint64_t TextSize = 0;
  // The atoms of [start, end); read from TextStream unless replaced (a
  // layout of atoms that come from no book file).
  std::function<std::unique_ptr<XELRenderAtomSource>(std::int64_t start, std::int64_t end)> AtomSource;
  // The book's "Options" record, and its child 2306 (leading words of a
  // paragraph shown in the header colour, by paragraph number) or null.
  XELOpt BookOptions;
  XELOpt* HeaderWordsNode = nullptr;
  // Start positions of the paragraphs (Reformat text) and of the lines of
  // the imported text (Original), the end of the text last.
  XELParagInfo ParagraphIndex;
  XELParagInfo LineIndex;
  XELImageList Pictures;
  XELBookmark Bookmarks;
  // Edited paragraphs by line number, read in place of the stored text.
  XELOpt EditedParagraphs;
  XELRegExpColor Matcher;

  vcl::TColor HeaderColor = vcl::clBlack;
  vcl::TColor FirstLetterColor = vcl::clBlack;
  std::uint8_t GrayTable[768];
  // The blend of a colour byte into a pixel byte by coverage k (0-255),
  // for j = colour - pixel (-255 to 255), times 256: the rule the row blends
  // of XEL_Matrix follow. Worked out where it is needed: a table of it held
  // half a megabyte for the whole run.
  static std::int32_t BlendStep(int j, int k) { return (j < 0 ? (j * k - 128) / 255 : (j * k + 128) / 255) * 256; }

  XELSkinColumn Skin;
  XELSpeedControl Speed;

  std::int32_t SurfaceWidth = 0, SurfaceHeight = 0;
  std::int32_t WindowWidth = 0, WindowHeight = 0;
  std::int32_t MarginSetting = 0;
  std::int32_t Margin = 0;
  std::int32_t LineInterval = 0;
  std::int32_t Kerning = 0;
  std::int32_t Oversampling = 1;
  std::int32_t SuperScroll = 0;
  std::int32_t AntiFlicker = 0;
  std::int32_t FirstLineIndent = 8;
  std::uint8_t DefaultStyle = 0;
  std::int32_t LineHeight = 0;
  std::int32_t SpaceWidth = 1;
  std::int32_t ParagraphInterval = 0;
  std::int32_t LineHeight20 = 0;
  std::int32_t LeftMargin = 0;
  std::int32_t TextWidth = 0;
  std::int32_t WidestChar = 0;
  std::int32_t CachePages = 1;
  std::int32_t PictureEnlarge = 200;
  std::int32_t LayoutTop = 0, LayoutBottom = 0;
  std::int32_t WaveOffset = 0, WaveExtraOffset = 0;
  // The saved place of a book just opened (-1: none), where the first
  // layout starts when nothing is laid out yet: a book closed in its middle
  // is not laid out at its start only to be left. The sub-position is the
  // line's top in 1/65536ths of the surface height, as the book stores it.
  std::int64_t OpeningPosition = -1;
  std::int32_t OpeningSubPosition = 0;
  std::vector<std::int32_t> Accumulator;
  std::int32_t DirectDrawLevel = 0;

  bool BookMode = false;
  bool Proportional = false;
  bool ReformatText = false;
  bool RemoveHyphenation = false;
  bool ReformatSpaces = true;
  bool TextCrop = false;
  bool QualityPriority = true;
  std::uint8_t ReadingMode = 0;
  bool ViewCacheValid = false;
  bool LayoutReady = true;
  std::uint8_t Alignment = 0;  // 0 Full, 1 Left, 2 Center
  bool PositionPlaced = true;
  bool RendererIdle = false;
  bool RightToLeft = false;
  bool DisableStyles = false;
  bool Colourising = true;

  bool SurfaceValid[4] = {false, false, false, false};
  std::int32_t SkinOffset = 0;
  std::int32_t WaveBand = 2;

  // Reading-loop state kept with the engine.
  XELFrameTiming Frame;
  // Set while a step measures how the wave offset follows a move: every
  // move then goes to the wave offset, however far.
  std::uint8_t WaveProbe = 0;
  // Set by an animated page-down; every line move clears it, so two
  // page-downs with nothing between them measure the reader's page speed.
  std::uint8_t PageStepFlag = 0;
  // Set when display settings change; the next surface paint clears it
  // together with the surface-valid flags.
  std::uint8_t PendingBackground = 0;

  // The paragraph layout with this number, or null.
  XELRenderParagObject* FindParagraph(std::int32_t number) const;
  // Lays out the paragraph holding the position when needed and puts the
  // line holding it at y. A position of -1 changes nothing.
  void GoToPosition(std::int32_t y, std::int64_t position);
  // Puts a line at y and every other laid-out line above and below it.
  void PlaceLines(XELRenderLineObject* line, std::int32_t y);

  // Navigation: the reference line of the view with its position and y (null
  // when nothing is laid out), and whether the text can move further.
  XELRenderLineObject* GetTopPosition(std::int64_t& position, std::int32_t& y) const;
  bool CanScroll(bool up) const;

  // Word images: draws pending word images until the counter reaches the
  // deadline (0: no deadline); true when nothing is left to draw.
  bool RenderPendingWords(std::uint64_t deadline);
  // The performance counter the renderer reads; null for the system's.
  std::int64_t (*Counter)() = nullptr;
};
