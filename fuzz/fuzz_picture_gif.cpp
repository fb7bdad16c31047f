// Arbitrary bytes through the GIF loader: it either fails or gives an 8-bit
// bitmap of the logical screen within the picture caps, whose palette record
// (when written) holds at most 256 entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "XEL_Image.h"
#include "XEL_PictureLoaders.h"
#include "vcl_graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> palette(kXELGifPaletteBytes);
  XELGifWork work;
  work.palette = palette.data();
  work.paletteSize = static_cast<std::uint32_t>(palette.size());
  vcl::TBitmap bitmap;
  const bool ok = XELLoadGif(work, data, static_cast<std::uint32_t>(size), bitmap);
  if (work.position > size) std::abort();
  if (!ok) return 0;
  if (bitmap.BitsPerPixel() != 8 || !XELPictureSizeAllowed(bitmap.Width(), bitmap.Height())) std::abort();
  if ((palette[2] | (palette[3] << 8)) > 256) std::abort();
  return 0;
}
