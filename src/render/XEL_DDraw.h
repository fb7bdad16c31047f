// The reading view's off-screen surfaces: the renderers draw into screen-sized
// surfaces and finished pictures are blitted to the primary surface at the
// reading surface's place. The scroller uses the first four surfaces as the
// pictures of its four sub-pixel phases.
#pragma once
#include <QRect>
#include <cstdint>
#include <memory>

#include "XELListItem.h"
#include "ddraw.h"
#include "vcl_graphics.h"

class XEL_DDraw;

class XEL_DDraw_Surface : public XELOwnedItem<XEL_DDraw_Surface> {
 public:
  explicit XEL_DDraw_Surface(std::unique_ptr<ddraw::Surface> surface) : Surface(std::move(surface)) {}
  // Unlinks the record, gives back a held context and releases the surface.
  ~XEL_DDraw_Surface();

  // Nested locks share one context and one canvas; the canvas exists exactly
  // while the lock count is above 0.
  void LockCanvas();
  void UnlockCanvas();
  // Moves the picture inside the rectangle by dy pixels. True when the blit
  // failed; dy 0 does nothing and gives false.
  bool ScrollContent(std::int32_t dy, const QRect& rect);
  // Copies the rectangle to the same place of the primary surface; true on failure.
  bool BltToPrimary(const QRect& rect);
  // Copies the source rectangle to (x, y) of the primary surface; true on failure.
  bool BltToPrimaryAt(std::int32_t x, std::int32_t y, const QRect& source);

  XEL_DDraw* Display() const;

  std::unique_ptr<ddraw::Surface> Surface;
  std::unique_ptr<vcl::TCanvas> Canvas;
  std::int32_t LockCount = 0;
  QImage* DeviceContext = nullptr;

 private:
  bool Blit(ddraw::Surface& target, std::int32_t x, std::int32_t y, const QRect& source);
};

class XEL_DDraw : public XELOwnedList<XEL_DDraw_Surface> {
 public:
  XEL_DDraw() = default;
  ~XEL_DDraw() { ReleaseAll(); }

  // 1 when already created; otherwise the number of off-screen surfaces made
  // (up to count), or 0 when DirectDraw or the primary surface cannot be had.
  std::int32_t Create(std::int32_t count);
  void ReleaseAll();
  // Restores the primary surface, then the given one.
  ddraw::HRESULT Restore(XEL_DDraw_Surface& surface);

  XEL_DDraw_Surface* SurfaceAt(std::int32_t index) { return At(index); }
  std::int32_t SurfaceCount() const { return count; }

  std::unique_ptr<ddraw::DirectDraw> DirectDraw;
  std::unique_ptr<ddraw::Surface> Primary;
  // Raised while a blit runs or a surface context is held: other painters of
  // the main window wait while it is above 0.
  std::int32_t BusyCount = 0;
};
