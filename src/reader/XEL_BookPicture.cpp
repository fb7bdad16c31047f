/*
 * Decodes stored pictures into 24-bit bitmaps and scales them to the size the view asks for.
 * Loading takes the bytes held in the list entry if there are some, otherwise reads them from the
 * book's stream, then decodes into a temporary bitmap and scales that into the target. Metafiles
 * leave this path early and become a plain filled area. The format lookup doubles as the test for
 * what can be decoded.
 */
#include "XEL_BookPicture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "XEL_Compress.h"
#include "XEL_Frame.h"
#include "XEL_Image.h"

namespace {

const char* FormatOf(std::uint8_t kind) {
  switch (kind) {
    case kBookPictureJpeg:
      return "jpeg";
    case kBookPicturePng:
      return "png";
    case kBookPictureGif:
      return "gif";
    case kBookPictureBmp:
      return "bmp";
    default:
      return nullptr;
  }
}

bool WithinCaps(const QSize& size) {
  return size.isValid() && XELPictureSizeAllowed(size.width(), size.height());
}

}  // namespace

std::u16string XELBookPictureKindName(std::uint8_t kind) {
  static const char16_t* const names[] = {u"JPEG",   u"PNG",      u"GIF", u"SHP",      u"NONSHP", u"EMF", u"MAC",
                                          u"PMMETA", u"MetaFile", u"BMP", u"DiBitmap", u"HTML",   u"TXT", u"CSS"};
  // Code 1 is names[0]. More kinds have a name than FormatOf knows, so a name does not mean that a
  // decoder exists.
  return kind >= 1 && kind <= 14 ? names[kind - 1] : u"";
}

bool XELDecodeBookPicture(std::uint8_t kind, const std::uint8_t* data, std::size_t size, vcl::TBitmap& picture) {
  const char* format = FormatOf(kind);
  if (format == nullptr || data == nullptr || size == 0 || size > kBookPictureMaxBytes) return false;
  // fromRawData shares the caller's bytes without copying them, so data has to stay valid until
  // reading is done.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  // The stored kind decides the decoder; data of another format is damaged.
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  if (!reader.canRead() || !WithinCaps(reader.size())) return false;
  QImage image;
  // The decoded size is checked again, as it need not match the one the header gave.
  if (!reader.read(&image) || image.isNull() || !WithinCaps(image.size())) return false;
  // Transparent parts show the white of a page.
  if (image.hasAlphaChannel()) {
    QImage page(image.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    // The temporary painter ends with this statement, so page is no longer being painted on when
    // it is assigned to image.
    QPainter(&page).drawImage(0, 0, image);
    image = page;
  }
  image = image.convertToFormat(QImage::Format_BGR888);
  if (image.isNull()) return false;
  // The converted picture becomes the bitmap's own: a picture of millions of
  // pixels is not made and filled a second time to be copied over.
  picture.SetPixelFormat(vcl::pf24bit);
  picture.Image() = std::move(image);
  return true;
}

void XELLoadBookImage(XELImageList& pictures, XELContainerOpenedFile* images, vcl::TBitmap& target, std::int32_t height,
                      std::int32_t width, std::int32_t index, const XELBookImageSettings& settings) {
  if (target.BitsPerPixel() != 24) target.SetPixelFormat(vcl::pf24bit);
  if (index < 0 || index >= pictures.count) return;
  XELImageListObject& entry = *pictures.At(index);
  if (entry.kind == kBookPictureMetafile) {
    target.SetSize(std::max(width, 0), std::max(height, 0));
    target.Image().fill(vcl::ToQColor(settings.metafileBack));
    return;
  }
  if (FormatOf(entry.kind) == nullptr) return;

  std::vector<std::uint8_t> stored;
  const std::uint8_t* data = entry.data.Data();
  std::size_t size = entry.data.Size();
  if (data == nullptr || size == 0) {
    // A negative position is refused before the cast to unsigned, which would turn it into a huge
    // number. The sum is formed in 64 bits and does not wrap: position 100 with size 50 needs a
    // stream of at least 150 bytes.
    if (images == nullptr || entry.position < 0 || entry.size == 0 || entry.size > kBookPictureMaxBytes ||
        static_cast<std::uint64_t>(entry.position) + entry.size > images->Size())
      return;
    stored.resize(entry.size);
    try {
      // The cast is exact, since the cap of 64 MiB fits a signed 32-bit length.
      images->Read(stored.data(), static_cast<std::int32_t>(entry.size), entry.position);
    } catch (const std::exception&) {
      return;  // an unreadable picture is shown as its placeholder
    }
    data = stored.data();
    size = stored.size();
  }
  // Decoding goes into a bitmap of its own, so a failed decoding cannot leave a half-made picture
  // in target.
  vcl::TBitmap decoded;
  if (!XELDecodeBookPicture(entry.kind, data, size, decoded)) return;
  XELScaleImageInto(decoded, target, height, width, settings.highQuality);
}
