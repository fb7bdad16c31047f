// DirectDraw as the reading view uses it, on images: a primary surface the
// size of the screen (the picture the reading surface shows), off-screen
// plain surfaces of the same size, fast blits between them, device contexts
// to draw with, and lost surfaces that must be restored. The display device
// is a setting so that tests can make one that runs out of surfaces or loses
// them.
#pragma once
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ddraw {

using HRESULT = std::int32_t;
inline constexpr HRESULT DD_OK = 0;
inline constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
inline constexpr HRESULT DDERR_SURFACELOST = static_cast<HRESULT>(0x887601C2u);
inline constexpr HRESULT DDERR_WASSTILLDRAWING = static_cast<HRESULT>(0x8876021Cu);
inline constexpr HRESULT DDERR_INVALIDRECT = static_cast<HRESULT>(0x88760096u);

inline bool Failed(HRESULT r) {
  return r < 0;
}

// What the display device can do. The defaults: the primary screen's size
// (or 1024 x 768 without one) and surfaces without limit.
struct DeviceSettings {
  QSize screen;                   // empty: the primary screen's size
  int maxOffscreenSurfaces = -1;  // -1: no limit
  bool failCreate = false;        // no DirectDraw at all
  bool failRestore = false;       // lost surfaces stay lost (another program holds the display)
};
void SetDeviceSettings(const DeviceSettings& settings);
DeviceSettings GetDeviceSettings();

// A picture in memory stands for each surface. Two things that the display
// hardware does without the processor are done lazily here, with the same
// results:
// - A blit onto the primary surface (the screen) is noted, not copied, and
//   carried out when the primary's picture is read or drawn on, or just
//   before the source is changed or released; a later blit that covers an
//   earlier one's rectangle replaces it. A one-pixel step with sub-pixel
//   presents then copies one picture, not one per present.
// - A surface's rows live in a taller store; a blit of whole rows onto
//   themselves (a vertical scroll over the full width) moves where the
//   picture starts in the store and copies only the rows that must stay,
//   instead of moving every pixel.
class Surface {
 public:
  Surface(QSize size, bool primary);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  QSize Size() const { return image_.size(); }
  bool IsPrimary() const { return primary_; }

  // Copies the source rectangle of `source` to (x, y) of this surface; the
  // rectangle must lie inside the source and the target.
  HRESULT BltFast(int x, int y, Surface& source, const QRect& sourceRect);
  // DD_OK: no blit is pending (blits finish at once here); a lost surface
  // reports so.
  HRESULT GetBltStatus() const { return lost_ ? DDERR_SURFACELOST : DD_OK; }
  HRESULT Restore();
  bool IsLost() const { return lost_; }
  // The image to draw on while the context is held; null while lost.
  QImage* GetDC();
  void ReleaseDC() {}

  // The picture, with every noted blit carried out. The reference stays
  // valid for the surface's life; a scroll may move the pixels it shows.
  QImage& Image();
  // For tests: the display lost the surface's memory.
  void MarkLost() { lost_ = true; }
  // Called with the rectangle a blit changed: the primary surface is the
  // screen, and the window showing it puts that part on the display.
  std::function<void(const QRect&)> OnChanged;

 private:
  struct Noted {
    Surface* source;
    QRect from;
    QPoint to;
  };
  void CopyRows(Surface& source, const QRect& from, const QPoint& to);
  bool SlideRows(const QRect& from, const QPoint& to);
  void Bind();
  // Carries out the blits noted on this surface.
  void Settle();
  // Carries out the blits that read this surface, before it changes.
  void SettleReaders();

  std::vector<std::uint8_t> store_;  // rows of the picture and spare rows around them
  int spare_ = 0;                    // spare rows above and below the picture
  int origin_ = 0;                   // the store row that is the picture's row 0
  qsizetype rowBytes_ = 0;
  QImage image_;  // the picture's rows inside the store
  bool primary_;
  bool lost_ = false;
  std::vector<Noted> noted_;        // blits onto this surface not yet carried out
  std::vector<Surface*> readers_;   // a mark per blit noted elsewhere from this surface
  std::vector<std::uint8_t> kept_;  // rows a scroll keeps in place
};

class DirectDraw {
 public:
  // Null when the device offers no DirectDraw.
  static std::unique_ptr<DirectDraw> Create();
  HRESULT SetCooperativeLevelNormal() { return DD_OK; }
  std::unique_ptr<Surface> CreatePrimarySurface();
  // Null when the device has no memory left for another surface.
  std::unique_ptr<Surface> CreateOffscreenSurface();
  QSize ScreenSize() const { return screen_; }

 private:
  QSize screen_;
  int offscreenMade_ = 0;
};

}  // namespace ddraw
