// Arbitrary bytes through the PNG loader: it either fails or gives a 24-bit
// bitmap within the picture caps (or 0 x 0 for a layout it cannot hold),
// and its read position never passes the end of the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "XEL_Image.h"
#include "XEL_PictureLoaders.h"
#include "vcl_graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vcl::TBitmap bitmap;
  XELPngReadState state;
  const bool ok = XELLoadPng(state, data, static_cast<std::uint32_t>(size), bitmap);
  if (state.position > size) std::abort();
  if (!ok) return 0;
  const bool empty = bitmap.Width() == 0 && bitmap.Height() == 0;
  if (bitmap.BitsPerPixel() != 24 || (!empty && !XELPictureSizeAllowed(bitmap.Width(), bitmap.Height()))) std::abort();
  return 0;
}
