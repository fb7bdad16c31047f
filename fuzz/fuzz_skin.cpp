// Arbitrary bytes read as a skin: the text up to the first NUL byte is a
// "CONFIG.INI" description, checked by every rule a load applies (the
// picture entry, the page geometry, the three font sections applied to a
// settings block); the bytes after it are a BMP or JPEG picture whose header
// is checked and, when it states a small picture, decoded. Seeds in
// corpus/skin/ (see README.skin.md) come from tests/fixtures/skins.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "XEL_Image.h"
#include "XEL_Settings.h"
#include "XEL_SpeedControl.h"
#include "reader/XEL_Skin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t textSize = split != nullptr ? static_cast<std::size_t>(split - data) : size;

  XELOptIni description;
  try {
    XELOptIni::LoadFromMemory(description, data, textSize);
  } catch (const XELOptError&) {
    return 0;  // nested beyond the parser's limit
  }
  std::string fileName;
  bool jpeg = false;
  if (XELCheckSkinImage(description, fileName, jpeg).empty() && fileName.empty()) __builtin_trap();
  XELSkinColumn geometry;
  if (XELReadBookSkinGeometry(description, geometry).empty() && geometry.first == nullptr) __builtin_trap();
  for (XELSkinColumnObject* c = geometry.first; c != nullptr; c = c->next)
    if (c->Left < 0 || c->Left + geometry.TextWidth > geometry.PictureWidth ||
        c->Top + c->Height > geometry.PictureHeight)
      __builtin_trap();
  XELOptions options;
  options.SetQualityPriority(1);
  const std::pair<const char*, XELSkinFont> sections[] = {
      {"Font", XELSkinFont::Book}, {"FontProp", XELSkinFont::Proportional}, {"FontMono", XELSkinFont::FixedWidth}};
  for (const auto& [key, font] : sections)
    if (const XELOptIni* section = description.Find(key)) XELApplySkinFont(options, *section, font);

  if (split == nullptr) return 0;
  const std::uint8_t* picture = split + 1;
  const std::size_t pictureSize = size - textSize - 1;
  const bool isJpeg = pictureSize >= 2 && picture[0] == 0xFF && picture[1] == 0xD8;
  XELSkinPictureInfo info;
  const bool ok = isJpeg ? XELSkinJpegInfo(picture, pictureSize, info) : XELSkinBmpInfo(picture, pictureSize, info);
  if (!ok) return 0;
  if (info.width < 1 || info.height < 1 || info.width > kXELPictureMaxSide || info.height > kXELPictureMaxSide)
    __builtin_trap();
  // Large pictures are fine but slow: only small ones are decoded here.
  if (std::int64_t{info.width} * info.height > 512 * 512) return 0;
  vcl::TBitmap bitmap;
  std::int32_t bits = 0;
  if (XELDecodeSkinPicture(picture, pictureSize, isJpeg, bitmap, bits) &&
      (bitmap.Width() != info.width || bitmap.Height() != info.height || bits != info.bits))
    __builtin_trap();
  return 0;
}
