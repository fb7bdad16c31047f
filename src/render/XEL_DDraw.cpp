/*
 * Keeps a set of off-screen surfaces, lends each one out for canvas drawing and copies finished
 * pictures to the primary surface. Create must succeed first, since blits to the screen report
 * failure without a primary. Drawing goes between LockCanvas and UnlockCanvas, and both locks and
 * blits raise the owner's shared BusyCount while they last. A lost surface is restored through the
 * owner, which brings back memory but not the picture.
 */
#include "XEL_DDraw.h"

XEL_DDraw* XEL_DDraw_Surface::Display() const {
  return static_cast<XEL_DDraw*>(owner);
}

XEL_DDraw_Surface::~XEL_DDraw_Surface() {
  if (Canvas) {
    // However deep the locks were nested, BusyCount was raised once, so it is lowered once, before
    // Detach while the owner is still reachable.
    if (Surface) Surface->ReleaseDC();
    Canvas.reset();
    DeviceContext = nullptr;
    if (XEL_DDraw* d = Display()) --d->BusyCount;
  }
  Detach();
  Surface.reset();
}

void XEL_DDraw_Surface::LockCanvas() {
  if (LockCount == 0) {
    XEL_DDraw* d = Display();
    if (d) ++d->BusyCount;
    DeviceContext = Surface->GetDC();
    if (!DeviceContext && d) {
      d->Restore(*this);
      DeviceContext = Surface->GetDC();
    }
    // Without a context the canvas draws nowhere; the next full render
    // refreshes the picture once the surface is back.
    Canvas = std::make_unique<vcl::TCanvas>(DeviceContext);
  }
  ++LockCount;
}

void XEL_DDraw_Surface::UnlockCanvas() {
  // An unmatched unlock is ignored, which keeps LockCount from going negative and BusyCount
  // balanced.
  if (LockCount <= 0) return;
  if (--LockCount == 0) {
    Surface->ReleaseDC();
    DeviceContext = nullptr;
    Canvas.reset();
    if (XEL_DDraw* d = Display()) --d->BusyCount;
  }
}

bool XEL_DDraw_Surface::Blit(ddraw::Surface& target, std::int32_t x, std::int32_t y, const QRect& source) {
  XEL_DDraw* d = Display();
  if (d) ++d->BusyCount;
  ddraw::HRESULT result;
  for (;;) {
    result = target.BltFast(x, y, *Surface, source);
    // A busy blitter accepts nothing, so the same copy is retried until it gives another status.
    if (result == ddraw::DDERR_WASSTILLDRAWING) continue;
    if (result == ddraw::DDERR_SURFACELOST) {
      // The picture is not blitted again: the next full render refreshes it.
      result = d ? d->Restore(*this) : result;
    }
    break;
  }
  // Only a blit still under way is waited for; an error status (a lost
  // surface) ends the wait.
  while (Surface->GetBltStatus() == ddraw::DDERR_WASSTILLDRAWING) {
  }
  if (d) --d->BusyCount;
  return ddraw::Failed(result);
}

bool XEL_DDraw_Surface::ScrollContent(std::int32_t dy, const QRect& rect) {
  if (dy == 0) return false;
  // With rows 100 to 149 and dy 10, rows 100 to 139 land at 110; with dy -10, rows 110 to 149 land
  // at 100.
  if (dy > 0) return Blit(*Surface, rect.left(), rect.top() + dy, rect.adjusted(0, 0, 0, -dy));
  return Blit(*Surface, rect.left(), rect.top(), rect.adjusted(0, -dy, 0, 0));
}

bool XEL_DDraw_Surface::BltToPrimary(const QRect& rect) {
  return BltToPrimaryAt(rect.left(), rect.top(), rect);
}

bool XEL_DDraw_Surface::BltToPrimaryAt(std::int32_t x, std::int32_t y, const QRect& source) {
  XEL_DDraw* d = Display();
  if (!d || !d->Primary) return true;
  return Blit(*d->Primary, x, y, source);
}

std::int32_t XEL_DDraw::Create(std::int32_t wanted) {
  if (DirectDraw) return 1;
  DirectDraw = ddraw::DirectDraw::Create();
  if (!DirectDraw || ddraw::Failed(DirectDraw->SetCooperativeLevelNormal())) {
    DirectDraw.reset();
    return 0;
  }
  Primary = DirectDraw->CreatePrimarySurface();
  if (!Primary) {
    DirectDraw.reset();
    return 0;
  }
  for (std::int32_t i = 0; i < wanted; ++i) {
    auto surface = DirectDraw->CreateOffscreenSurface();
    // The first refusal ends the loop, and the surfaces already made are kept.
    if (!surface) break;
    Append(std::make_unique<XEL_DDraw_Surface>(std::move(surface)));
  }
  return count;
}

void XEL_DDraw::ReleaseAll() {
  Clear();
  Primary.reset();
  DirectDraw.reset();
}

ddraw::HRESULT XEL_DDraw::Restore(XEL_DDraw_Surface& surface) {
  if (Primary) {
    const ddraw::HRESULT r = Primary->Restore();
    // When the primary cannot be restored, the off-screen surface is left untouched.
    if (ddraw::Failed(r)) return r;
  }
  return surface.Surface->Restore();
}
