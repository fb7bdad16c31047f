// Picture resampling that integrates the source: along each axis the running
// sum of the values is interpolated with a Catmull-Rom cubic and every
// destination pixel takes the difference of that sum at its two edges.
// Shrinking thus averages every source pixel a destination pixel covers;
// enlarging interpolates smoothly.
#pragma once
#include <cstdint>

#include "XEL_Matrix.h"

// Pictures from outside files (skins, books) larger than this are refused
// from their header, before any pixel is allocated.
inline constexpr std::int32_t kXELPictureMaxSide = 16384;
inline constexpr std::int64_t kXELPictureMaxPixels = 40'000'000;
inline bool XELPictureSizeAllowed(std::int64_t width, std::int64_t height) {
  return width >= 1 && height >= 1 && width <= kXELPictureMaxSide && height <= kXELPictureMaxSide &&
         width * height <= kXELPictureMaxPixels;
}

class XELImage {
 public:
  // Both bitmaps 24-bit with sides of at least 4; the destination already has
  // the wanted size. 0 after filling it, 1 when nothing was written.
  static int ResampleBitmap(XELBitmapAccess& source, XELBitmapAccess& destination);
  // Both planes of type 8 with sides of at least 4; 0 after filling, 1 when
  // nothing was written.
  static int ResamplePlane(XELMatrix& source, XELMatrix& destination);
  // The plane becomes type 8 of the bitmap's size holding channel 0-2 (blue,
  // green, red); true when the bitmap is below 4 x 4 or not 24-bit.
  static bool ExtractChannel(XELBitmapAccess& bitmap, XELMatrix& plane, int channel);
  // Writes the plane into that channel of the bitmap, which becomes 24-bit of
  // the plane's size; true when the plane is below 4 x 4 or not of type 8.
  static bool InsertChannel(XELMatrix& plane, XELBitmapAccess& bitmap, int channel);
};
