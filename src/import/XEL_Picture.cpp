/*
 * Decides whether a picture's bytes can go into a book, and records the size and kind found. A
 * check first compares the size claimed in the header with the picture caps, then decodes the
 * bytes into a bitmap that is thrown away after measuring, and last applies the library's minimum
 * sides and the 16-bit storage limit. Metafiles skip the header step and the decoder; their size
 * is computed from header fields alone. The three result codes steer the retries: only
 * "undecodable" lets another kind be tried, while "accepted" and "refused" are final. The kind
 * under trial is kept in the caller's record, so both check functions change it as they go.
 */
#include "XEL_Picture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "XELLittleEndian.h"
#include "XEL_Image.h"
#include "XEL_Import.h"
#include "XEL_Options.h"
#include "XEL_PictureLoaders.h"
#include "reader/XEL_BookPicture.h"
#include "reader/XEL_Skin.h"
#include "vcl_graphics.h"

namespace {

// The "Images" stream keeps width and height in 16 bits.
constexpr std::int64_t kStoredSideLimit = 65536;

// JPEG and PNG store numbers high byte first; the GIF, BMP and metafile code reads low byte first
// through XELLe16 and XELLe32.
std::uint32_t Be16(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 8) | p[1];
}
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Walks the marker segments after the two-byte start marker until a frame header gives the size.
// The outputs are written only on success.
bool JpegHeaderSize(const std::uint8_t* d, std::size_t size, std::int64_t& width, std::int64_t& height) {
  if (size < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  std::size_t i = 2;
  while (i + 4 <= size) {
    if (d[i] != 0xFF) return false;
    const std::uint8_t marker = d[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    // These markers stand alone with no length field, so reading one would take the next marker's
    // bytes for a length.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // image data before any frame header
    // The length counts its own two bytes, so a value below 2 cannot be valid.
    const std::size_t length = Be16(d + i + 2);
    if (length < 2) return false;
    // C4, C8 and CC lie inside the frame marker range but carry no picture size.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Marker (2), length (2), precision (1), height (2) and width (2) make nine bytes, with
      // height before width.
      if (i + 9 > size) return false;
      height = Be16(d + i + 5);
      width = Be16(d + i + 7);
      return true;
    }
    // The 2 is for the marker itself: a segment at 2 with length 16 puts the next marker at 20.
    i += 2 + length;
  }
  return false;
}

// What one kind's decoder makes of the bytes: 0 with the size, 1 not that
// kind, 2 refused before or while decoding.
int Measure(std::uint8_t kind, const std::uint8_t* data, std::size_t size, std::int64_t& width, std::int64_t& height) {
  if (kind == kXELPictureJpeg || kind == kXELPicturePng || kind == kXELPictureGif || kind == kXELPictureBmp) {
    // A picture bomb is refused from its header, before anything is allocated.
    std::int64_t w = 0, h = 0;
    // An unreadable header or a side below 1 is not rejected here; the decoder gets to judge those
    // bytes.
    if (XELPictureHeaderSize(kind, data, size, w, h) && w >= 1 && h >= 1 && !XELPictureSizeAllowed(w, h))
      return kXELPictureRefused;
  }
  try {
    vcl::TBitmap bitmap;
    switch (kind) {
      case kXELPictureJpeg: {
        std::int32_t bits = 0;
        if (!XELDecodeSkinPicture(data, size, true, bitmap, bits)) return kXELPictureUndecodable;
        break;
      }
      case kXELPicturePng: {
        XELPngReadState state;
        if (!XELLoadPng(state, data, static_cast<std::uint32_t>(size), bitmap)) return kXELPictureUndecodable;
        break;
      }
      case kXELPictureGif: {
        // The decoder works on this buffer through a plain pointer, so the vector has to outlive
        // the XELLoadGif call.
        std::vector<std::uint8_t> palette(kXELGifPaletteBytes);
        XELGifWork work;
        work.palette = palette.data();
        work.paletteSize = static_cast<std::uint32_t>(palette.size());
        if (!XELLoadGif(work, data, static_cast<std::uint32_t>(size), bitmap)) return kXELPictureUndecodable;
        break;
      }
      case kXELPictureBmp:
        if (!XELDecodeBookPicture(kBookPictureBmp, data, size, bitmap)) return kXELPictureUndecodable;
        break;
      case kXELPictureMetafile: {
        std::int32_t w = 0, h = 0;
        if (!XELMetafileSize(data, size, w, h)) return kXELPictureUndecodable;
        width = w;
        height = h;
        return kXELPictureAccepted;
      }
      default:
        return kXELPictureUndecodable;
    }
    width = bitmap.Width();
    height = bitmap.Height();
    return kXELPictureAccepted;
  } catch (const std::bad_alloc&) {
    // Reported as refused rather than undecodable, so that the callers do not go on to try the
    // same bytes as other kinds.
    return kXELPictureRefused;
  } catch (...) {
    return kXELPictureUndecodable;  // damaged data
  }
}

}  // namespace

XELPictureLimits XELPictureLimitsOf(const XELOpt& libraryOptions) {
  return {libraryOptions.GetInt(kXELOptionMinImageWidth, 64), libraryOptions.GetInt(kXELOptionMinImageHeight, 64)};
}

int XELCheckPictureAs(XELImportImage& picture, const XELPictureLimits& limits) {
  // The size is signed; this test must come before the cast to size_t below, which would turn a
  // negative one into a huge length.
  if (picture.data == nullptr || picture.size <= 0) return kXELPictureUndecodable;
  // Each trial calls this function again with a concrete kind, so the recursion is one level deep.
  // A refused trial also ends the loop and leaves its kind in the record.
  if (picture.kind == kXELPictureNoExtension) {
    for (std::uint8_t kind : {kXELPictureJpeg, kXELPicturePng, kXELPictureGif, kXELPictureBmp}) {
      picture.kind = kind;
      const int result = XELCheckPictureAs(picture, limits);
      if (result != kXELPictureUndecodable) return result;
    }
    picture.kind = kXELPictureNoExtension;
    return kXELPictureUndecodable;
  }
  std::int64_t width = 0, height = 0;
  const int result = Measure(picture.kind, picture.data, static_cast<std::size_t>(picture.size), width, height);
  if (result != kXELPictureAccepted) return result;
  // The minimums are inclusive and 65535 is the largest side that passes. With both limits at 64,
  // 64 x 64 is accepted and 63 x 200 is refused.
  if (width < limits.minWidth || height < limits.minHeight || width >= kStoredSideLimit || height >= kStoredSideLimit)
    return kXELPictureRefused;
  picture.width = static_cast<std::int32_t>(width);
  picture.height = static_cast<std::int32_t>(height);
  return kXELPictureAccepted;
}

bool XELCheckPicture(XELImportImage& picture, const XELPictureLimits& limits) {
  int result = XELCheckPictureAs(picture, limits);
  if (result != kXELPictureUndecodable) return result == kXELPictureAccepted;
  // Pictures are often named after another format than they hold.
  const std::uint8_t kind = picture.kind;
  for (std::uint8_t other : {kXELPictureJpeg, kXELPicturePng, kXELPictureGif}) {
    if (other == kind) continue;
    picture.kind = other;
    result = XELCheckPictureAs(picture, limits);
    if (result != kXELPictureUndecodable) return result == kXELPictureAccepted;
  }
  picture.kind = kind;
  return false;
}

bool XELPictureHeaderSize(std::uint8_t kind, const std::uint8_t* d, std::size_t size, std::int64_t& width,
                          std::int64_t& height) {
  if (d == nullptr) return false;
  switch (kind) {
    case kXELPictureJpeg:
      return JpegHeaderSize(d, size, width, height);
    case kXELPicturePng: {
      static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
      // IHDR has to be the first chunk: its type is at offset 12, after the signature and chunk
      // length, and the two sides follow at 16 and 20.
      if (size < 24 || std::memcmp(d, kSignature, 8) != 0 || std::memcmp(d + 12, "IHDR", 4) != 0) return false;
      width = Be32(d + 16);
      height = Be32(d + 20);
      return true;
    }
    case kXELPictureGif:
      if (size < 10 || (std::memcmp(d, "GIF87a", 6) != 0 && std::memcmp(d, "GIF89a", 6) != 0)) return false;
      width = XELLe16(d + 6);
      height = XELLe16(d + 8);
      return true;
    case kXELPictureBmp: {
      if (size < 26 || d[0] != 'B' || d[1] != 'M') return false;
      const std::uint32_t header = XELLe32(d + 14);
      // The old 12-byte header has 16-bit sides; headers of 40 bytes or more have 32-bit ones.
      if (header == 12) {
        width = XELLe16(d + 18);
        height = XELLe16(d + 20);
        return true;
      }
      if (header < 40 || size < 26 + 4) return false;
      width = static_cast<std::int32_t>(XELLe32(d + 18));
      // A negative height marks rows stored top-down. It is widened before abs because the lowest
      // 32-bit value has no positive counterpart in 32 bits.
      height = std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(XELLe32(d + 22))));
      return true;
    }
    default:
      return false;
  }
}

bool XELMetafileSize(const std::uint8_t* d, std::size_t size, std::int32_t& width, std::int32_t& height) {
  if (d == nullptr) return false;
  std::int64_t w = 0, h = 0;
  // The 88 bytes reach to the end of the millimetre fields, the last ones read here.
  if (size >= 88 && XELLe32(d) == 1 && XELLe32(d + 40) == 0x464D4520) {
    // Enhanced metafile: the frame is in 0.01 mm; the reference device gives
    // pixels per millimetre.
    const std::int64_t left = static_cast<std::int32_t>(XELLe32(d + 24)),
                       top = static_cast<std::int32_t>(XELLe32(d + 28));
    const std::int64_t right = static_cast<std::int32_t>(XELLe32(d + 32));
    const std::int64_t bottom = static_cast<std::int32_t>(XELLe32(d + 36));
    const std::int64_t devX = static_cast<std::int32_t>(XELLe32(d + 72)),
                       devY = static_cast<std::int32_t>(XELLe32(d + 76));
    const std::int64_t mmX = static_cast<std::int32_t>(XELLe32(d + 80)),
                       mmY = static_cast<std::int32_t>(XELLe32(d + 84));
    if (devX <= 0 || devY <= 0 || mmX <= 0 || mmY <= 0) return false;
    // Adding half the divisor rounds to the nearest pixel. A frame 10000 wide (100 mm) on a device
    // of 1920 pixels over 480 mm gives 19224000 / 48000 = 400.
    w = ((right - left) * devX + mmX * 50) / (mmX * 100);
    h = ((bottom - top) * devY + mmY * 50) / (mmY * 100);
  } else if (size >= 22 + 18 && XELLe32(d) == 0x9AC6CDD7) {
    // Placeable metafile: its box in units of `inch` per inch, and a checksum
    // over the ten words before it.
    std::uint32_t sum = 0;
    for (int i = 0; i < 10; ++i) sum ^= XELLe16(d + 2 * i);
    if (sum != XELLe16(d + 20)) return false;
    // Box coordinates are signed, so a box may start left of or above the origin.
    const std::int64_t left = static_cast<std::int16_t>(XELLe16(d + 6)),
                       top = static_cast<std::int16_t>(XELLe16(d + 8));
    const std::int64_t right = static_cast<std::int16_t>(XELLe16(d + 10));
    const std::int64_t bottom = static_cast<std::int16_t>(XELLe16(d + 12));
    const std::int64_t inch = XELLe16(d + 14);
    if (inch == 0) return false;
    // With 1440 units per inch, a box 2880 wide gives (276480 + 720) / 1440 = 192 pixels.
    w = ((right - left) * 96 + inch / 2) / inch;
    h = ((bottom - top) * 96 + inch / 2) / inch;
  } else {
    return false;
  }
  // An empty or reversed box ends here as zero or negative, and the caller's width and height stay
  // untouched.
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
  width = static_cast<std::int32_t>(w);
  height = static_cast<std::int32_t>(h);
  return true;
}
