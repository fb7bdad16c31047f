/*
 * Decodes PNG and GIF data from memory into a bitmap and turns decoder errors and exceptions into
 * a plain false. Each loader fills a read state with the caller's bytes, opens the library on it,
 * lets a decode function size and fill the bitmap, then closes the library. The libraries pull
 * their input through callbacks that get the state back as a user pointer, so state and bytes must
 * stay in place until the loader returns. After false the bitmap may already be resized or partly
 * filled.
 */
#include "XEL_PictureLoaders.h"

#include <gif_lib.h>
#include <png.h>

#include <QImage>
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "XEL_Image.h"
#include "vcl_graphics.h"

namespace {

// libpng's allocations go to the C heap, not through the program's
// allocation wrapper: a picture that asks for more than there is must be a
// refused picture, not the end of the program.
png_voidp XELPngAlloc(png_structp, png_alloc_size_t size) {
  return std::malloc(size);
}
void XELPngFree(png_structp, png_voidp block) {
  std::free(block);
}
[[noreturn]] void XELPngError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void XELPngWarning(png_structp, png_const_charp) {}
void XELPngRead(png_structp png, png_bytep out, std::size_t count) {
  XELPngReadBytes(static_cast<XELPngReadState*>(png_get_io_ptr(png)), out, count);
}

// Chunks larger than this (text, profiles) are not taken into memory.
constexpr png_alloc_size_t kPngChunkMax = 8u << 20;

// The whole decode between the decoder's error jump and its end. A decoder
// error jumps back here across libpng's frames only, so nothing with a
// destructor may live in this function.
bool DecodePng(png_structp png, png_infop info, vcl::TBitmap& bitmap) {
  // Must come before the first libpng call in this function, since XELPngError jumps here. After a
  // jump no local variable is read, so none needs to be volatile.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  int passes = 1;
  if (interlace == PNG_INTERLACE_ADAM7)
    passes = png_set_interlace_handling(png);
  else if (interlace != PNG_INTERLACE_NONE)
    return false;
  if (!XELPictureSizeAllowed(width, height)) return false;

  // These requests turn the usual layouts into 8-bit BGR or BGRA rows. A palette picture with a
  // tRNS chunk becomes RGBA, one without becomes RGB.
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (depth < 8) png_set_packing(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // Only after this update does the info struct describe the converted rows, so the header is
  // asked again for the new colour type.
  png_read_update_info(png, info);
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);

  const int bytes = colour == PNG_COLOR_TYPE_RGB ? 3 : (colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 0);
  bitmap.SetPixelFormat(bytes == 4 ? vcl::pf32bit : vcl::pf24bit);
  bitmap.SetSize(static_cast<int>(width), static_cast<int>(height));
  // Rows are written straight into the scan lines, so decoding must not go on with a bitmap of
  // another size.
  if (bitmap.Width() != static_cast<int>(width) || bitmap.Height() != static_cast<int>(height)) return false;
  bool rows = bytes != 0;
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  if (rowBytes > 0 && rowBytes != static_cast<std::size_t>(width) * static_cast<std::size_t>(bytes)) rows = false;
  // Each Adam7 pass adds its pixels to those of the earlier passes, so every pass gets the same
  // scan lines again.
  if (rows)
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, bitmap.ScanLine(static_cast<int>(y)), nullptr);
  if (bytes == 4) bitmap.SetPixelFormat(vcl::pf24bit);
  if (!rows) {
    // A layout the bitmap cannot hold: the image data is left unread.
    bitmap.SetSize(0, 0);
    return true;
  }
  // Reads the chunks after the image data; an error there still refuses a picture whose pixels are
  // complete.
  png_read_end(png, nullptr);
  return true;
}

int XELGifRead(GifFileType* gif, GifByteType* out, int count) {
  return XELGifReadBytes(static_cast<XELGifWork*>(gif->UserData), out, count);
}

// Sets the image's colours and copies them to the caller's palette buffer. DecodeGif calls it for
// the screen, ReadGifImage again for the image, so the later call wins.
void SetGifPalette(XELGifWork& work, QImage& image, const ColorMapObject* map) {
  // All 256 entries exist from the start, so a pixel index beyond a short map shows black.
  QList<QRgb> table(256, qRgb(0, 0, 0));
  int count = 256;
  if (map != nullptr && map->Colors != nullptr) {
    count = std::clamp(map->ColorCount, 0, 256);
    for (int i = 0; i < count; ++i) table[i] = qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
  } else {
    // No colour map at all: a grey ramp rather than a refusal.
    for (int i = 0; i < 256; ++i) table[i] = qRgb(i, i, i);
  }
  image.setColorTable(table);
  // The buffer is filled only when header and entries fit: 16 colours need 4 + 64 = 68 bytes.
  if (work.palette == nullptr || work.paletteSize < 4 + 4 * static_cast<std::uint32_t>(count)) return;
  work.palette[0] = 0x00;
  work.palette[1] = 0x03;
  work.palette[2] = static_cast<std::uint8_t>(count & 0xFF);
  work.palette[3] = static_cast<std::uint8_t>(count >> 8);
  for (int i = 0; i < count; ++i) {
    std::uint8_t* entry = work.palette + 4 + 4 * i;
    entry[0] = static_cast<std::uint8_t>(qRed(table[i]));
    entry[1] = static_cast<std::uint8_t>(qGreen(table[i]));
    entry[2] = static_cast<std::uint8_t>(qBlue(table[i]));
    entry[3] = 0;
  }
}

bool ReadGifImage(GifFileType* gif, XELGifWork& work, QImage& image) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
  const GifImageDesc& d = gif->Image;
  const long long left = d.Left, top = d.Top, width = d.Width, height = d.Height;
  // Lines are decoded straight into the scan lines from column left, so this check keeps the
  // writes inside the image.
  if (left < 0 || top < 0 || width < 0 || height < 0 || left + width > image.width() || top + height > image.height())
    return false;
  SetGifPalette(work, image, d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap);
  if (width == 0) return true;
  const int w = static_cast<int>(width);
  // Interlaced lines come in four passes. With a height of 10 the rows arrive as 0, 8, then 4,
  // then 2, 6, then 1, 3, 5, 7, 9.
  if (d.Interlace) {
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (long long y = kStart[pass]; y < height; y += kStep[pass])
        if (DGifGetLine(gif, image.scanLine(static_cast<int>(top + y)) + left, w) == GIF_ERROR) return false;
  } else {
    for (long long y = 0; y < height; ++y)
      if (DGifGetLine(gif, image.scanLine(static_cast<int>(top + y)) + left, w) == GIF_ERROR) return false;
  }
  return true;
}

bool DecodeGif(GifFileType* gif, XELGifWork& work, vcl::TBitmap& bitmap) {
  const int screenWidth = gif->SWidth, screenHeight = gif->SHeight;
  if (!XELPictureSizeAllowed(screenWidth, screenHeight)) return false;
  bitmap.SetPixelFormat(vcl::pf8bit);
  QImage& image = bitmap.Image();
  image = QImage(screenWidth, screenHeight, QImage::Format_Indexed8);
  if (image.isNull()) return false;
  // A new QImage has undefined pixels; index 0 stays wherever the first image does not reach.
  image.fill(0);
  SetGifPalette(work, image, gif->SColorMap);
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE:
        // Only the first image of a file is shown.
        return ReadGifImage(gif, work, image);
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
        // The extension's blocks must be read up to the null block before the next record type can
        // be asked for.
        while (block != nullptr)
          if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
        break;
      }
      case TERMINATE_RECORD_TYPE:
        return true;
      default:
        break;
    }
  }
}

}  // namespace

// libpng's read callback cannot report a short count, so the rest is zeroed rather than left
// undefined. With 3 bytes left and 8 asked for, 3 are copied, 5 become zero and the position
// reaches the size.
void XELPngReadBytes(XELPngReadState* state, std::uint8_t* out, std::size_t count) {
  std::size_t copied = 0;
  if (state != nullptr && state->data != nullptr && state->position < state->size) {
    copied = std::min<std::size_t>(count, state->size - state->position);
    std::memcpy(out, state->data + state->position, copied);
    state->position += static_cast<std::uint32_t>(copied);
  }
  if (copied < count) std::memset(out + copied, 0, count - copied);
}

// The position never passes the size: with size 100, position 95 and count 10, 5 bytes are copied
// and the next call returns 0.
int XELGifReadBytes(XELGifWork* work, std::uint8_t* out, int count) {
  if (work == nullptr || work->data == nullptr || count <= 0 || work->position >= work->size) return 0;
  const int copied =
      static_cast<int>(std::min<std::uint32_t>(static_cast<std::uint32_t>(count), work->size - work->position));
  std::memcpy(out, work->data + work->position, static_cast<std::size_t>(copied));
  work->position += static_cast<std::uint32_t>(copied);
  return copied;
}

bool XELLoadPng(XELPngReadState& state, const std::uint8_t* data, std::uint32_t size, vcl::TBitmap& bitmap) {
  state = XELPngReadState{data, size, 0};
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, XELPngError, XELPngWarning, &state,
                                             XELPngAlloc, XELPngFree);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (info != nullptr) {
    png_set_read_fn(png, &state, XELPngRead);
    png_set_user_limits(png, kXELPictureMaxSide, kXELPictureMaxSide);
    png_set_chunk_malloc_max(png, kPngChunkMax);
    try {
      ok = DecodePng(png, info, bitmap);
    } catch (...) {
      ok = false;  // the bitmap could not be sized
    }
  }
  // Error jumps end inside DecodePng and exceptions in the catch above, so every decode comes
  // through here and frees both structs.
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  return ok;
}

bool XELLoadGif(XELGifWork& work, const std::uint8_t* data, std::uint32_t size, vcl::TBitmap& bitmap) {
  // Set field by field so that the caller's palette buffer stays in the work record.
  work.data = data;
  work.size = size;
  work.position = 0;
  int error = 0;
  GifFileType* gif = DGifOpen(&work, XELGifRead, &error);
  if (gif == nullptr) return false;
  bool ok = false;
  // Allocations for the image and its colour table can throw; the catch makes sure the file is
  // still closed.
  try {
    ok = DecodeGif(gif, work, bitmap);
  } catch (...) {
    ok = false;
  }
  DGifCloseFile(gif, &error);
  return ok;
}
