/*
 * Turns a skin, which is a keyed description plus a BMP or JPEG member of a ZIP archive, into a
 * bitmap, column geometry and reading settings. The two loaders check the mode first, then decode
 * the picture, then check the sizes, mark the skin loaded, and touch the settings only when fonts
 * are wanted. The checking functions answer with a message, empty for success, and a loader
 * reports the first one it gets and stops. Nothing is rolled back on failure: a picture, geometry
 * or setting written before the failing step keeps its new value.
 */
#include "XEL_Skin.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "XELChars.h"
#include "XELLittleEndian.h"
#include "XELMem.h"
#include "XEL_Image.h"
#include "XEL_Settings.h"
#include "XEL_SpeedControl.h"
#include "XEL_ZIP.h"

// ---------------------------------------------------------------------------
// Values

bool XELSkinInt(const std::string& value, std::int32_t& result) {
  // Takes the whole string or nothing: an optional sign, then decimal digits, with no blanks.
  // result is written only on success, so a caller's default survives a bad value.
  std::size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  // Refuses the empty string and a lone sign, which is how a required key without a value fails in
  // the callers.
  if (i == value.size()) return false;
  std::int64_t n = 0;
  for (; i < value.size(); ++i) {
    if (value[i] < '0' || value[i] > '9') return false;
    n = n * 10 + (value[i] - '0');
    // Stopping here keeps the 64-bit sum from overflowing on long digit strings. The magnitude
    // 2147483648 itself gets through because it is valid with a minus; without one the check after
    // the sign turns it away.
    if (n > 0x80000000LL) return false;
  }
  if (negative) n = -n;
  if (n > 0x7FFFFFFF) return false;
  result = static_cast<std::int32_t>(n);
  return true;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The enumerated words of a description match without regard to case; they
// are all ASCII.
bool SameWord(const std::string& value, const char* word) {
  const std::size_t n = std::strlen(word);
  if (value.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char a = value[i], b = word[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

}  // namespace

// The first pair of digits lands in the lowest byte, the next one above it: "FF8000" gives
// 0x000080FF. At most four pairs are read and further ones are ignored. color is written only for
// Ok.
XELSkinColorCode XELSkinColor(const std::string& code, std::int32_t& color) {
  if (code.empty()) return XELSkinColorCode::Empty;
  if (code.size() % 2 != 0) return XELSkinColorCode::Odd;
  std::uint32_t value = 0;
  for (std::size_t pair = 0; pair < 4 && 2 * pair + 1 < code.size(); ++pair) {
    const int hi = HexDigit(code[2 * pair]), lo = HexDigit(code[2 * pair + 1]);
    // A bad pair is an error only at the start; later it ends the number and the pairs before it
    // count, so "12ZZ" gives 0x12 and Ok.
    if (hi < 0 || lo < 0) {
      if (pair == 0) return XELSkinColorCode::NotHex;
      break;
    }
    value |= static_cast<std::uint32_t>(hi * 16 + lo) << (8 * pair);
  }
  color = static_cast<std::int32_t>(value);
  return XELSkinColorCode::Ok;
}

// ---------------------------------------------------------------------------
// Pictures

namespace {

// What the decoder needs of a BMP beyond its size and depth.
struct BmpLayout {
  XELSkinPictureInfo info;
  std::uint32_t compression = 0;
  std::uint64_t pixels = 0;  // offset of the pixel rows
  // Bytes from one stored row to the next, including the padding at the row's end.
  std::uint64_t stride = 0;
  bool topDown = false;
};

// Checks the headers and notes where the rows lie, without reading any pixel. On failure bmp may
// be partly filled, so callers use it only after true.
bool ReadBmp(const std::uint8_t* data, std::size_t size, BmpLayout& bmp) {
  // 26 bytes are the 14-byte file header and the smallest info header of 12, which covers every
  // field read before the longer header is recognised.
  if (data == nullptr || size < 26 || data[0] != 'B' || data[1] != 'M') return false;
  const std::uint32_t offBits = XELLe32(data + 10);
  const std::uint32_t headerSize = XELLe32(data + 14);
  std::int64_t width = 0, height = 0;
  std::uint32_t bits = 0, compression = 0;
  if (headerSize == 12) {
    width = XELLe16(data + 18);
    // The width of the short header is unsigned but its height is taken as signed, so a negative
    // one marks top-down rows here too.
    height = static_cast<std::int16_t>(XELLe16(data + 20));
    bits = XELLe16(data + 24);
  } else if (headerSize >= 40 && headerSize <= 124) {
    if (size < 14 + std::size_t{40}) return false;
    width = static_cast<std::int32_t>(XELLe32(data + 18));
    height = static_cast<std::int32_t>(XELLe32(data + 22));
    bits = XELLe16(data + 28);
    compression = XELLe32(data + 30);
  } else {
    return false;
  }
  bmp.topDown = height < 0;
  // The height is held in 64 bits, so even the lowest 32-bit value has a positive counterpart.
  height = std::abs(height);
  if (!XELPictureSizeAllowed(width, height)) return false;
  switch (bits) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return false;
  }
  // Run-length coding exists only for 8 and 4 bits, bit fields only for 16
  // and 32; top-down rows cannot be run-length coded.
  const bool ok = compression == 0 || (compression == 1 && bits == 8 && !bmp.topDown) ||
                  (compression == 2 && bits == 4 && !bmp.topDown) || (compression == 3 && (bits == 16 || bits == 32));
  if (!ok) return false;
  // The rows must begin behind both headers and inside the file. The header size is at most 124
  // here, so the sum cannot wrap.
  if (offBits < 14 + headerSize || offBits >= size) return false;
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, so 16 bytes for 15 bytes of colour.
  bmp.stride = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
  // Run-length coded rows have no length that follows from the size, so only plain rows are
  // measured against the file. A 24-bit picture can only be plain, so the row copy in
  // XELDecodeSkinPicture relies on this check.
  if (compression == 0 || compression == 3) {
    if (offBits + bmp.stride * static_cast<std::uint64_t>(height) > size) return false;
  }
  bmp.info = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), static_cast<std::int32_t>(bits)};
  bmp.compression = compression;
  bmp.pixels = offBits;
  return true;
}

// libjpeg reports errors through a jump back to the caller's set point; the
// frames between hold nothing that needs a destructor.
struct JpegError {
  // Must stay the first member: libjpeg knows only this part, and JpegFail casts its address back
  // to the whole struct to reach the jump buffer.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// libjpeg requires that this handler does not return. The standard one would end the process; this
// one lands in the latest setjmp, whose function must still be running.
void JpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void JpegQuiet(j_common_ptr, int) {}
void JpegNoText(j_common_ptr) {}

// Owns one decoder, so that every return path, including those taken after a jump, frees it. It
// cannot be copied because cinfo points into the error member beside it.
struct Jpeg {
  jpeg_decompress_struct cinfo;
  JpegError error;
  // Set right after creation, so the destructor leaves a decoder alone that was never made.
  bool created = false;
  Jpeg() { std::memset(&cinfo, 0, sizeof cinfo); }
  ~Jpeg() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  Jpeg(const Jpeg&) = delete;
  Jpeg& operator=(const Jpeg&) = delete;
};

bool JpegHeader(Jpeg& j, const std::uint8_t* data, std::size_t size) {
  j.cinfo.err = jpeg_std_error(&j.error.pub);
  j.error.pub.error_exit = JpegFail;
  j.error.pub.emit_message = JpegQuiet;
  j.error.pub.output_message = JpegNoText;
  // The jump target holds only while this function runs. JpegRows therefore sets its own before it
  // calls the library again; any new function that calls libjpeg needs the same.
  if (setjmp(j.error.jump) != 0) return false;
  jpeg_create_decompress(&j.cinfo);
  j.created = true;
  // Progressive pictures keep all coefficients in memory: bound them, so a
  // crafted file fails instead of taking what its header claims.
  j.cinfo.mem->max_memory_to_use = 512L << 20;
  // The library keeps the pointer and does not copy the bytes, so data has to outlive the decoding
  // in JpegRows.
  jpeg_mem_src(&j.cinfo, data, static_cast<unsigned long>(size));
  return jpeg_read_header(&j.cinfo, TRUE) == JPEG_HEADER_OK;
}

// Maps colour components to a depth: 1 to 8, 3 to 24, everything else to 32. Two components also
// come out as 32, which is why the decoder refuses them before it asks.
std::int32_t JpegBits(const jpeg_decompress_struct& cinfo) {
  if (cinfo.num_components == 1) return 8;
  if (cinfo.num_components == 3) return 24;
  return 32;
}

// Decodes the rows of a colour or grey JPEG into the bitmap (24 or 8 bits).
// Warnings (damaged or missing data) count as failures too.
bool JpegRows(Jpeg& j, vcl::TBitmap& picture) {
  if (setjmp(j.error.jump) != 0) return false;
  // Colour rows are asked for in blue, green, red order, the order of the 24-bit BMP rows that are
  // copied into the same kind of bitmap. JCS_EXT_BGR is an extension of libjpeg-turbo.
  j.cinfo.out_color_space = j.cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&j.cinfo);
  const int width = static_cast<int>(j.cinfo.output_width), height = static_cast<int>(j.cinfo.output_height);
  // The rows are written straight into the bitmap's memory, so a size other than the one it was
  // given from the header would run past its lines.
  if (width != picture.Width() || height != picture.Height()) return false;
  while (j.cinfo.output_scanline < j.cinfo.output_height) {
    JSAMPROW row = picture.ScanLine(static_cast<int>(j.cinfo.output_scanline));
    if (jpeg_read_scanlines(&j.cinfo, &row, 1) != 1) return false;
  }
  jpeg_finish_decompress(&j.cinfo);
  return j.error.pub.num_warnings == 0;
}

}  // namespace

bool XELSkinBmpInfo(const std::uint8_t* data, std::size_t size, XELSkinPictureInfo& info) {
  BmpLayout bmp;
  if (!ReadBmp(data, size, bmp)) return false;
  info = bmp.info;
  return true;
}

// Reads the header alone, so a file accepted here can still fail in XELDecodeSkinPicture, for
// instance on two components, which are reported as 32 bits here.
bool XELSkinJpegInfo(const std::uint8_t* data, std::size_t size, XELSkinPictureInfo& info) {
  if (data == nullptr || size < 4) return false;
  Jpeg j;
  if (!JpegHeader(j, data, size)) return false;
  const std::int64_t w = j.cinfo.image_width, h = j.cinfo.image_height;
  if (!XELPictureSizeAllowed(w, h)) return false;
  info = {static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), JpegBits(j.cinfo)};
  return true;
}

// True means that the format was understood, not that the picture can serve as a skin: for a depth
// that is not decoded the bitmap only gets its size. The caller has to look at bits, as
// XELReadSkinPicture does.
bool XELDecodeSkinPicture(const std::uint8_t* data, std::size_t size, bool jpeg, vcl::TBitmap& picture,
                          std::int32_t& bits) {
  if (jpeg) {
    if (data == nullptr || size < 4) return false;
    Jpeg j;
    if (!JpegHeader(j, data, size)) return false;
    const std::int64_t w = j.cinfo.image_width, h = j.cinfo.image_height;
    if (!XELPictureSizeAllowed(w, h) || j.cinfo.num_components == 2 || j.cinfo.num_components > 4) return false;
    bits = JpegBits(j.cinfo);
    if (bits == 32) {
      // CMYK: not a true-colour picture; its rows are not needed.
      picture.SetPixelFormat(vcl::pf8bit);
      picture.SetSize(static_cast<int>(w), static_cast<int>(h));
      return true;
    }
    // Format and size come before JpegRows, which writes one byte a pixel for grey and three for
    // colour into the existing lines.
    picture.SetPixelFormat(bits == 8 ? vcl::pf8bit : vcl::pf24bit);
    picture.SetSize(static_cast<int>(w), static_cast<int>(h));
    return JpegRows(j, picture);
  }
  BmpLayout bmp;
  if (!ReadBmp(data, size, bmp)) return false;
  bits = bmp.info.bits;
  if (bits != 24) {
    // Only true-colour pictures serve as skins: the others stop at the
    // depth check, so their rows are never read.
    picture.SetPixelFormat(vcl::pf8bit);
    picture.SetSize(bmp.info.width, bmp.info.height);
    return true;
  }
  picture.SetPixelFormat(vcl::pf24bit);
  picture.SetSize(bmp.info.width, bmp.info.height);
  const std::size_t rowBytes = static_cast<std::size_t>(bmp.info.width) * 3;
  for (int r = 0; r < bmp.info.height; ++r) {
    const int y = bmp.topDown ? r : bmp.info.height - 1 - r;
    std::memcpy(picture.ScanLine(y), data + bmp.pixels + bmp.stride * static_cast<std::uint64_t>(r), rowBytes);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Descriptions

std::string XELCheckSkinImage(const XELOptIni& d, std::string& fileName, bool& jpeg) {
  const XELOptIni* image = d.Find("Image[0]");
  if (image == nullptr) return "Section <Image[0]> is not found";
  fileName = image->GetValue("FileName");
  if (fileName.empty()) return "Wrong <Image[0]><FileName>";
  const std::size_t dot = fileName.find_last_of('.');
  std::string ext;
  // The dot must belong to the last part of the path: in "art.v2/cover" a slash follows it, so
  // there is no extension and the format is refused as unknown.
  if (dot != std::string::npos && fileName.find_first_of("/\\", dot) == std::string::npos) ext = fileName.substr(dot);
  jpeg = SameWord(ext, ".JPG") || SameWord(ext, ".JPEG");
  if (!jpeg && !SameWord(ext, ".BMP")) return "Unknown image format FileName";
  return {};
}

// Walks the archive's members up to the first whose name matches without regard to case, and
// decodes that one from memory. Size and depth are checked after the archive is closed, so picture
// may already be overwritten when a message comes back.
std::string XELReadSkinPicture(const XELWideString& zipPath, const std::string& fileName, bool jpeg,
                               vcl::TBitmap& picture) {
  const std::string corrupted = "File " + fileName + " is corrupted";
  const XELWideString wanted = XELWideString::FromAnsiString(fileName);
  const std::u16string_view w = wanted.View();
  bool found = false;
  std::int32_t bits = 0;
  XELZIP zip;
  try {
    if (!zip.Open(zipPath, XELWideString())) return corrupted;
    std::int64_t size = 0;
    for (XELWideString entry = zip.GetEntry(size); !entry.IsEmpty(); entry = zip.GetEntry(size)) {
      const std::u16string_view e = entry.View();
      if (XELCompareNoCase(e.data(), static_cast<std::int32_t>(e.size()), w.data(),
                           static_cast<std::int32_t>(w.size())) == 0) {
        found = true;
        XELMem data;
        // The order matters: the listed size is compared with the limit before anything is
        // unpacked, and the decoder runs only on a member that was extracted.
        const bool ok = size <= kSkinMaxPictureMember && zip.ExtractToMemory(data) &&
                        XELDecodeSkinPicture(static_cast<const std::uint8_t*>(data.Data()),
                                             static_cast<std::size_t>(data.Size()), jpeg, picture, bits);
        zip.Close();
        zip.ClearEntries();
        if (!ok) return corrupted;
        break;
      }
      zip.SkipEntry();
    }
  } catch (...) {
    // An exception from opening, walking or decoding ends as the same message as a damaged
    // picture.
    zip.Close();
    zip.ClearEntries();
    return corrupted;
  }
  zip.Close();
  zip.ClearEntries();
  // A name that matches no member would otherwise leave whatever picture
  // was there before to pass the checks below.
  if (!found) return "File " + fileName + " is not found";
  // Turns away the bitmaps for which the decoder set only a size, and grey JPEGs, which it does
  // decode but with 8 bits.
  if (bits != 24) return "Image " + fileName + " is not true color image";
  if (picture.Width() < 128 || picture.Height() < 128) return "Image " + fileName + " is too small";
  return {};
}

void XELClearSkinGeometry(XELSkinColumn& geometry) {
  geometry.Clear();
  geometry.PictureWidth = geometry.PictureHeight = geometry.TextWidth = geometry.ScaledTextWidthValue = 0;
}

// Starts from an empty geometry and fills it as the checks pass, so after a message it may hold
// sizes and some columns. It is complete only when the result is empty.
std::string XELReadBookSkinGeometry(const XELOptIni& d, XELSkinColumn& geometry) {
  XELClearSkinGeometry(geometry);
  std::int32_t width = 0, height = 0, textWidth = 0;
  if (!XELSkinInt(d.GetValue("ImageWidth"), width) || width < 128) return "Wrong <ImageWidth>";
  geometry.PictureWidth = width;
  if (!XELSkinInt(d.GetValue("ImageHeight"), height) || height < 128) return "Wrong <ImageHeight>";
  geometry.PictureHeight = height;
  if (!XELSkinInt(d.GetValue("TextWidth"), textWidth) || textWidth < 16 || textWidth > width)
    return "Wrong <TextWidth>";
  // The scaled width starts out equal to the width in the picture's own pixels.
  geometry.TextWidth = geometry.ScaledTextWidthValue = textWidth;
  // Reads at most 16 columns and stops at the first missing number: with Column[0] and Column[2]
  // present, only the first is used.
  for (int n = 0; n < 16; ++n) {
    const std::string name = "Column[" + std::to_string(n) + "]";
    const XELOptIni* column = d.Find(name);
    if (column == nullptr) break;
    std::int32_t left = 0, top = 0, h = 0;
    // A column must lie wholly inside the stated picture size. With a width of 800 and a text
    // width of 300, a left of 500 passes and 501 fails. The sums are made in 64 bits so that a
    // huge left or top cannot wrap into range.
    const bool ok = XELSkinInt(column->GetValue("Left"), left) && left >= 0 &&
                    std::int64_t{left} + textWidth <= width && XELSkinInt(column->GetValue("Top"), top) && top >= 0 &&
                    XELSkinInt(column->GetValue("Height"), h) && h >= 16 && std::int64_t{top} + h <= height;
    if (!ok) return "Wrong " + name;
    geometry.AddColumn(left, top, h);
  }
  if (geometry.first == nullptr) return "At least one column should exist";
  return {};
}

// ---------------------------------------------------------------------------
// Font sections

namespace {

// One setter per font target; the book font has no background colour and the
// fixed-width font no paragraph interval (checked, not stored).
struct FontSetters {
  // Null entries are treated in two ways: a null number setter still has its key range-checked,
  // while a null font width or colour makes its key skipped unread.
  void (XELOptions::*name)(const std::string&);
  void (XELOptions::*size)(std::int32_t);
  void (XELOptions::*bold)(std::uint8_t);
  void (XELOptions::*italic)(std::uint8_t);
  void (XELOptions::*kerning)(std::int32_t);
  void (XELOptions::*parag)(std::int32_t);
  void (XELOptions::*interval)(std::int32_t);
  void (XELOptions::*indent)(std::int32_t);
  void (XELOptions::*antialias)(std::uint8_t);
  void (XELOptions::*alignment)(std::uint8_t);
  void (XELOptions::*textFormat)(std::uint8_t);
  void (XELOptions::*fontWidth)(std::uint8_t);
  void (XELOptions::*spaces)(std::uint8_t);
  void (XELOptions::*hyphenation)(std::uint8_t);
  // The order has to match kKeys in XELApplySkinFont, which uses the same index for both.
  void (XELOptions::*colors[5])(std::int32_t);  // Background, Text, FirstLetter, Marked, Selected
};

// Filled by position, and many neighbours have the same type, so two swapped lines would still
// compile and store values under the wrong setting.
const FontSetters kBook = {&XELOptions::SetBookFontName,
                           &XELOptions::SetBookFontSize,
                           &XELOptions::SetBookFontBold,
                           &XELOptions::SetBookFontItalic,
                           &XELOptions::SetBookKerning,
                           &XELOptions::SetBookParagInterval,
                           &XELOptions::SetBookInterval,
                           &XELOptions::SetBookFirstLineIndent,
                           &XELOptions::SetBookAntialiasing,
                           &XELOptions::SetBookAlignment,
                           &XELOptions::SetBookTextFormat,
                           &XELOptions::SetBookFontWidth,
                           &XELOptions::SetBookSpaces,
                           &XELOptions::SetBookHyphenation,
                           {nullptr, &XELOptions::SetBookFontColor, &XELOptions::SetBookFontColorFirstLetter,
                            &XELOptions::SetBookFontColorHeader, &XELOptions::SetBookBackColorSelected}};

const FontSetters kProp = {
    &XELOptions::SetPropFontName,
    &XELOptions::SetPropFontSize,
    &XELOptions::SetPropFontBold,
    &XELOptions::SetPropFontItalic,
    &XELOptions::SetPropKerning,
    &XELOptions::SetPropParagInterval,
    &XELOptions::SetPropInterval,
    &XELOptions::SetPropFirstLineIndent,
    &XELOptions::SetScrollAntialiasing,
    &XELOptions::SetScrollAlignment,
    &XELOptions::SetScrollTextFormat,
    nullptr,
    &XELOptions::SetScrollSpaces,
    &XELOptions::SetScrollHyphenation,
    {&XELOptions::SetPropBackColor, &XELOptions::SetPropFontColor, &XELOptions::SetPropFontColorFirstLetter,
     &XELOptions::SetPropFontColorHeader, &XELOptions::SetPropBackColorSelected}};

// Antialiasing, alignment, text format, spaces and hyphenation use the same setters as kProp. When
// both sections give such a key, the one applied last decides for both fonts.
const FontSetters kFix = {
    &XELOptions::SetFixFontName,
    &XELOptions::SetFixFontSize,
    &XELOptions::SetFixFontBold,
    &XELOptions::SetFixFontItalic,
    &XELOptions::SetFixKerning,
    nullptr,
    &XELOptions::SetFixInterval,
    &XELOptions::SetFixFirstLineIndent,
    &XELOptions::SetScrollAntialiasing,
    &XELOptions::SetScrollAlignment,
    &XELOptions::SetScrollTextFormat,
    nullptr,
    &XELOptions::SetScrollSpaces,
    &XELOptions::SetScrollHyphenation,
    {&XELOptions::SetFixBackColor, &XELOptions::SetFixFontColor, &XELOptions::SetFixFontColorFirstLetter,
     &XELOptions::SetFixFontColorHeader, &XELOptions::SetFixBackColorSelected}};

// A word of an enumerated key: its stored value, or -1 for another word.
int Choice(const std::string& value, std::initializer_list<std::pair<const char*, int>> words) {
  // Stored values in these lists must not be negative, since -1 is the answer for a word that is
  // not listed.
  for (const auto& [word, stored] : words)
    if (SameWord(value, word)) return stored;
  return -1;
}

}  // namespace

// Applies the keys one by one and returns at the first wrong value; the settings made before it
// stay. Callers that want a single notification raise the update lock around the call.
std::string XELApplySkinFont(XELOptions& o, const XELOptIni& section, XELSkinFont font) {
  const FontSetters& s = font == XELSkinFont::Book ? kBook : font == XELSkinFont::Proportional ? kProp : kFix;
  // An integer key within its range; absent or empty changes nothing.
  auto number = [&](const char* key, std::int32_t low, std::int32_t high, void (XELOptions::*set)(std::int32_t),
                    std::int32_t offset = 0) -> bool {
    const std::string v = section.GetValue(key);
    if (v.empty()) return true;
    std::int32_t n = 0;
    if (!XELSkinInt(v, n) || n < low || n > high) return false;
    if (set != nullptr) (o.*set)(n + offset);
    return true;
  };
  auto word = [&](const char* key, std::initializer_list<std::pair<const char*, int>> words,
                  void (XELOptions::*set)(std::uint8_t)) -> bool {
    const std::string v = section.GetValue(key);
    if (v.empty()) return true;
    const int c = Choice(v, words);
    if (c < 0) return false;
    (o.*set)(static_cast<std::uint8_t>(c));
    return true;
  };
  auto wrong = [](const char* key) { return std::string("Wrong <Font><") + key + ">"; };

  if (const std::string name = section.GetValue("Name"); !name.empty()) (o.*s.name)(name);
  // No upper limit would let a skin's size overflow the oversampled font
  // size; 1638 points is the largest a font takes on the platform.
  if (!number("Size", 8, kSkinMaxFontSize, s.size)) return wrong("Size");
  if (!word("Bold", {{"yes", 1}, {"no", 0}}, s.bold)) return wrong("Bold");
  if (!word("Italic", {{"yes", 1}, {"no", 0}}, s.italic)) return wrong("Italic");
  if (!number("Kerning", -100, 100, s.kerning)) return wrong("Kerning");
  if (!number("ParagSize", 0, 100, s.parag)) return wrong("ParagSize");
  if (!number("Interval", -100, 100, s.interval)) return wrong("Interval");
  if (!number("FirstLineIndent", 0, 32, s.indent)) return wrong("FirstLineIndent");
  {
    // Written out because the description counts from 1 and the setting from 0, and the setter
    // takes a byte: "4" stores 3, while "0" and "5" are refused.
    const std::string v = section.GetValue("AntiAlias");
    std::int32_t n = 0;
    if (!v.empty()) {
      if (!XELSkinInt(v, n) || n < 1 || n > 4) return wrong("AntiAlias");
      (o.*s.antialias)(static_cast<std::uint8_t>(n - 1));
    }
  }
  if (!word("Alingment", {{"Full", 0}, {"Left", 1}, {"Center", 2}}, s.alignment)) return wrong("Alingment");
  if (!word("TextFormat", {{"Reformat", 0}, {"Original", 1}}, s.textFormat)) return wrong("TextFormat");
  // The null test has to come first, because the word helper calls its setter without looking,
  // unlike the number helper.
  if (s.fontWidth != nullptr && !word("FontWidth", {{"Proportional", 1}, {"FixedWidth", 0}}, s.fontWidth))
    return wrong("FontWidth");
  // The numbers run opposite to those of TextFormat: Reformat is 1 here and 0 there.
  if (!word("Spaces", {{"Reformat", 1}, {"Original", 0}}, s.spaces)) return wrong("Spaces");
  if (!word("Hyphenations", {{"Remove", 1}, {"DoNotRemove", 0}}, s.hyphenation)) return wrong("Hyphenations");

  const XELOptIni* colors = section.Find("Color");
  if (colors == nullptr) return {};
  static const char* const kKeys[5] = {"Background", "Text", "FirstLetter", "Marked", "Selected"};
  for (int k = 0; k < 5; ++k) {
    if (s.colors[k] == nullptr) continue;
    const XELOptIni* entry = colors->Find(kKeys[k]);
    // An absent colour changes nothing, but one that is present with an empty value is an error,
    // unlike the other keys, where empty counts as absent.
    if (entry == nullptr) continue;
    const std::string path = std::string("<Font><Color><") + kKeys[k] + ">";
    std::int32_t color = 0;
    switch (XELSkinColor(entry->Value(), color)) {
      case XELSkinColorCode::Empty:
        return "Empty color code in " + path;
      case XELSkinColorCode::Odd:
        return "Wrong " + path;
      case XELSkinColorCode::NotHex:
        return "Wrong color code in " + path;
      case XELSkinColorCode::Ok:
        break;
    }
    (o.*s.colors[k])(color);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Loading

namespace {

// Lowers the settings block's update lock (never below 0) and lets the
// notifications that waited behind it run once.
void Unlock(XELOptions& o) {
  if (o.UpdateLock > 0) --o.UpdateLock;
  o.FlushChanges();
}

// The picture steps shared by both kinds.
std::string LoadPicture(const XELOptIni& d, const XELWideString& zipPath, vcl::TBitmap& picture) {
  std::string fileName;
  bool jpeg = false;
  // The description is checked before the archive is opened, so a missing or unknown file name
  // costs no unpacking.
  if (std::string m = XELCheckSkinImage(d, fileName, jpeg); !m.empty()) return m;
  return XELReadSkinPicture(zipPath, fileName, jpeg, picture);
}

}  // namespace

// The skin counts as loaded once mode, picture and geometry have passed. A mistake in the font
// section is reported afterwards and does not take that state back.
void XELLoadBookSkin(const XELOptIni& d, const XELWideString& zipPath, XELSkinTarget t, XELSkinColumn& geometry,
                     XELOptions& o, const XELSkinReport& report) {
  std::int32_t mode = -1;
  // Mode 0 marks a book skin and 1 a scroll skin, so a description given to the wrong loader stops
  // before its picture is read.
  if (!XELSkinInt(d.GetValue("Mode"), mode) || mode != 0) return report("Wrong <Mode>");
  if (std::string m = LoadPicture(d, zipPath, t.picture); !m.empty()) return report(m);
  if (std::string m = XELReadBookSkinGeometry(d, geometry); !m.empty()) return report(m);
  t.state = kSkinLoaded;
  if (!t.applyFonts) return;
  // Cleared before the section is looked for, so the request is used up even when there is no font
  // section or a value in it is wrong.
  t.applyFonts = false;
  const XELOptIni* font = d.Find("Font");
  if (font == nullptr) return;
  ++o.UpdateLock;
  // The message is kept until the lock is lowered, so that report runs with the settings no longer
  // held back.
  std::string m = XELApplySkinFont(o, *font, XELSkinFont::Book);
  Unlock(o);
  if (!m.empty()) report(m);
}

// Differs from the book loader in that there are no columns: the picture's stated width serves
// only to scale the margins, and the font sections go to the loadFont hook.
void XELLoadScrollSkin(const XELOptIni& d, const XELWideString& zipPath, XELSkinTarget t, XELOptions& o,
                       std::int32_t textWidth, const XELSkinReport& report, const XELSkinFontLoader& loadFont) {
  std::int32_t mode = -1;
  if (!XELSkinInt(d.GetValue("Mode"), mode) || mode != 1) return report("Wrong <Mode>");
  if (std::string m = LoadPicture(d, zipPath, t.picture); !m.empty()) return report(m);
  std::int32_t width = 0;
  if (!XELSkinInt(d.GetValue("ImageWidth"), width) || width < 128) return report("Wrong <ImageWidth>");
  t.state = kSkinLoaded;
  if (!t.applyFonts) return;
  t.applyFonts = false;
  std::int32_t margins = 0;
  // At most 45 percent of the width a side, so two margins leave at least a tenth for text: 360 is
  // the limit for a width of 800.
  if (!XELSkinInt(d.GetValue("Margins"), margins) || margins < 0 || margins > 0.45 * width)
    return report("Wrong <Margins>");
  // Scales the margin from the picture to the text area and rounds to the nearest pixel: 40 of 800
  // becomes 50 in a text width of 1000. The width is at least 128 here, so the division is sound.
  const auto pixels = static_cast<std::int32_t>(std::floor(static_cast<double>(margins) / width * textWidth + 0.5));

  ++o.UpdateLock;
  // The section exists at this point, because LoadPicture has already failed for a description
  // without it.
  const std::string fontWidth = d.Find("Image[0]")->GetValue("FontWidth");
  if (fontWidth.empty() || SameWord(fontWidth, "Proportional")) {
    o.SetScrollFontWidth(1);
  } else if (SameWord(fontWidth, "FixedWidth")) {
    o.SetScrollFontWidth(0);
  } else {
    // This early return needs its own unlock; without it the lock would stay raised and hold back
    // later notifications.
    Unlock(o);
    return report("Wrong <Font><FontWidth>");
  }
  // Margins change only for a font whose section is present. The second argument of the hook tells
  // the proportional section, true, from the fixed-width one, false.
  if (const XELOptIni* prop = d.Find("FontProp")) {
    o.SetPropMargins(pixels);
    if (loadFont) loadFont(*prop, true);
  }
  if (const XELOptIni* mono = d.Find("FontMono")) {
    o.SetFixMargins(pixels);
    if (loadFont) loadFont(*mono, false);
  }
  Unlock(o);
}

// Replaces the picture with two lines of text, so that the failure shows where the skin would have
// been.
void XELDrawSkinError(vcl::TBitmap& picture, const XELWideString& skinName, const std::string& message) {
  const std::u16string first = u"Skin filename - " + std::u16string(skinName.View());
  const XELWideString text = XELWideString::FromAnsiString(message);
  vcl::TCanvas& canvas = picture.Canvas();
  const QSize a = canvas.TextExtent(first);
  const QSize b = canvas.TextExtent(text.View());
  const QSize pad = canvas.TextExtent(u"AAAA");
  picture.SetPixelFormat(vcl::pf24bit);
  picture.SetSize(std::max(a.width(), b.width()) + pad.width(), a.height() + b.height() + pad.height());
  canvas.Brush.Color = vcl::clBlack;
  canvas.Brush.Style = vcl::bsSolid;
  canvas.FillRect(QRect(0, 0, picture.Width(), picture.Height()));
  canvas.Font.Color = vcl::clWhite;
  const QRect firstLine(0, 0, a.width(), a.height());
  canvas.ExtTextOut(0, 0, vcl::ETO_CLIPPED, &firstLine, first);
  canvas.TextOut(0, a.height(), text.View());
}
