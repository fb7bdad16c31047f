#include "ddraw.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cstring>
#include <mutex>

namespace ddraw {

namespace {
std::mutex g_mutex;
DeviceSettings g_settings;
}  // namespace

void SetDeviceSettings(const DeviceSettings& settings) {
  std::lock_guard lock(g_mutex);
  g_settings = settings;
}

DeviceSettings GetDeviceSettings() {
  std::lock_guard lock(g_mutex);
  return g_settings;
}

Surface::Surface(QSize size, bool primary) : image_(size, QImage::Format_BGR888), primary_(primary) {
  image_.fill(Qt::black);
}

HRESULT Surface::BltFast(int x, int y, Surface& source, const QRect& sourceRect) {
  if (lost_ || source.lost_) return DDERR_SURFACELOST;
  const QRect target(QPoint(x, y), sourceRect.size());
  if (sourceRect.isEmpty() || !source.image_.rect().contains(sourceRect) || !image_.rect().contains(target))
    return DDERR_INVALIDRECT;
  if (source.image_.format() == image_.format() && image_.depth() % 8 == 0) {
    // Row copies: a blit of a surface onto itself must read the old picture
    // where source and target overlap, so its rows go in the order that
    // never overwrites a row before it is read, each with memmove.
    const std::size_t bytes = static_cast<std::size_t>(sourceRect.width()) * (image_.depth() / 8);
    const int pixel = image_.depth() / 8;
    const int rows = sourceRect.height();
    const bool upwards = &source != this || target.top() <= sourceRect.top();
    for (int i = 0; i < rows; ++i) {
      const int r = upwards ? i : rows - 1 - i;
      const uchar* from = source.image_.constScanLine(sourceRect.top() + r) + sourceRect.left() * pixel;
      std::memmove(image_.scanLine(target.top() + r) + target.left() * pixel, from, bytes);
    }
  } else if (&source == this) {
    const QImage copy = image_.copy(sourceRect);
    QPainter p(&image_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(target.topLeft(), copy);
  } else {
    QPainter p(&image_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(target.topLeft(), source.image_, sourceRect);
  }
  if (OnChanged) OnChanged(target);
  return DD_OK;
}

HRESULT Surface::Restore() {
  if (GetDeviceSettings().failRestore) return DDERR_SURFACELOST;
  // The memory comes back; its picture does not (the caller renders again).
  lost_ = false;
  return DD_OK;
}

QImage* Surface::GetDC() {
  return lost_ ? nullptr : &image_;
}

std::unique_ptr<DirectDraw> DirectDraw::Create() {
  const DeviceSettings s = GetDeviceSettings();
  if (s.failCreate) return nullptr;
  auto dd = std::unique_ptr<DirectDraw>(new DirectDraw);
  dd->screen_ = s.screen;
  if (dd->screen_.isEmpty()) {
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    dd->screen_ = screen ? screen->size() : QSize(1024, 768);
  }
  return dd;
}

std::unique_ptr<Surface> DirectDraw::CreatePrimarySurface() {
  return std::make_unique<Surface>(screen_, true);
}

std::unique_ptr<Surface> DirectDraw::CreateOffscreenSurface() {
  const int limit = GetDeviceSettings().maxOffscreenSurfaces;
  if (limit >= 0 && offscreenMade_ >= limit) return nullptr;
  ++offscreenMade_;
  return std::make_unique<Surface>(screen_, false);
}

}  // namespace ddraw
