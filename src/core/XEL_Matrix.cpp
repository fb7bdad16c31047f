/*
 * Holds the pixel and number storage of the program and the row routines that work on it.
 * XELBitmapBuffer owns padded scan lines, XELVector one run of elements, and XELMatrix a table of
 * row pointers that either own their memory or point into a bitmap. The row routines downscale by
 * summing and dividing, fill, mix, mirror and remap 24-bit rows stored blue, green, red. Masked
 * blending enters through the XELBlendRow functions, which unpack the colour and pass a BlendRows
 * to the portable, SSSE3 or AVX2 form; the three give the same bytes.
 */
#include "XEL_Matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "XELMem.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

XELMatrixError::XELMatrixError(int line)
    : std::runtime_error("XEL_Matrix, line " + std::to_string(line)), line_(line) {}

// Returns its argument so that it can wrap an expression in place; NaN and both infinities throw,
// and the error's number tells this overload from the long double one.
double XELCheckMath(double value) {
  if (!std::isfinite(value)) throw XELMatrixError(XELMatrixError::kDouble);
  return value;
}

long double XELCheckMath(long double value) {
  if (!std::isfinite(value)) throw XELMatrixError(XELMatrixError::kExtended);
  return value;
}

// Bytes per element, indexed by the type code. A code outside 0 to 8 counts as one byte, so size
// computations never index past the table.
int XELElementSize(std::int8_t type) {
  static const int sizes[] = {10, 4, 32, 4, 4, 4, 3, 2, 1};
  return type >= 0 && type <= 8 ? sizes[type] : 1;
}

// ---------------------------------------------------------------------------

XELBitmapBuffer::XELBitmapBuffer(int width, int height, int bits) : bits_(bits == 8 ? 8 : 24) {
  SetSize(width, height);
}

int XELBitmapBuffer::Stride() const {
  // Rounds the row up to a multiple of 4 bytes: 5 pixels at 24 bits are 15 bytes, and (15 + 3) &
  // ~3 gives 16.
  return ((width_ * (bits_ / 8)) + 3) & ~3;
}

// y is not checked. The pointer holds only until SetSize or a change of depth replaces the buffer.
std::uint8_t* XELBitmapBuffer::ScanLine(int y) {
  return data_.get() + static_cast<std::size_t>(y) * Stride();
}

void XELBitmapBuffer::Reallocate() {
  std::size_t bytes = static_cast<std::size_t>(Stride()) * static_cast<std::size_t>(std::max(height_, 0));
  // make_unique zeroes the new buffer, so a resize drops the old picture instead of keeping part
  // of it. An empty size leaves a null pointer.
  data_ = bytes ? std::make_unique<std::uint8_t[]>(bytes) : nullptr;
}

void XELBitmapBuffer::SetSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  Reallocate();
}

void XELBitmapBuffer::SetBitsPerPixel(int bits) {
  bits = bits == 8 ? 8 : 24;
  // Asking for the depth already in use keeps the pixels; only a real change reallocates.
  if (bits == bits_) return;
  bits_ = bits;
  Reallocate();
}

// ---------------------------------------------------------------------------

void XELVector::Allocate(std::int8_t type, std::int32_t count) {
  Free();
  Type = type;
  // With a count below 1 the vector stays empty but remembers its type.
  if (count >= 1) {
    Data = static_cast<std::uint8_t*>(XELAllocBlock(static_cast<std::size_t>(count) * XELElementSize(type)));
    Count = Capacity = count;
  }
}

void XELVector::Free() {
  XELFreeBlock(Data);
  Data = nullptr;
  Count = Capacity = 0;
}

// ---------------------------------------------------------------------------

namespace {

std::uint8_t* NewRow(std::int8_t type, std::int32_t width) {
  return static_cast<std::uint8_t*>(XELAllocBlock(static_cast<std::size_t>(width) * XELElementSize(type)));
}

std::uint8_t** NewTable(std::int32_t entries) {
  auto** table = static_cast<std::uint8_t**>(XELAllocBlock(sizeof(std::uint8_t*) * static_cast<std::size_t>(entries)));
  // Null marks a row that has no memory yet; Clear and SetWidth test for it before touching a row.
  std::fill(table, table + entries, nullptr);
  return table;
}

}  // namespace

void XELMatrix::XELMatrixSized(XELMatrix& m, std::int8_t type, std::int32_t height, std::int32_t width) {
  m.Free();
  m.Allocate(true, type, height, width);
}

void XELMatrix::FromBitmap(XELMatrix& m, XELBitmapAccess& bitmap) {
  m.Free();
  if (bitmap.BitsPerPixel() != 24) return;
  m.Allocate(false, kXELPixel24, bitmap.Height(), bitmap.Width());
  // The rows point straight into the bitmap, so writing to the matrix changes the picture. The
  // bitmap must outlive the matrix and keep its buffer meanwhile; Free releases only the pointer
  // table.
  for (std::int32_t y = 0; y < m.Height; ++y) m.Rows[y] = bitmap.ScanLine(y);
}

void XELMatrix::Allocate(bool ownsRows, std::int8_t type, std::int32_t height, std::int32_t width) {
  if (Rows) return;  // only an empty matrix is allocated
  // Set before the size check, so that an empty matrix still knows its type and ownership when
  // SetWidth and SetHeight later build the rows.
  OwnsRows = ownsRows;
  Type = type;
  if (width < 1 || height < 1) return;
  ColumnCapacity = Width = width;
  RowCapacity = Height = height;
  Rows = NewTable(height);
  if (OwnsRows) {
    const std::size_t bytes = static_cast<std::size_t>(width) * XELElementSize(type);
    // All rows share one block. BlockRows records how many leading rows lie inside it and so must
    // not be freed one by one.
    RowBlock = static_cast<std::uint8_t*>(XELAllocBlock(bytes * static_cast<std::size_t>(height)));
    BlockRows = height;
    for (std::int32_t y = 0; y < height; ++y) Rows[y] = RowBlock + static_cast<std::size_t>(y) * bytes;
  }
}

void XELMatrix::FreeRow(std::int32_t y) {
  // Rows below BlockRows are parts of RowBlock, which is released as a whole; only the later ones
  // are blocks of their own.
  if (y >= BlockRows) XELFreeBlock(Rows[y]);
  Rows[y] = nullptr;
}

void XELMatrix::Free() {
  if (Rows) {
    if (OwnsRows)
      for (std::int32_t y = 0; y < RowCapacity; ++y) FreeRow(y);
    XELFreeBlock(Rows);
  }
  XELFreeBlock(RowBlock);
  RowBlock = nullptr;
  BlockRows = 0;
  Rows = nullptr;
  ColumnCapacity = Width = RowCapacity = Height = 0;
}

void XELMatrix::EnsureRows(std::int8_t type) {
  if (!Rows) {
    // The wanted size is kept in locals because the members are zeroed here and set again by
    // Allocate. If either size is below 1, the matrix ends up empty.
    std::int32_t w = Width, h = Height;
    Width = Height = ColumnCapacity = RowCapacity = 0;
    Allocate(OwnsRows, type, h, w);
  }
}

void XELMatrix::SetWidth(std::int32_t width) {
  if (width <= 0) {
    Free();
    return;
  }
  // Without a height there is nothing to allocate yet: the width is only noted, and SetHeight
  // makes the rows.
  if (Height <= 0) {
    Width = ColumnCapacity = width;
    return;
  }
  // Shrinking keeps the memory and ColumnCapacity. Going from 10 to 6 and back to 9 allocates
  // nothing, and columns 6 to 8 show their old values again.
  if (width <= Width) {
    Width = width;
    return;
  }
  if (width > ColumnCapacity) {
    if (!Rows) {
      Rows = NewTable(RowCapacity);
      if (OwnsRows)
        for (std::int32_t y = 0; y < RowCapacity; ++y) Rows[y] = NewRow(Type, width);
    } else if (OwnsRows) {
      // Only the visible columns are carried over; whatever lies between Width and the old
      // capacity is dropped, and the added columns are not cleared here.
      const std::size_t keep = static_cast<std::size_t>(Width) * XELElementSize(Type);
      for (std::int32_t y = 0; y < RowCapacity; ++y) {
        std::uint8_t* row = NewRow(Type, width);
        if (Rows[y]) std::memcpy(row, Rows[y], keep);
        // For a row inside RowBlock this just nulls the pointer. The block itself has to stay
        // until the loop ends, since later rows are still copied from it.
        FreeRow(y);
        Rows[y] = row;
      }
      // Every row is a block of its own now.
      XELFreeBlock(RowBlock);
      RowBlock = nullptr;
      BlockRows = 0;
    }
    ColumnCapacity = width;
  }
  Width = width;
}

void XELMatrix::SetHeight(std::int32_t height) {
  if (height <= 0) {
    Free();
    return;
  }
  if (Width <= 0) {
    Height = RowCapacity = height;
    return;
  }
  if (height <= Height) {
    Height = height;
    return;
  }
  if (height > RowCapacity) {
    // Only the pointer table is replaced; existing rows stay where they are. After Allocate with 4
    // rows, growing to 6 leaves rows 0 to 3 in RowBlock and gives 4 and 5 blocks of their own,
    // which FreeRow tells apart by BlockRows. New rows are ColumnCapacity wide, as SetWidth relies
    // on that when it widens within the capacity.
    std::uint8_t** table = NewTable(height);
    if (Rows) std::copy(Rows, Rows + RowCapacity, table);
    if (OwnsRows)
      for (std::int32_t y = Rows ? RowCapacity : 0; y < height; ++y) table[y] = NewRow(Type, ColumnCapacity);
    XELFreeBlock(Rows);
    Rows = table;
    RowCapacity = height;
  }
  Height = height;
}

void XELMatrix::Clear() {
  if (!Rows) return;
  // Clears the visible part only; columns and rows held as spare capacity keep their contents.
  const std::size_t bytes = static_cast<std::size_t>(Width) * XELElementSize(Type);
  for (std::int32_t y = 0; y < Height; ++y)
    if (Rows[y]) std::memset(Rows[y], 0, bytes);
}

// ---------------------------------------------------------------------------

void XELAddByteSums(const std::uint8_t* row, std::uint32_t* sums, int n, int factor) {
  for (int k = 0; k < n; ++k) {
    std::uint32_t s = 0;
    for (int i = 0; i < factor; ++i) s += row[k * factor + i];
    sums[k] += s;
  }
}

// Exact inverse of XELAddByteSums for the same row and factor, so a row can be taken out of
// running sums without adding up the others again.
void XELSubtractByteSums(const std::uint8_t* row, std::uint32_t* sums, int n, int factor) {
  for (int k = 0; k < n; ++k) {
    std::uint32_t s = 0;
    for (int i = 0; i < factor; ++i) s += row[k * factor + i];
    sums[k] -= s;
  }
}

// Same as the byte form with three sums per target pixel, so sums needs 3 * n entries.
void XELAddPixelSums(const std::uint8_t* row, std::uint32_t* sums, int n, int factor) {
  for (int k = 0; k < n; ++k) {
    std::uint32_t b = 0, g = 0, r = 0;
    const std::uint8_t* p = row + static_cast<std::size_t>(k) * factor * 3;
    for (int i = 0; i < factor; ++i, p += 3) {
      b += p[0];
      g += p[1];
      r += p[2];
    }
    sums[3 * k] += b;
    sums[3 * k + 1] += g;
    sums[3 * k + 2] += r;
  }
}

void XELDivideByteSums(const std::uint32_t* sums, std::uint8_t* row, int n, int rows, int factor) {
  // rows is the number of rows really summed and must not be 0. The quotient is rounded down: a
  // sum of 403 over 2 rows and factor 2 gives 403 / 4 = 100.
  const std::uint32_t d = static_cast<std::uint32_t>(rows * factor);
  for (int k = 0; k < n; ++k) row[k] = static_cast<std::uint8_t>(sums[k] / d);
}

void XELDividePixelSums(const std::uint32_t* sums, std::uint8_t* row, int n, int rows, int factor) {
  const std::uint32_t d = static_cast<std::uint32_t>(rows * factor);
  for (int k = 0; k < 3 * n; ++k) row[k] = static_cast<std::uint8_t>(sums[k] / d);
}

void XELBitmapDownscale(XELBitmapAccess& source, XELBitmapAccess& target, int factor) {
  if (factor < 2 || factor > 4 || target.Width() < 1 || target.Height() < 1 || source.Height() < 1) return;
  const int w = target.Width();
  // The source must hold w * factor pixels per row; a narrower one would be
  // read past its end, so nothing is done.
  if (source.Width() < w * factor || source.BitsPerPixel() != target.BitsPerPixel()) return;
  const bool rgb = source.BitsPerPixel() == 24;
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(rgb ? 3 * w : w));
  for (int r = 0; r < target.Height(); ++r) {
    std::fill(sums.begin(), sums.end(), 0);
    int counted = 0;
    for (int k = 0; k < factor; ++k) {
      int y = r * factor + k;
      // The last target row may cover fewer source rows. With source height 5 and factor 2, target
      // row 2 sums only y = 4, and counted = 1 keeps its average right.
      if (y >= source.Height()) break;
      if (rgb)
        XELAddPixelSums(source.ScanLine(y), sums.data(), w, factor);
      else
        XELAddByteSums(source.ScanLine(y), sums.data(), w, factor);
      ++counted;
    }
    // A target row wholly below the source keeps its old contents, and the division by zero is
    // avoided.
    if (counted == 0) continue;
    if (rgb)
      XELDividePixelSums(sums.data(), target.ScanLine(r), w, counted, factor);
    else
      XELDivideByteSums(sums.data(), target.ScanLine(r), w, counted, factor);
  }
}

void XELRgbRowToGray(std::uint8_t* row, int n, const std::uint8_t* table) {
  // Byte k is written after pixel k was read, and k <= 3k, so in place is safe.
  for (int k = 0; k < n; ++k) {
    const std::uint8_t* p = row + 3 * k;
    // The index is the plain sum of the three bytes, 0 to 765, so the table needs 766 entries.
    row[k] = table[p[0] + p[1] + p[2]];
  }
}

void XELFillRow24(std::uint8_t* row, int n, std::uint32_t colour) {
  // The colour has red in its lowest byte, while the row stores blue first.
  const std::uint8_t b = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, r = colour & 0xFF;
  // A few pixels by hand, then the filled start copied onto the rest in
  // doubling blocks: a background row costs a handful of wide copies.
  const int first = std::min(n, 16);
  for (int k = 0; k < first; ++k) {
    row[3 * k] = b;
    row[3 * k + 1] = g;
    row[3 * k + 2] = r;
  }
  for (int done = first; done < n;) {
    // Never more than is already filled, so source and destination do not overlap. For n = 50 the
    // filled count goes 16, 32, 50.
    const int block = std::min(done, n - done);
    std::memcpy(row + 3 * static_cast<std::size_t>(done), row, 3 * static_cast<std::size_t>(block));
    done += block;
  }
}

void XELBlendRow24Half(std::uint8_t* row, int n, std::uint32_t colour) {
  const unsigned b = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, r = colour & 0xFF;
  for (int k = 0; k < n; ++k, row += 3) {
    // Average of the two bytes, rounded down: 100 and 201 give 150.
    row[0] = static_cast<std::uint8_t>((row[0] + b) >> 1);
    row[1] = static_cast<std::uint8_t>((row[1] + g) >> 1);
    row[2] = static_cast<std::uint8_t>((row[2] + r) >> 1);
  }
}

namespace {

// The engine's blend step (XELRenderParag::BlendStep): the pixel byte moves
// towards the colour byte by (|c - p| * m + 128) / 255 rounded down.
inline std::uint8_t BlendByte(int p, int c, int m) {
  // The distance is used without its sign so that rounding is alike in both directions. From 200
  // towards 100 with m = 128: (12800 + 128) / 255 = 50, giving 150. m = 0 leaves p as it is and m
  // = 255 gives exactly c; the vector forms rely on the first when they write back neighbouring
  // pixels.
  const int d = c - p;
  const int q = ((d < 0 ? -d : d) * m + 128) / 255;
  return static_cast<std::uint8_t>(d < 0 ? p - q : p + q);
}

void BlendPixels(std::uint8_t* row, const std::uint8_t* mask, int n, const int c[3]) {
  for (int k = 0; k < n; ++k, row += 3) {
    const int m = mask[k];
    if (m == 0) continue;
    for (int ch = 0; ch < 3; ++ch) row[ch] = BlendByte(row[ch], c[ch], m);
  }
}

// The rows a blend works on: rows[k] from pixel x, masks[k] from byte maskX.
struct BlendRows {
  std::uint8_t* const* rows;
  const std::uint8_t* const* masks;
  // width is the whole row's width in pixels, n the number to blend from x. The vector forms use
  // width to decide how far a block may reach beyond the word, so x + n must not exceed it.
  int count, width, x, maskX, n;
};

void BlendRowsPortable(const BlendRows& b, const int c[3]) {
  for (int k = 0; k < b.count; ++k) BlendPixels(b.rows[k] + 3 * b.x, b.masks[k] + b.maskX, b.n, c);
}

#if defined(__x86_64__) || defined(__i386__)
#define XEL_VECTOR_BLEND 1
// The vector forms take 16 or 32 pixels (48 or 96 bytes) at a time: each
// mask byte is spread over its pixel's three bytes with a byte shuffle, and
// every byte is blended in 16-bit lanes. (x + 128) / 255 is
// (x + 128) * 0x8081 >> 23 for every x up to 255 * 255.
#define XEL_BLEND_BYTES(W, P, C, M)                                                                 \
  const auto zero = _mm##W##_setzero_si##P();                                                       \
  const auto up = _mm##W##_subs_epu8(C, p);   /* c - p where c > p */                               \
  const auto down = _mm##W##_subs_epu8(p, C); /* p - c where p > c */                               \
  const auto d = _mm##W##_or_si##P(up, down);                                                       \
  const auto half = _mm##W##_set1_epi16(128);                                                       \
  const auto magic = _mm##W##_set1_epi16(static_cast<short>(0x8081));                               \
  auto lo = _mm##W##_mullo_epi16(_mm##W##_unpacklo_epi8(d, zero), _mm##W##_unpacklo_epi8(M, zero)); \
  auto hi = _mm##W##_mullo_epi16(_mm##W##_unpackhi_epi8(d, zero), _mm##W##_unpackhi_epi8(M, zero)); \
  lo = _mm##W##_srli_epi16(_mm##W##_mulhi_epu16(_mm##W##_add_epi16(lo, half), magic), 7);           \
  hi = _mm##W##_srli_epi16(_mm##W##_mulhi_epu16(_mm##W##_add_epi16(hi, half), magic), 7);           \
  const auto q = _mm##W##_packus_epi16(lo, hi);                                                     \
  const auto towardsDown = _mm##W##_cmpeq_epi8(up, zero); /* c <= p: subtract */                    \
  return _mm##W##_sub_epi8(_mm##W##_add_epi8(p, _mm##W##_andnot_si##P(towardsDown, q)),             \
                           _mm##W##_and_si##P(towardsDown, q))

// The empty first argument makes the macro build _mm_ names; its body picks up the parameter p by
// name. The lanes cannot overflow: at most 255 * 255 + 128 = 65153. The high half of the product
// is a shift by 16, and 7 more make the 23. The target attribute lets this compile without global
// flags, so callers need a processor that has SSSE3.
__attribute__((target("ssse3"), always_inline)) inline __m128i Blend16(__m128i p, __m128i c, __m128i m) {
  XEL_BLEND_BYTES(, 128, c, m);
}

// The 256-bit unpack and pack both work inside each 128-bit half, so the bytes come back in their
// original order without a permute.
__attribute__((target("avx2"), always_inline)) inline __m256i Blend32(__m256i p, __m256i c, __m256i m) {
  XEL_BLEND_BYTES(256, 256, c, m);
}
#undef XEL_BLEND_BYTES

// Which byte of 16 mask bytes each of 48 pixel bytes takes.
#define XEL_SPREAD0 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5
// Sixteen pixels do not split evenly over three registers: pixel 5 has one byte in the first and
// two here, pixel 10 two here and one in the last.
#define XEL_SPREAD1 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10
#define XEL_SPREAD2 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15

// The colour's three bytes repeated over 48 bytes (c0, c1, c2).
struct Colour16 {
  // Three registers are needed because 16 is not a multiple of 3: each starts one channel later
  // than the one before.
  __m128i c0, c1, c2;
};

__attribute__((target("ssse3"), always_inline)) inline Colour16 SpreadColour(const int c[3]) {
  const __m128i colour = _mm_cvtsi32_si128(c[0] | c[1] << 8 | c[2] << 16);
  return {_mm_shuffle_epi8(colour, _mm_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0)),
          _mm_shuffle_epi8(colour, _mm_setr_epi8(1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1)),
          _mm_shuffle_epi8(colour, _mm_setr_epi8(2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2))};
}

// Sixteen pixels under the mask m.
__attribute__((target("ssse3"), always_inline)) inline void Block16(std::uint8_t* at, __m128i m, const Colour16& c) {
  // Reads and writes all 48 bytes whatever the mask holds, so they must lie inside the row.
  // Unaligned access is used since a word can start at any pixel.
  __m128i* out = reinterpret_cast<__m128i*>(at);
  _mm_storeu_si128(out, Blend16(_mm_loadu_si128(out), c.c0, _mm_shuffle_epi8(m, _mm_setr_epi8(XEL_SPREAD0))));
  _mm_storeu_si128(out + 1, Blend16(_mm_loadu_si128(out + 1), c.c1, _mm_shuffle_epi8(m, _mm_setr_epi8(XEL_SPREAD1))));
  _mm_storeu_si128(out + 2, Blend16(_mm_loadu_si128(out + 2), c.c2, _mm_shuffle_epi8(m, _mm_setr_epi8(XEL_SPREAD2))));
}

inline bool AllZero16(__m128i m) {
  // One bit per byte: 0xFFFF means that all sixteen compared equal to zero.
  return _mm_movemask_epi8(_mm_cmpeq_epi8(m, _mm_setzero_si128())) == 0xFFFF;
}

// Pixels k to n of a word that starts `room` pixels before the row's end,
// in blocks of 16, for n >= 16 and k a multiple of 16. The last few pixels
// go through one more block with the rest of its mask 0 (which writes those
// pixels back unchanged): reaching past the word's end where the row goes on,
// so that the block reads no pixel this call has just written (a load over
// a fresh store waits for it); at the row's end, a block ending at the word's
// end instead, its mask cleared over the pixels already blended.
__attribute__((target("ssse3"), always_inline)) inline void BlendFrom(std::uint8_t* row, const std::uint8_t* mask,
                                                                      int k, int n, int room, const Colour16& c) {
  for (; k + 16 <= n; k += 16) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + k));
    if (!AllZero16(m)) Block16(row + 3 * k, m, c);  // else a gap between letters
  }
  if (k == n) return;
  // With n = 20 and k = 16, four pixels remain and done is 12.
  const int done = 16 - (n - k);  // pixels of a block ending at the word's end already blended
  // Loaded so as to end at the mask's last byte, because a load at mask + k would read past it.
  // This is why n must be at least 16.
  const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + n - 16));
  if (k + 16 <= room) {
    // Lanes 0 to n - k - 1 take the mask's last bytes, the others 0.
    static const std::uint8_t moves[32] = {0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,
                                           11,   12,   13,   14,   15,   0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                           0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    // For done = 12 the shuffle takes bytes 12 to 15 of the load, mask bytes 16 to 19, into lanes
    // 0 to 3. An index of 0x80 yields 0 in the rest.
    Block16(row + 3 * k, _mm_shuffle_epi8(last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(moves + done))), c);
    return;
  }
  static const std::uint8_t lanes[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                         0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // For done = 12 this loads twelve zeros and four 0xFF, so in the block over pixels 4 to 19 only
  // 16 to 19 are blended. Without it pixels 4 to 15 would be blended twice.
  const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 16 - done));
  Block16(row + 3 * (n - 16), _mm_and_si128(last, keep), c);
}

// A word narrower than a block: one block that holds it and stays inside the
// row, its mask 0 on the pixels around the word. False when the row itself
// is narrower than a block.
__attribute__((target("ssse3"), always_inline)) inline bool BlendShort(std::uint8_t* row, int width, int x,
                                                                       const std::uint8_t* mask, int n,
                                                                       const Colour16& c) {
  if (width < 16) return false;
  // Moves the block left when it would cross the row's end: width 40, x = 30 and n = 5 give start
  // 24, with the mask in lanes 6 to 10.
  const int start = std::min(x, width - 16);
  alignas(16) std::uint8_t m[16] = {};
  for (int k = 0; k < n; ++k) m[x - start + k] = mask[k];
  Block16(row + 3 * start, _mm_load_si128(reinterpret_cast<const __m128i*>(m)), c);
  return true;
}

__attribute__((target("ssse3"))) void BlendRowsSsse3(const BlendRows& b, const int c[3]) {
  const Colour16 c16 = SpreadColour(c);
  for (int r = 0; r < b.count; ++r) {
    const std::uint8_t* mask = b.masks[r] + b.maskX;
    // Asks for the first and the last mask byte two rows ahead, since the span may cross a cache
    // line.
    if (r + 2 < b.count) {
      __builtin_prefetch(b.masks[r + 2] + b.maskX);
      __builtin_prefetch(b.masks[r + 2] + b.maskX + b.n - 1);
    }
    if (b.n >= 16)
      BlendFrom(b.rows[r] + 3 * b.x, mask, 0, b.n, b.width - b.x, c16);
    else if (!BlendShort(b.rows[r], b.width, b.x, mask, b.n, c16))
      BlendPixels(b.rows[r] + 3 * b.x, mask, b.n, c);
  }
}

// Thirty-two pixels (three 256-bit registers) at a time: each register's
// halves take their mask bytes from one or the other 16-pixel half.
__attribute__((target("avx2"))) void BlendRowsAvx2(const BlendRows& b, const int c[3]) {
  const Colour16 c16 = SpreadColour(c);
  // 96 bytes are two runs of 48, so the six halves in order are c0, c1, c2, c0, c1, c2. The spread
  // tables below follow the same order.
  const __m256i c0 = _mm256_setr_m128i(c16.c0, c16.c1), c1 = _mm256_setr_m128i(c16.c2, c16.c0),
                c2 = _mm256_setr_m128i(c16.c1, c16.c2);
  const __m256i s0 = _mm256_setr_epi8(XEL_SPREAD0, XEL_SPREAD1), s1 = _mm256_setr_epi8(XEL_SPREAD2, XEL_SPREAD0),
                s2 = _mm256_setr_epi8(XEL_SPREAD1, XEL_SPREAD2);
  const int n = b.n;
  for (int r = 0; r < b.count; ++r) {
    const std::uint8_t* mask = b.masks[r] + b.maskX;
    // Mask rows are blocks of their own: ask for the next ones early.
    if (r + 2 < b.count) {
      __builtin_prefetch(b.masks[r + 2] + b.maskX);
      __builtin_prefetch(b.masks[r + 2] + b.maskX + n - 1);
    }
    if (n < 16) {
      if (!BlendShort(b.rows[r], b.width, b.x, mask, n, c16)) BlendPixels(b.rows[r] + 3 * b.x, mask, n, c);
      continue;
    }
    std::uint8_t* row = b.rows[r] + 3 * b.x;
    int k = 0;
    for (; k + 32 <= n; k += 32) {
      const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + k));
      if (_mm256_testz_si256(m, m)) continue;  // a gap between letters
      // The 256-bit shuffle cannot move bytes between halves. Pixels 0 to 15 end in the middle
      // register, so that one gets the first mask half below and the second above, while the outer
      // two get one half twice.
      const __m128i first = _mm256_castsi256_si128(m), second = _mm256_extracti128_si256(m, 1);
      __m256i* out = reinterpret_cast<__m256i*>(row + 3 * k);
      _mm256_storeu_si256(
          out, Blend32(_mm256_loadu_si256(out), c0, _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(first), s0)));
      _mm256_storeu_si256(
          out + 1, Blend32(_mm256_loadu_si256(out + 1), c1, _mm256_shuffle_epi8(_mm256_setr_m128i(first, second), s1)));
      _mm256_storeu_si256(out + 2, Blend32(_mm256_loadu_si256(out + 2), c2,
                                           _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(second), s2)));
    }
    // Up to 31 pixels remain; k is a multiple of 32 here, which meets BlendFrom's condition on k.
    BlendFrom(row, mask, k, n, b.width - b.x, c16);
  }
}
#undef XEL_SPREAD0
#undef XEL_SPREAD1
#undef XEL_SPREAD2
#endif

XELBlendPath BestBlendPath() {
  // The processor is asked once, on the first call; later calls return the stored answer. The
  // widest form is tried first.
  static const XELBlendPath best = [] {
    for (XELBlendPath path : {XELBlendPath::Avx2, XELBlendPath::Ssse3})
      if (XELBlendPathAvailable(path)) return path;
    return XELBlendPath::Portable;
  }();
  return best;
}

}  // namespace

// On other processor families the vector cases are not compiled in, so only Portable is reported
// as available.
bool XELBlendPathAvailable(XELBlendPath path) {
  switch (path) {
    case XELBlendPath::Portable:
      return true;
#ifdef XEL_VECTOR_BLEND
    case XELBlendPath::Ssse3:
      return __builtin_cpu_supports("ssse3");
    case XELBlendPath::Avx2:
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

// The path is not checked against the processor: ask XELBlendPathAvailable first, as a vector form
// run without its instructions would stop the program. An empty span or no rows does nothing.
void XELBlendRows24MaskedOn(XELBlendPath path, std::uint8_t* const* rows, int count, int width, int x,
                            const std::uint8_t* const* masks, int maskX, int n, std::uint32_t colour) {
  if (n < 1 || count < 1) return;
  const int c[3] = {static_cast<int>((colour >> 16) & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                    static_cast<int>(colour & 0xFF)};
  const BlendRows b{rows, masks, count, width, x, maskX, n};
  switch (path) {
#ifdef XEL_VECTOR_BLEND
    case XELBlendPath::Avx2:
      return BlendRowsAvx2(b, c);
    case XELBlendPath::Ssse3:
      return BlendRowsSsse3(b, c);
#endif
    default:
      return BlendRowsPortable(b, c);
  }
}

void XELBlendRows24Masked(std::uint8_t* const* rows, int count, int width, int x, const std::uint8_t* const* masks,
                          int maskX, int n, std::uint32_t colour) {
  XELBlendRows24MaskedOn(BestBlendPath(), rows, count, width, x, masks, maskX, n, colour);
}

void XELBlendRow24MaskedOn(XELBlendPath path, std::uint8_t* row, int width, int x, const std::uint8_t* mask, int n,
                           std::uint32_t colour) {
  // A single row is passed as a table of one, using the addresses of the parameters, which live
  // until the call returns.
  XELBlendRows24MaskedOn(path, &row, 1, width, x, &mask, 0, n, colour);
}

void XELBlendRow24Masked(std::uint8_t* row, int width, int x, const std::uint8_t* mask, int n, std::uint32_t colour) {
  XELBlendRows24MaskedOn(BestBlendPath(), &row, 1, width, x, &mask, 0, n, colour);
}

void XELMirrorRow24(std::uint8_t* row, int n) {
  // Swaps whole pixels from both ends, keeping the channel order within each. For n = 5 it swaps 0
  // with 4 and 1 with 3; the middle one stays.
  for (int i = 0, j = n - 1; i < j; ++i, --j)
    for (int ch = 0; ch < 3; ++ch) std::swap(row[3 * i + ch], row[3 * j + ch]);
}

void XELBitmapApplyTable(XELBitmapAccess& bitmap, const std::uint8_t* table) {
  if (bitmap.BitsPerPixel() != 24) return;
  // One 256-entry table serves all three channels; the padding at the end of a row is left alone.
  const int bytes = bitmap.Width() * 3;
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int i = 0; i < bytes; ++i) row[i] = table[row[i]];
  }
}

void XELBitmapCrossFade(int width, int height, XELBitmapAccess& first, XELBitmapAccess& target, XELBitmapAccess& second,
                        double alpha) {
  // Clamped before the cast: a NaN or huge alpha has no int value. NaN
  // counts as 0 (the second picture).
  if (!(alpha > 0)) alpha = 0;
  if (alpha > 1) alpha = 1;
  // Rounds to a weight of 0 to 255, so 0.5 becomes 128; the second picture gets 255 - a.
  const int a = static_cast<int>(std::floor(alpha * 255 + 0.5));
  std::uint8_t t1[256], t2[256];
  // The products are tabulated once per call, so each byte costs two lookups. t1 is at most a and
  // t2 at most 255 - a, so their sum cannot exceed 255. With a = 128, bytes 200 and 100 give 100 +
  // 50 = 150.
  for (int i = 0; i < 256; ++i) {
    t1[i] = static_cast<std::uint8_t>(std::floor(i * a / 255.0 + 0.5));
    t2[i] = static_cast<std::uint8_t>(std::floor(i * (255 - a) / 255.0 + 0.5));
  }
  // All three bitmaps must be 24-bit and hold at least width by height pixels, which is not
  // checked. The target may be one of the sources, as both bytes are read before the result is
  // written.
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* f = first.ScanLine(y);
    const std::uint8_t* s = second.ScanLine(y);
    std::uint8_t* t = target.ScanLine(y);
    for (int i = 0; i < width * 3; ++i) t[i] = static_cast<std::uint8_t>(t1[f[i]] + t2[s[i]]);
  }
}
