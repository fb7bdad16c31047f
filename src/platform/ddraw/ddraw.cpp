#include "ddraw.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <algorithm>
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

namespace {
// Spare rows above and below the picture in a surface's store: a scroll
// moves the picture's start by its rows, and only after this many rows in
// one direction is the picture copied back to the middle.
constexpr int kSpareRows = 256;
}  // namespace

Surface::Surface(QSize size, bool primary) : primary_(primary) {
  const int w = std::max(size.width(), 0), h = std::max(size.height(), 0);
  // The screen is never scrolled onto itself: no spare rows.
  spare_ = primary ? 0 : kSpareRows;
  rowBytes_ = (static_cast<qsizetype>(w) * 3 + 3) & ~qsizetype{3};
  store_.assign(static_cast<std::size_t>(rowBytes_) * (h + 2 * spare_), 0);  // black
  origin_ = spare_;
  image_ = QImage(QSize(w, h), QImage::Format_BGR888);
  if (w > 0 && h > 0) Bind();
}

Surface::~Surface() {
  SettleReaders();
  for (const Noted& n : noted_) {
    auto& r = n.source->readers_;
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
  }
}

void Surface::Bind() {
  image_ = QImage(store_.data() + static_cast<std::size_t>(origin_) * rowBytes_, image_.width(), image_.height(),
                  rowBytes_, QImage::Format_BGR888);
}

QImage& Surface::Image() {
  Settle();
  SettleReaders();
  return image_;
}

void Surface::Settle() {
  if (noted_.empty()) return;
  std::vector<Noted> noted;
  noted.swap(noted_);
  for (const Noted& n : noted) {
    auto& r = n.source->readers_;
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
  }
  for (const Noted& n : noted) CopyRows(*n.source, n.from, n.to);
}

void Surface::SettleReaders() {
  while (!readers_.empty()) readers_.back()->Settle();
}

void Surface::CopyRows(Surface& source, const QRect& sourceRect, const QPoint& to) {
  // A blit of a surface onto itself must read the old picture where source
  // and target overlap, so its rows go in the order that never overwrites a
  // row before it is read, each with memmove.
  const std::size_t bytes = static_cast<std::size_t>(sourceRect.width()) * 3;
  const int rows = sourceRect.height();
  const bool upwards = &source != this || to.y() <= sourceRect.top();
  for (int i = 0; i < rows; ++i) {
    const int r = upwards ? i : rows - 1 - i;
    const uchar* from = source.image_.constScanLine(sourceRect.top() + r) + sourceRect.left() * 3;
    std::memmove(image_.scanLine(to.y() + r) + to.x() * 3, from, bytes);
  }
}

bool Surface::SlideRows(const QRect& from, const QPoint& to) {
  // Whole rows only, and only while the picture is the store's own (a copy
  // made of it elsewhere would see its pixels move).
  const int w = image_.width(), h = image_.height();
  if (from.left() != 0 || from.width() != w || to.x() != 0 || !image_.isDetached() ||
      image_.constBits() != store_.data() + static_cast<std::size_t>(origin_) * rowBytes_)
    return false;
  const int s = to.y() - from.top();  // rows move down by s
  if (s == 0) return true;
  const int top = to.y(), bottom = to.y() + from.height();  // target rows [top, bottom)
  const int keep = top + (h - bottom);
  // A far or short move costs less as a copy.
  if (s < -spare_ || s > spare_ || keep > h / 4) return false;
  // Rows outside the target keep their pixels: saved before the start moves.
  const std::size_t row = static_cast<std::size_t>(rowBytes_);
  kept_.resize(static_cast<std::size_t>(keep) * row);
  auto rowAt = [&](int y) { return store_.data() + row * static_cast<std::size_t>(origin_ + y); };
  std::size_t k = 0;
  for (int y = 0; y < h; ++y)
    if (y < top || y >= bottom) std::memcpy(kept_.data() + row * k++, rowAt(y), row);
  if (origin_ - s < 0 || origin_ - s > 2 * spare_) {
    // Out of spare rows on that side: the picture goes back to where the
    // move leaves it in the middle.
    const int place = spare_ + s;
    std::memmove(store_.data() + row * static_cast<std::size_t>(place), rowAt(0), row * static_cast<std::size_t>(h));
    origin_ = place;
  }
  origin_ -= s;  // the old row y - s is now row y
  Bind();
  k = 0;
  for (int y = 0; y < h; ++y)
    if (y < top || y >= bottom) std::memcpy(rowAt(y), kept_.data() + row * k++, row);
  return true;
}

HRESULT Surface::BltFast(int x, int y, Surface& source, const QRect& sourceRect) {
  if (lost_ || source.lost_) return DDERR_SURFACELOST;
  const QRect target(QPoint(x, y), sourceRect.size());
  if (sourceRect.isEmpty() || !source.image_.rect().contains(sourceRect) || !image_.rect().contains(target))
    return DDERR_INVALIDRECT;
  // What reads this surface or is noted on the source happens first.
  SettleReaders();
  if (&source != this) source.Settle();
  if (primary_ && &source != this) {
    // Noted: carried out when the screen's picture is read or the source
    // changes. Earlier blits that the later ones cover whole are dropped.
    noted_.push_back({&source, sourceRect, target.topLeft()});
    QRegion covered;
    for (std::size_t i = noted_.size(); i-- > 0;) {
      const QRect to(noted_[i].to, noted_[i].from.size());
      if (i + 1 < noted_.size() && (QRegion(to) - covered).isEmpty()) {
        auto& r = noted_[i].source->readers_;
        r.erase(std::find(r.begin(), r.end(), this));  // this entry's mark only
        noted_.erase(noted_.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      covered += to;
    }
    source.readers_.push_back(this);
  } else {
    Settle();
    if (&source != this || !SlideRows(sourceRect, target.topLeft())) CopyRows(source, sourceRect, target.topLeft());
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
  if (lost_) return nullptr;
  return &Image();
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
