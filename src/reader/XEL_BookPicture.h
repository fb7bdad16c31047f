// The pictures of a book as the reading view shows them: decoded from the
// book's "Images" stream (or from the bytes of a picture changed in this
// run) straight into a 24-bit bitmap of the size they are shown at.
//
// Pictures come from outside files: every size a header claims is checked
// against the caps before a pixel is allocated, and damaged data is a
// failure that leaves the target as it was, so that the view draws its
// placeholder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "XEL_ParagInfo.h"
#include "vcl_graphics.h"

class XELContainerOpenedFile;

// Picture kinds of a book's "Images" stream that can be shown.
inline constexpr std::uint8_t kBookPictureJpeg = 1;
inline constexpr std::uint8_t kBookPicturePng = 2;
inline constexpr std::uint8_t kBookPictureGif = 3;
inline constexpr std::uint8_t kBookPictureMetafile = 9;
inline constexpr std::uint8_t kBookPictureBmp = 10;

// The name of a picture kind ("JPEG", "PNG", ...), empty for unknown codes.
std::u16string XELBookPictureKindName(std::uint8_t kind);

// Stored pictures larger than this are not read.
inline constexpr std::uint32_t kBookPictureMaxBytes = 64u << 20;

// Decodes a JPEG, PNG, GIF or BMP picture into a 24-bit bitmap. False, with
// the bitmap untouched, for another kind, damaged data or a size beyond the
// caps.
bool XELDecodeBookPicture(std::uint8_t kind, const std::uint8_t* data, std::size_t size, vcl::TBitmap& picture);

struct XELBookImageSettings {
  bool highQuality = false;      // Catmull-Rom instead of a stretch
  vcl::TColor metafileBack = 0;  // what a metafile's area is filled with
};

// Picture `index` of the book at width x height into `target`, which is
// always made 24-bit. An index out of range, another kind, unreadable bytes
// or a failed decoding leave the target's content as it was. A metafile
// cannot be drawn here: its area is filled with the background colour.
void XELLoadBookImage(XELImageList& pictures, XELContainerOpenedFile* images, vcl::TBitmap& target, std::int32_t height,
                      std::int32_t width, std::int32_t index, const XELBookImageSettings& settings);
