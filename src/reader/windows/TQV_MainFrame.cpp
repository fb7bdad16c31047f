// Book-mode frames, skin backgrounds and book pictures of the main window:
// the window's side of XEL_Frame and XEL_BookPicture, and its worker pool.
#include <QLocale>
#include <cstring>

#include "TQV_Main.h"
#include "TQV_Options.h"
#include "XEL_BookPicture.h"
#include "XEL_OptionPages.h"

// Keeps the main window's page backgrounds current and composes the painted frames over them. This
// binding step creates the worker pool and gives the view callbacks into the window. Afterwards a
// dirty flag or a size mismatch makes the background anew: it is drawn at once, and the pool is
// asked for a scaled skin picture. That picture returns to the main thread through a posted
// message and replaces the drawn one. The colour page's handlers only store settings; the next
// composed frame turns them into the correction table.
void TQV_Main::BindFrame() {
  WorkerPool = std::make_unique<XELMultiThread>();
  WorkerPool->SetMainThreadCallback([this] { NotifyPoolWork(); });
  PoolMainGroup = WorkerPool->AddGroup(-256, 0);
  PoolWorkerGroup = WorkerPool->AddGroup(256);
  WorkerPool->AddWorker();
  SkinScaler.Pool = WorkerPool.get();
  SkinScaler.WorkerGroup = PoolWorkerGroup;
  SkinScaler.MainGroup = PoolMainGroup;

  // Both backgrounds are made on their first use.
  BookBackgroundDirty = true;
  View.ScrollSkinRescale = true;
  BuildColorCorrectionTable(Options.GetBrightness(), Options.GetContrast(), View.ColorTable, Options.GetGamma());
  Options.OnColorCorrectionChange = [this](bool value) { ColorCorrectionChanged(value); };

  View.ComposeFrame = [this](std::int32_t target, vcl::TCanvas& canvas) { ComposeFrame(target, canvas); };
  View.BuildColorCorrectionTable = [this] {
    BuildColorCorrectionTable(Options.GetBrightness(), Options.GetContrast(), View.ColorTable, Options.GetGamma());
  };
  View.PrepareScrollSkinImages = [this] { PrepareScrollSkinImages(); };
  View.LoadBookImage = [this](vcl::TBitmap& bitmap, std::int32_t height, std::int32_t width, std::int32_t index) {
    LoadBookImage(Engine, bitmap, height, width, index);
  };
  View.PictureInfo = [this](std::int32_t index, std::u16string& name, std::u16string& kind, std::int32_t& width,
                            std::int32_t& height) {
    if (index < 0 || index >= Engine.Pictures.count) return false;
    const XELImageListObject& picture = *Engine.Pictures.At(index);
    name = std::u16string(picture.name.View());
    kind = XELBookPictureKindName(picture.kind);
    width = picture.width;
    height = picture.height;
    return true;
  };
}

// The memo is a member, so it lasts from one call to the next, whether the call comes from a frame
// or from the view's callback.
void TQV_Main::BuildColorCorrectionTable(std::int32_t brightness, std::int32_t contrast, std::uint8_t* table,
                                         double gamma) {
  XELBuildColorCorrectionTable(brightness, contrast, table, gamma, ColorCorrectionMemo);
}

// The flag passed in is ignored. The view keeps its own copy of the scope, which is read again
// from the options here before the repaint.
void TQV_Main::ColorCorrectionChanged(bool) {
  View.ColorCorrectionScope = Options.GetColorCorrection();
  InvalidateView();
}

namespace {

// A decimal integer, or `fallback` when the text is not one.
std::int32_t IntOr(const QString& text, std::int32_t fallback) {
  bool ok = false;
  // Blanks around the number do not matter: " 42 " gives 42, while "4x" and an empty text give the
  // fallback.
  const int v = text.trimmed().toInt(&ok);
  return ok ? v : fallback;
}

}  // namespace

// Each handler also moves the control paired with it on the colour page
// (the edit of a track bar, the track bar of an edit), inside the guard, so
// that the paired control's own handler does nothing.
void TQV_Main::RadioGroupColorCorrectionClick(std::int32_t item) {
  // The item's index is stored as the scope itself. ComposeFrame builds no table for scope 0.
  XELGuardedStore(Options, [&] { Options.SetColorCorrection(item); });
}

// The bar's position is the brightness itself, one to one; gamma, in contrast, needs a conversion.
void TQV_Main::TrackBarBrightnessChange(std::int32_t position) {
  XELGuardedStore(Options, [&] {
    if (PanelOptions != nullptr) PanelOptions->EditBrightness->setText(QString::number(position));
    Options.SetBrightness(position);
  });
}

void TQV_Main::TrackBarContrastChange(std::int32_t position) {
  XELGuardedStore(Options, [&] {
    if (PanelOptions != nullptr) PanelOptions->EditContrast->setText(QString::number(position));
    Options.SetContrast(position);
  });
}

void TQV_Main::TrackBarGammaChange(std::int32_t position) {
  XELGuardedStore(Options, [&] {
    const double gamma = XELGammaFromTrackBar(position);
    Options.SetGamma(gamma);
    if (PanelOptions != nullptr) {
      QString text = QString::fromStdU16String(XELShortestFloatText(gamma));
      // EditGammaChange reads the edit by the system's locale, so the point is swapped for that
      // locale's sign. Where the sign is a comma, 1.5 is shown as "1,5"; left as "1.5" it could be
      // misread when the user edits it.
      const QString point = QLocale::system().decimalPoint();
      if (!point.isEmpty()) text.replace(QLatin1Char('.'), point);
      PanelOptions->EditGamma->setText(text);
    }
  });
}

void TQV_Main::EditBrightnessChange(const QString& text) {
  // The fallback lies outside the accepted range, so text that is no number fails the same test as
  // a number too large. "-40" is stored; "-" alone or "250" leaves the old brightness.
  const std::int32_t v = IntOr(text, -1000);
  if (v >= -100 && v <= 100)
    XELGuardedStore(Options, [&] {
      if (PanelOptions != nullptr) PanelOptions->TrackBarBrightness->setValue(v);
      Options.SetBrightness(v);
    });
}

void TQV_Main::EditContrastChange(const QString& text) {
  const std::int32_t v = IntOr(text, -1000);
  if (v >= -100 && v <= 100)
    XELGuardedStore(Options, [&] {
      if (PanelOptions != nullptr) PanelOptions->TrackBarContrast->setValue(v);
      Options.SetContrast(v);
    });
}

void TQV_Main::EditGammaChange(const QString& text) {
  if (text.isEmpty()) return;
  bool ok = false;
  const double g = QLocale::system().toDouble(text, &ok);
  // The typed value is stored, not the track bar's rounded one.
  if (ok && g >= 0.25 && g <= 4.0)
    XELGuardedStore(Options, [&] {
      if (PanelOptions != nullptr) PanelOptions->TrackBarGamma->setValue(XELGammaEditTrackBarPosition(g));
      Options.SetGamma(g);
    });
}

void TQV_Main::EditImageUpScaleChange(const QString& text) {
  XELGuardedStore(Options, [&] {
    // The fallback 0 fails the lower bound, so unreadable text is dropped without a test of its
    // own. While 250 is being typed, "2" and "25" are ignored and only "250" is stored.
    const std::int32_t v = IntOr(text, 0);
    if (v >= 100 && v <= 1600) Options.SetImageUpScale(v);
  });
}

void TQV_Main::ComposeFrame(std::int32_t target, vcl::TCanvas& canvas) {
  // Comparing sizes catches a resized surface that nobody has marked dirty: a background of 800 by
  // 500 is made anew for a surface of 800 by 600. Outside book mode no book background is prepared
  // here.
  if (Engine.BookMode && (BookBackgroundDirty || BookBackground.Width() != Engine.SurfaceWidth ||
                          BookBackground.Height() != Engine.SurfaceHeight))
    PrepareBookSkinImages();
  XELFrameSettings settings;
  // With correction on, the table is brought up to date for every frame, so changed brightness,
  // contrast or gamma needs no further step than a repaint.
  settings.correctionScope = Options.GetColorCorrection();
  if (settings.correctionScope != 0)
    BuildColorCorrectionTable(Options.GetBrightness(), Options.GetContrast(), View.ColorTable, Options.GetGamma());
  settings.table = View.ColorTable;
  settings.selectionColor = static_cast<vcl::TColor>(Options.GetBookBackColorSelected());
  // The two targets encode mirroring differently: target 0 is mirrored at mode 1, any other target
  // at mode 2. A second mode of 1 therefore leaves its picture unmirrored.
  settings.mirror = target == 0 ? TeleMainMode == 1 : TeleSecondMode == 2;
  XELComposeFrame(Engine, BookBackground, FrameBitmap, settings,
                  [this](XELRenderWordObject& word) { View.RenderWordImageNow(word); });
  canvas.Draw(0, 0, FrameBitmap);
}

void TQV_Main::PrepareBookSkinImages() {
  // A surface without a size still gets bitmaps of at least one pixel each way. Both bitmaps are
  // sized together, so the frame matches the background it is composed from.
  const std::int32_t w = std::max(Engine.SurfaceWidth, 1), h = std::max(Engine.SurfaceHeight, 1);
  for (vcl::TBitmap* b : {&BookBackground, &FrameBitmap}) {
    b->SetPixelFormat(vcl::pf24bit);
    b->SetSize(w, h);
  }
  const std::int32_t state = BookSkinState;
  // No skin chosen is a plain page in the colour of the book font's kind;
  // the placeholder's cross is kept for a named skin that could not be read.
  if (state == kSkinNone && Options.GetBookSkin().IsEmpty())
    XELDrawPlainPage(BookBackground,
                     static_cast<vcl::TColor>(Options.GetBookFontWidth() == 1 ? Options.GetPropBackColor()
                                                                              : Options.GetFixBackColor()));
  else
    XELDrawSkinBackground(BookBackground, state, BookSkinPicture);
  BookBackgroundDirty = false;
  BookSkin.rescale = false;
  // Without a skin picture there is nothing to scale, so the scaler is told to drop its work and
  // no new request follows.
  if (state == kSkinNone) {
    SkinScaler.Drop();
    return;
  }
  SkinScaler.Request(kScaleBookBackground, BookSkinPicture, w, h, &TQV_Main::ScaleSkinTask, this);
}

void TQV_Main::PrepareSkinImagesIfNeeded() {
  // Nothing is laid out before the surface has a size.
  const std::int32_t w = Engine.SurfaceWidth, h = Engine.SurfaceHeight;
  if (w < 1 || h < 1) return;
  // Only the background of the mode in use is prepared. In scroll mode the width alone is
  // compared, as the height comes from XELScrollBackgroundSize and need not be the surface's. The
  // test for a height above 0 leaves out the empty bitmap of a view without a skin, which would
  // otherwise be prepared again at every call.
  if (Options.GetBookMode() != 0) {
    if (BookBackgroundDirty || BookBackground.Width() != w || BookBackground.Height() != h) PrepareBookSkinImages();
  } else if (View.ScrollSkinRescale || (View.ScrollSkin.Height() > 0 && View.ScrollSkin.Width() != w)) {
    PrepareScrollSkinImages();
  }
}

void TQV_Main::PrepareScrollSkinImages() {
  View.ScrollSkinRescale = false;
  ScrollSkin.rescale = false;
  const std::int32_t state = ScrollSkinState;
  if (state == kSkinNone) {
    // The view draws a scroll background only while it has rows.
    View.ScrollSkin.SetSize(0, 0);
    SkinScaler.Drop();
    return;
  }
  // The same size serves the bitmap drawn now and the scaling request, so the scaled picture later
  // fits in its place.
  const QSize size = XELScrollBackgroundSize(state, ScrollSkinPicture, std::max(Engine.SurfaceWidth, 1),
                                             std::max(Engine.SurfaceHeight, 1));
  View.ScrollSkin.SetPixelFormat(vcl::pf24bit);
  View.ScrollSkin.SetSize(size.width(), size.height());
  XELDrawSkinBackground(View.ScrollSkin, state, ScrollSkinPicture);
  SkinScaler.Request(kScaleScrollBackground, ScrollSkinPicture, size.width(), size.height(), &TQV_Main::ScaleSkinTask,
                     this);
}

void TQV_Main::PaintBoxSkinPaint(vcl::TBitmap& box) {
  XELPaintBookSkinPreview(box, BookSkinState, BookSkinPicture, Engine.Skin);
}

void TQV_Main::PaintBoxScrollSkinPaint(vcl::TBitmap& box) {
  XELPaintScrollSkinPreview(box, ScrollSkinState, ScrollSkinPicture);
}

void TQV_Main::LoadBookImage(XELRenderParag& engine, vcl::TBitmap& bitmap, std::int32_t height, std::int32_t width,
                             std::int32_t n) {
  XELBookImageSettings settings;
  settings.highQuality = HighQualityScale;
  settings.metafileBack = static_cast<vcl::TColor>(Options.GetScrollFontWidth() == 1 ? Options.GetPropBackColor()
                                                                                     : Options.GetFixBackColor());
  XELLoadBookImage(engine.Pictures, OpenBook.imagesStream, bitmap, height, width, n, settings);
}

void TQV_Main::ScaleImageInto(vcl::TBitmap& source, vcl::TBitmap& target, std::int32_t height, std::int32_t width) {
  XELScaleImageInto(source, target, height, width, HighQualityScale);
}

// Static, because the pool takes a plain function and a data pointer; the window travels as that
// pointer. The result is handed on to SkinScaleDone in the main thread's group, so the window's
// bitmaps are not written here.
void TQV_Main::ScaleSkinTask(void* data, XELMultiThreadTask* task) {
  auto* self = static_cast<TQV_Main*>(data);
  XELSkinScaler::Scale(task, self->PoolMainGroup, &TQV_Main::SkinScaleDone, self);
}

void TQV_Main::SkinScaleDone(void* data, XELMultiThreadTask* task) {
  auto* self = static_cast<TQV_Main*>(data);
  std::int32_t kind = 0;
  vcl::TBitmap* picture = XELSkinScaler::Result(task, kind);
  // Without a result the background drawn at the time of the request simply stays.
  if (picture == nullptr) return;
  vcl::TBitmap& target = kind == kScaleBookBackground ? self->BookBackground : self->View.ScrollSkin;
  target.SetPixelFormat(vcl::pf24bit);
  target.SetSize(picture->Width(), picture->Height());
  // Rows are copied one by one, as each may end in padding. At three bytes a pixel, 101 pixels are
  // 303 bytes, which is why the source must be a 24-bit picture too.
  for (int y = 0; y < picture->Height(); ++y)
    std::memcpy(target.ScanLine(y), picture->ScanLine(y), static_cast<std::size_t>(3 * picture->Width()));
  self->InvalidateView();
}

// Nothing is run here: the message moves the work to the window's own message handling, where
// WMRunMainThreadTasks picks it up.
void TQV_Main::NotifyPoolWork() {
  PostMessage(WM_QV_POOL_RESULTS, 0, 0);
}

void TQV_Main::WMRunMainThreadTasks() {
  if (WorkerPool) WorkerPool->RunReady();
}
