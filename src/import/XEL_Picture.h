// The picture check: before a picture becomes part of a book it is decoded
// once, measured and tested against the library's minimum sizes. The book
// builder checks every picture a document references (through its host's
// CheckPicture), the pictures editor every file the user adds.
//
// Pictures come from outside files. Their size is read from the header
// first: one beyond the picture caps (XELPictureSizeAllowed) is refused
// without decoding, and a decoder that cannot get its memory refuses too.
#pragma once
#include <cstddef>
#include <cstdint>

class XELImportImage;
class XELOpt;

// The import engine's picture kinds the check knows.
inline constexpr std::uint8_t kXELPictureJpeg = 1;
inline constexpr std::uint8_t kXELPicturePng = 2;
inline constexpr std::uint8_t kXELPictureGif = 3;
inline constexpr std::uint8_t kXELPictureMetafile = 9;
inline constexpr std::uint8_t kXELPictureBmp = 10;
inline constexpr std::uint8_t kXELPictureNoExtension = 15;

// Results of checking one kind.
inline constexpr int kXELPictureAccepted = 0;     // width and height stored
inline constexpr int kXELPictureUndecodable = 1;  // not that kind, or no data
inline constexpr int kXELPictureRefused = 2;      // decoded, but a size limit refuses it

// Library options 34 "Minimum image width" and 35 "Minimum image height".
inline constexpr std::uint32_t kXELOptionMinImageWidth = 34;
inline constexpr std::uint32_t kXELOptionMinImageHeight = 35;
struct XELPictureLimits {
  std::int32_t minWidth = 64;
  std::int32_t minHeight = 64;
};
// The limits as the library's option tree holds them now.
XELPictureLimits XELPictureLimitsOf(const XELOpt& libraryOptions);

// Checks the record as the kind it holds (a file without extension as JPEG,
// PNG, GIF and BMP in turn, keeping the first kind that decodes).
int XELCheckPictureAs(XELImportImage& picture, const XELPictureLimits& limits);
// True when the picture can be used. A picture that does not decode as its
// kind is tried as JPEG, PNG and GIF; the kind that decoded stays in the
// record (the old one is put back when none does). A picture refused by a
// size limit is never retried as another kind.
bool XELCheckPicture(XELImportImage& picture, const XELPictureLimits& limits);

// Width and height as the header of a JPEG, PNG, GIF (logical screen) or
// BMP claims them, without decoding; false when the header is not one.
bool XELPictureHeaderSize(std::uint8_t kind, const std::uint8_t* data, std::size_t size, std::int64_t& width,
                          std::int64_t& height);
// Width and height in pixels of an enhanced metafile (its frame at the
// reference device's resolution) or of a placeable Windows metafile (its
// box at 96 pixels per inch). Metafiles are measured, never drawn.
bool XELMetafileSize(const std::uint8_t* data, std::size_t size, std::int32_t& width, std::int32_t& height);
