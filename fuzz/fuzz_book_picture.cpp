// Arbitrary bytes decoded as a book picture: the first byte picks the stored
// kind (JPEG, PNG, GIF or BMP), the rest is the picture. A decoded picture
// must be 24-bit within the size caps, and scaling it to a display size
// (both ways) must give exactly that size. Seeds in corpus/book_picture/ are
// the pictures of tests/fixtures/pictures behind their kind byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "XEL_Image.h"
#include "reader/XEL_BookPicture.h"
#include "reader/XEL_Frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::uint8_t kinds[4] = {kBookPictureJpeg, kBookPicturePng, kBookPictureGif, kBookPictureBmp};
  const std::uint8_t kind = kinds[data[0] & 3];
  vcl::TBitmap picture(0, 0);
  if (!XELDecodeBookPicture(kind, data + 1, size - 1, picture)) {
    if (picture.Width() != 0 || picture.Height() != 0) std::abort();  // a failure leaves the target alone
    return 0;
  }
  if (picture.BitsPerPixel() != 24 || picture.Width() < 1 || picture.Height() < 1 ||
      picture.Width() > kXELPictureMaxSide || picture.Height() > kXELPictureMaxSide)
    std::abort();
  for (bool highQuality : {false, true}) {
    vcl::TBitmap target(0, 0);
    XELScaleImageInto(picture, target, 7, 9, highQuality);
    if (target.Width() != 9 || target.Height() != 7 || target.BitsPerPixel() != 24) std::abort();
  }
  return 0;
}
