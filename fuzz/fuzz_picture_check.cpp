// Arbitrary bytes through the picture check: the first byte picks the kind
// the record claims (JPEG, PNG, GIF, metafile, BMP or none), the rest is the
// picture. An accepted picture has a kind the check knows and a size the
// "Images" stream can store; a refused one keeps width and height unset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "XEL_Import.h"
#include "XEL_Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::uint8_t kinds[8] = {kXELPictureJpeg,        kXELPicturePng,      kXELPictureGif,
                                        kXELPictureBmp,         kXELPictureMetafile, 12,
                                        kXELPictureNoExtension, kXELPicturePng};
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  XELImportImage picture;
  picture.data = bytes.empty() ? nullptr : bytes.data();
  picture.size = static_cast<std::int32_t>(bytes.size());
  picture.kind = kinds[data[0] & 7];
  picture.width = picture.height = -1;
  const bool ok = XELCheckPicture(picture, XELPictureLimits{1, 1});
  picture.data = nullptr;  // the bytes belong to the vector
  picture.size = 0;
  if (ok) {
    const std::uint8_t k = picture.kind;
    if (k != kXELPictureJpeg && k != kXELPicturePng && k != kXELPictureGif && k != kXELPictureBmp &&
        k != kXELPictureMetafile)
      std::abort();
    if (picture.width < 1 || picture.height < 1 || picture.width > 65535 || picture.height > 65535) std::abort();
  } else if (picture.width != -1 || picture.height != -1) {
    std::abort();
  }
  return 0;
}
