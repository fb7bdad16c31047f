// The reading view of the main window: how the laid-out text of the engine
// becomes pixels on the reading surface.
//
// Rows are composed one at a time in the engine's one-row work bitmap (skin
// background, selection, word coverage images blended in the words' colours,
// picture rows), corrected and mirrored as the settings ask, and copied to
// the target canvas. The pixel scroller moves the text and redraws only what
// the move uncovered: a shift of the surface's picture with the uncovered
// strip rendered (Hardware), the band the wave passed (wave modes), or
// off-screen surfaces with a ring offset and sub-pixel pictures (DirectDraw).
// The text-move animation shows page and line steps by scroll, fade, jump or
// wipe.
//
// The main window owns one view and fills in the canvases, the settings
// copies and the hooks below; until then a host (tests, benchmarks) does.
#pragma once
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "XEL_DDraw.h"
#include "XEL_RenderParag.h"
#include "vcl_graphics.h"

// A dictionary of the speech replacer (its dictionary list's item).
class XELReplaceDict;

// The reading menu's items whose enabled state the surface paint refreshes.
struct XELReadingMenuState {
  bool SpeechDictionary1 = false;
  bool SavetheBook1 = false, PopMenuClosetheBook1 = false, PopMenuSearch1 = false, PopMenuFindNext1 = false;
  bool PopMenuCopy1 = false, PopMenuAppend1 = false, PopMenuEdit1 = false;
};

class XELReadingView {
 public:
  explicit XELReadingView(XELRenderParag& engine);
  XELReadingView(const XELReadingView&) = delete;
  XELReadingView& operator=(const XELReadingView&) = delete;

  XELRenderParag& Engine;

  // --- Canvases and surfaces (not owned) ---
  vcl::TCanvas* SurfaceCanvas = nullptr;       // the reading surface
  vcl::TCanvas* TelePrompterCanvas = nullptr;  // the teleprompter window
  vcl::TCanvas* FormCanvas = nullptr;          // the main window's own canvas: brush and font of surface drawing
  XEL_DDraw* DirectDraw = nullptr;

  // --- Settings copies and view state ---
  // Scroll technique: 0 Software, 1 Hardware, 2 "Direct X", 3 "Direct X - Fast".
  std::int32_t ScrollTechnique = 1;
  // 0 Scroll, 1 Jump, 2 Fade, 3 Wave.
  std::int32_t TextMovement = 0;
  // Colour correction: 0 none, 1 "Book" (background), 2 "Book+Font" (whole row).
  std::int32_t ColorCorrectionScope = 0;
  std::uint8_t ColorTable[256];
  vcl::TColor SelectionColor = 0xC0C0C0;
  // Main monitor 0 Normal, 1 Mirror; second monitor 0 Disable, 1 Normal, 2 Mirror.
  std::int32_t MainMonitor = 0;
  std::int32_t SecondMonitor = 0;
  bool TelePrompterShown = false;
  bool AutoScroll = false;
  bool SettingsApplying = false;
  bool FormPaintLock = true;
  // The scroll skin's picture scaled to the surface width; 0 rows without one.
  vcl::TBitmap ScrollSkin;
  bool ScrollSkinRescale = false;
  // "Direct X - Fast": the rotation of the surface pictures, in [0, H].
  std::int32_t RingOffset = 0;
  // 0 "High Precision", 1 "Economy Mode".
  std::int32_t TimerMode = 0;
  // Frame periods shorter than this show no sub-pixel pictures.
  std::int64_t& SubFrameThreshold = Engine.Frame.SuperScrollThreshold;
  // The reading loop's frame: start and period in counter ticks (the
  // engine's frame clock).
  std::int64_t& FrameStart = Engine.Frame.FrameClock;
  std::int64_t& FramePeriod = Engine.Frame.FramePeriod;
  // Mouse selection being dragged, and the last mouse position on the surface.
  bool SelectionDragging = false;
  std::int32_t MouseX = 0, MouseY = 0;

  // --- What the main window provides ---
  // Invalidate the reading surface (and the teleprompter window when shown).
  std::function<void()> InvalidateView;
  // Carry out the surface's pending paint now.
  std::function<void()> UpdateSurface;
  // Put these rows of the surface's picture on the screen (after a shift).
  std::function<void(const QRect&)> SurfaceChanged;
  // The reading surface's client rectangle on the screen.
  std::function<QRect()> SurfaceScreenRect;
  // The options panel on the screen; empty while it is hidden.
  std::function<QRect()> OptionsPanelScreenRect;
  std::function<void()> PrepareScrollSkinImages;
  std::function<void()> BuildColorCorrectionTable;
  std::function<void(std::int32_t target, vcl::TCanvas&)> ComposeFrame;
  std::function<void(vcl::TCanvas&, bool forced)> PaintCursorBar;
  std::function<void(vcl::TCanvas&, bool forced)> PaintPositionBar;
  std::function<void(bool forced)> PaintTouchButtons;
  // The dictionary of the focused entry of the options panel's
  // speech-dictionary list; null when none is focused or none is attached.
  std::function<XELReplaceDict*()> FocusedSpeechDictionary;
  // The speech-dictionary editor's current dictionary, which the surface
  // paint keeps in step with that entry.
  XELReplaceDict** SpeechDictEditCurrent = nullptr;
  std::function<bool()> BookOpen;
  std::function<void(const XELReadingMenuState&)> ApplyMenuState;
  // Decode book picture `index` into the bitmap at that size (24-bit).
  std::function<void(vcl::TBitmap&, std::int32_t height, std::int32_t width, std::int32_t index)> LoadBookImage;
  // Name and kind name of a book picture, and its stored size, for the
  // placeholder of a picture that cannot be shown; false when unknown.
  std::function<bool(std::int32_t index, std::u16string& name, std::u16string& kind, std::int32_t& width,
                     std::int32_t& height)>
      PictureInfo;
  // Move the laid-out text by dy pixels (the last line to its y + dy).
  std::function<void(std::int32_t dy, bool drop)> MoveText;
  // Whether the text can move further (up: towards the start).
  std::function<bool(bool up)> CanScroll;
  // Draw pending word images until the deadline (0 none); true when idle.
  std::function<bool(std::uint64_t deadline)> RenderPendingWords;
  std::function<std::int64_t()> Counter;

  // --- Row renderers ---
  void RenderScrollRows(std::int32_t target, vcl::TCanvas& canvas, bool fullRepaint, std::int32_t phase,
                        std::int32_t ringBottom, std::int32_t ringTop, std::int32_t xOffset, const QRect& rows);
  void RenderWaveRows(std::int32_t target, vcl::TCanvas& canvas, bool fullRepaint, std::int32_t yOffset,
                      std::int32_t xOffset, const QRect& rows);
  void RenderWordImageNow(XELRenderWordObject& word);

  // --- Pixel scroller ---
  void ScrollSurfaceBy(std::int32_t dy, std::int32_t pass, const QRect& repaint, bool subFrames, bool dropping);
  void PaintReadingSurface();
  // Enables the reading menu's items by what can run now (a book open, a
  // selection, a focused speech dictionary): before each showing of the
  // menu and at each paint of the surface.
  void RefreshMenuState();
  void PaintTelePrompter();
  void FormPaint();
  // The technique to switch away from and back to on a display change.
  std::function<void(std::int32_t technique)> SetScrollMode;
  void WMDisplayChange();

  // --- DirectDraw presentation ---
  void PresentSurface(XEL_DDraw_Surface& surface, const QRect& screen);
  void PresentSurfaceBand(XEL_DDraw_Surface& surface, std::int32_t y, const QRect& panel, const QRect& source);

  // --- Text-move animation ---
  void AnimateTextMove(std::int32_t dy, double duration);

  // Frame bitmaps of the fade and the wipe: enlarged on demand, never shrunk.
  vcl::TBitmap BeforeFrame, AfterFrame, BlendFrame;
  // Control width, bars included (frames are this wide).
  std::int32_t ControlWidth = 0;
  // Widths of the bars beside the text (the reading surface's values).
  std::int32_t CursorBarWidth = 0, PositionBarWidth = 0, TouchPanelWidth = 0;

 private:
  bool WaveMode() const { return Engine.ReadingMode == 2 || Engine.ReadingMode == 6; }
  void ClearSurfaceValid();
  void Move(std::int32_t dy, bool drop);
  void UpdateSkinOffset(std::int32_t dy);
  void UpdateWaveSkinOffset(std::int32_t dy, std::int32_t o0, std::int32_t e0);
  void PrepareRows();
  void SkinRow(std::uint8_t* row, std::int32_t skinRow, bool correct);
  void FinishRow(std::int32_t target, std::uint8_t* row);
  // Blends the line's words into `count` rows, rows[k] being the line's
  // text row rowIndex + k; word by word, so each word's mask rows are read
  // one after the other.
  void BlendLineWords(XELRenderLineObject& line, std::uint8_t* const* rows, std::int32_t rowIndex, std::int32_t count,
                      std::int32_t phase);
  void PlainRepaint(std::int32_t dy, bool dropping);
  void WindowShift(std::int32_t dy, const QRect& repaint, bool dropping);
  void WaveBandOnWindow(std::int32_t dy, QRect repaint, bool dropping);
  void WavePlainRepaint(std::int32_t dy, bool dropping);
  // Band parts of a wave step; returns how many (0 to 2).
  int WaveBand(std::int32_t dy, QRect& repaint, bool dropping, QRect parts[2]);
  void PaintView(std::int32_t target, vcl::TCanvas& canvas);
  void PaintBars(vcl::TCanvas& canvas);

  // DirectDraw.
  void DirectDrawShift(std::int32_t dy, const QRect& repaint, bool subFrames, bool dropping);
  void DirectDrawWave(std::int32_t dy, QRect repaint, bool dropping);
  void DrawIntoSurface(std::int32_t index, std::int32_t phase, std::int32_t top, std::int32_t bottom);
  void ScrollSurface(std::int32_t index, std::int32_t dy);
  void Present(std::int32_t index);
  void SuperScroll(std::int32_t level, bool dropping);
  void SubFrameWait(std::int64_t deadline);
  std::int64_t Now() const;
  QRect ScreenRect();
  QRect screen_;
  QRect lastScreen_;
  std::vector<std::uint8_t> bandRows_;  // rows of a band composed off the target
  // Where row k of a band, meant for (x, y) of the canvas, is composed: in
  // place when it lands whole on a 24-bit picture, else in the band's own
  // row k (then `copied` is set and PutRow must take it there).
  std::uint8_t* BandRow(vcl::TCanvas& canvas, int x, int y, int k, bool& copied);

  // Animation.
  void ComposeInto(vcl::TBitmap& bitmap);
  void EnsureFrame(vcl::TBitmap& bitmap);
  // Moves the text by dy through its last laid-out line (the engine's
  // mover), dropping the lines that leave the layout window.
  void MoveLastLine(std::int32_t dy);
  void ExtendSelectionToMouse();
};

// Moves the picture of the canvas inside the clip rectangle by dy rows and
// returns the uncovered strip (empty when nothing moved), as ScrollDC does
// on a window.
QRect XELScrollCanvas(vcl::TCanvas& canvas, std::int32_t dy, const QRect& clip);
