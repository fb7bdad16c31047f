// PNG and GIF pictures held in memory decoded into a bitmap: PNG through
// libpng, GIF through giflib. The picture check and the reading window call
// them the same way: the caller creates the bitmap (empty, 24-bit) and the
// read state; the loader sets the bitmap's pixel format, size and pixels.
//
// The bytes come from outside files: a size beyond the picture caps
// (XELPictureSizeAllowed) is refused before the bitmap is sized, and a
// failed allocation inside a decoder is a refusal, never the end of the
// program.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vcl {
class TBitmap;
}

// Where the PNG read function takes its bytes from; filled by XELLoadPng.
struct XELPngReadState {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::uint32_t position = 0;
};

// A GIF decode: the caller's palette buffer (at least kXELGifPaletteBytes:
// a 4-byte header, version 0x300 and the entry count, then red, green, blue
// and 0 for each entry), then the read state, which XELLoadGif fills.
inline constexpr std::uint32_t kXELGifPaletteBytes = 4 + 256 * 4;
struct XELGifWork {
  std::uint8_t* palette = nullptr;
  std::uint32_t paletteSize = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::uint32_t position = 0;
};

// True when the decoder ran to the end; false on any decoder error, for an
// interlace method other than none and Adam7 and for a size beyond the caps.
// Colour pictures come out 24-bit (alpha dropped); a pixel layout that gives
// neither RGB nor RGBA after the transformations leaves a 0 x 0 bitmap with
// a true result.
bool XELLoadPng(XELPngReadState& state, const std::uint8_t* data, std::uint32_t size, vcl::TBitmap& bitmap);

// The first image of the file into an 8-bit bitmap of the logical screen's
// size with the image's palette (local, else global, else a grey ramp). An
// image that leaves the screen is refused. A file that ends before any
// image gives true and a screen without image pixels.
bool XELLoadGif(XELGifWork& work, const std::uint8_t* data, std::uint32_t size, vcl::TBitmap& bitmap);

// The read functions, exposed for tests: copy from the read position and
// advance it by what was copied. The PNG one fills what lies beyond the end
// (or everything without a state) with zero bytes; the GIF one returns the
// count copied (0 without a state).
void XELPngReadBytes(XELPngReadState* state, std::uint8_t* out, std::size_t count);
int XELGifReadBytes(XELGifWork* work, std::uint8_t* out, int count);
