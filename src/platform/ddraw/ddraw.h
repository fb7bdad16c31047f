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

class Surface {
 public:
  Surface(QSize size, bool primary);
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

  QImage& Image() { return image_; }
  // For tests: the display lost the surface's memory.
  void MarkLost() { lost_ = true; }
  // Called with the rectangle a blit changed: the primary surface is the
  // screen, and the window showing it puts that part on the display.
  std::function<void(const QRect&)> OnChanged;

 private:
  QImage image_;
  bool primary_;
  bool lost_ = false;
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
