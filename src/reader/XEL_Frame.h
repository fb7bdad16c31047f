// Book-mode frames and skin backgrounds, without windows.
//
// A book-mode frame is composed in one surface-sized bitmap: the book
// background, colour correction, the selection, the laid-out words blended
// row by row through the engine's one-row buffer, and a left-to-right mirror
// for teleprompter use. Backgrounds are made in two passes: a quick stretch
// at once, then a Catmull-Rom resampling on the worker pool, whose result
// replaces the quick one only while its batch is still the current one.
#pragma once
#include <QRect>
#include <cstdint>
#include <functional>
#include <vector>

#include "XEL_RenderParag.h"
#include "XEL_Skin.h"
#include "XEL_Threads.h"
#include "vcl_graphics.h"

class XELSkinColumn;

// --- Colour correction ------------------------------------------------------

// The values the table was last built from.
struct XELColorCorrectionMemo {
  bool built = false;
  std::int32_t brightness = 0;
  std::int32_t contrast = 0;
  double gamma = 1.0;
};

// Fills the 256-entry table from brightness and contrast (-100..100) and
// gamma (0.25..4). Nothing happens when the values are those of the last
// build or out of range; true when the table was built.
bool XELBuildColorCorrectionTable(std::int32_t brightness, std::int32_t contrast, std::uint8_t* table, double gamma,
                                  XELColorCorrectionMemo& memo);
// The gamma track bar (-100..100) as a gamma with three decimals, and a
// gamma as the bar's position.
double XELGammaFromTrackBar(std::int32_t position);
std::int32_t XELGammaTrackBarPosition(double gamma);

// --- Frame composition ------------------------------------------------------

struct XELFrameSettings {
  std::int32_t correctionScope = 0;  // 0 none, 1 background only, 2 everything
  const std::uint8_t* table = nullptr;
  vcl::TColor selectionColor = 0xC0C0C0;
  bool mirror = false;
};

// The rectangles the selection covers on the surface in book mode (empty
// ones left out); none unless both ends lie on screen lines.
std::vector<QRect> XELBookSelectionRects(const XELRenderParag& engine);

// Composes one book-mode frame into `frame` from `background` (both 24-bit,
// surface-sized): correction, selection, words and pictures, mirror.
// `renderWord` draws a word or picture whose image is not ready yet.
void XELComposeFrame(XELRenderParag& engine, vcl::TBitmap& background, vcl::TBitmap& frame,
                     const XELFrameSettings& settings, const std::function<void(XELRenderWordObject&)>& renderWord);

// --- Skin backgrounds and previews -----------------------------------------

// Black with a red cross from corner to corner: no skin.
void XELDrawNoSkin(vcl::TBitmap& target);
// The picture repeated from the top left over the whole target.
void XELTileSkinPicture(vcl::TBitmap& target, const vcl::TBitmap& picture);
// The picture stretched over the whole target (quick, no filtering).
void XELStretchSkinPicture(vcl::TBitmap& target, const vcl::TBitmap& picture);
// The quick pass of a background of that state into the sized target:
// the picture stretched (loaded), tiled (error picture) or the cross.
// The page of book mode when no skin is chosen: one colour, so that the
// text in its own colours stays readable.
void XELDrawPlainPage(vcl::TBitmap& target, vcl::TColor colour);
void XELDrawSkinBackground(vcl::TBitmap& target, std::int32_t state, const vcl::TBitmap& picture);
// The size of the scroll background for a surface width: the picture's
// proportions when a skin is loaded (at most a skin picture's pixel budget),
// else the surface.
QSize XELScrollBackgroundSize(std::int32_t state, const vcl::TBitmap& picture, std::int32_t surfaceWidth,
                              std::int32_t surfaceHeight);
// The skin pages' previews into a bitmap of the box's size. The book
// preview marks the text columns of the page with a light and dark
// checkerboard.
void XELPaintBookSkinPreview(vcl::TBitmap& box, std::int32_t state, const vcl::TBitmap& picture,
                             const XELSkinColumn& geometry);
void XELPaintScrollSkinPreview(vcl::TBitmap& box, std::int32_t state, const vcl::TBitmap& picture);

// --- Scaling ---------------------------------------------------------------

// Whole source onto whole target; the target becomes 24-bit of that size.
// High quality resamples with Catmull-Rom, falling back to the stretch when
// a side is under 4 pixels.
void XELScaleImageInto(vcl::TBitmap& source, vcl::TBitmap& target, std::int32_t height, std::int32_t width,
                       bool highQuality);

// Kinds of background a scaling is for.
inline constexpr std::int32_t kScaleBookBackground = 1;
inline constexpr std::int32_t kScaleScrollBackground = 2;

// The pending high-quality scaling of a skin background. One link serves
// both kinds: a new request of either kind drops the pending one.
class XELSkinScaler {
 public:
  // Not owned. Without a pool, requests only drop the pending one.
  XELMultiThread* Pool = nullptr;
  XELMultiThreadGroup* WorkerGroup = nullptr;
  XELMultiThreadGroup* MainGroup = nullptr;
  XELMultiThreadLink SkinScaleLink;

  // Queues the scaling of a 24-bit copy of `picture` to width x height in a
  // new batch; the worker task calls `workerProc(data, task)`.
  void Request(std::int32_t kind, vcl::TBitmap& picture, std::int32_t width, std::int32_t height,
               XELMultiThreadProc workerProc, void* data);
  // Cancels the pending batch and empties the link.
  void Drop();

  // The worker's part: resamples the payload channel by channel, looking at
  // the batch's cancel mark before it starts and after each channel, and
  // submits the result to `mainGroup` as a task calling `doneProc`.
  static void Scale(XELMultiThreadTask* task, XELMultiThreadGroup* mainGroup, XELMultiThreadProc doneProc,
                    void* doneData);
  // The main thread's part: the resampled picture and its kind, or null when
  // the batch has been dropped or there is no picture.
  static vcl::TBitmap* Result(XELMultiThreadTask* task, std::int32_t& kind);
};
