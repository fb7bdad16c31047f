#include "XEL_Matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "XELMem.h"

XELMatrixError::XELMatrixError(int line)
    : std::runtime_error("XEL_Matrix, line " + std::to_string(line)), line_(line) {}

double XELCheckMath(double value) {
  if (!std::isfinite(value)) throw XELMatrixError(XELMatrixError::kDouble);
  return value;
}

long double XELCheckMath(long double value) {
  if (!std::isfinite(value)) throw XELMatrixError(XELMatrixError::kExtended);
  return value;
}

int XELElementSize(std::int8_t type) {
  static const int sizes[] = {10, 4, 32, 4, 4, 4, 3, 2, 1};
  return type >= 0 && type <= 8 ? sizes[type] : 1;
}

// ---------------------------------------------------------------------------

XELBitmapBuffer::XELBitmapBuffer(int width, int height, int bits) : bits_(bits == 8 ? 8 : 24) {
  SetSize(width, height);
}

int XELBitmapBuffer::Stride() const {
  return ((width_ * (bits_ / 8)) + 3) & ~3;
}

std::uint8_t* XELBitmapBuffer::ScanLine(int y) {
  return data_.get() + static_cast<std::size_t>(y) * Stride();
}

void XELBitmapBuffer::Reallocate() {
  std::size_t bytes = static_cast<std::size_t>(Stride()) * static_cast<std::size_t>(std::max(height_, 0));
  data_ = bytes ? std::make_unique<std::uint8_t[]>(bytes) : nullptr;
}

void XELBitmapBuffer::SetSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  Reallocate();
}

void XELBitmapBuffer::SetBitsPerPixel(int bits) {
  bits = bits == 8 ? 8 : 24;
  if (bits == bits_) return;
  bits_ = bits;
  Reallocate();
}

// ---------------------------------------------------------------------------

void XELVector::Allocate(std::int8_t type, std::int32_t count) {
  Free();
  Type = type;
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
  for (std::int32_t y = 0; y < m.Height; ++y) m.Rows[y] = bitmap.ScanLine(y);
}

void XELMatrix::Allocate(bool ownsRows, std::int8_t type, std::int32_t height, std::int32_t width) {
  if (Rows) return;  // only an empty matrix is allocated
  OwnsRows = ownsRows;
  Type = type;
  if (width < 1 || height < 1) return;
  ColumnCapacity = Width = width;
  RowCapacity = Height = height;
  Rows = NewTable(height);
  if (OwnsRows)
    for (std::int32_t y = 0; y < height; ++y) Rows[y] = NewRow(type, width);
}

void XELMatrix::Free() {
  if (Rows) {
    if (OwnsRows)
      for (std::int32_t y = 0; y < RowCapacity; ++y) XELFreeBlock(Rows[y]);
    XELFreeBlock(Rows);
  }
  Rows = nullptr;
  ColumnCapacity = Width = RowCapacity = Height = 0;
}

void XELMatrix::EnsureRows(std::int8_t type) {
  if (!Rows) {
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
  if (Height <= 0) {
    Width = ColumnCapacity = width;
    return;
  }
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
      const std::size_t keep = static_cast<std::size_t>(Width) * XELElementSize(Type);
      for (std::int32_t y = 0; y < RowCapacity; ++y) {
        std::uint8_t* row = NewRow(Type, width);
        if (Rows[y]) std::memcpy(row, Rows[y], keep);
        XELFreeBlock(Rows[y]);
        Rows[y] = row;
      }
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

void XELSubtractByteSums(const std::uint8_t* row, std::uint32_t* sums, int n, int factor) {
  for (int k = 0; k < n; ++k) {
    std::uint32_t s = 0;
    for (int i = 0; i < factor; ++i) s += row[k * factor + i];
    sums[k] -= s;
  }
}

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
      if (y >= source.Height()) break;
      if (rgb)
        XELAddPixelSums(source.ScanLine(y), sums.data(), w, factor);
      else
        XELAddByteSums(source.ScanLine(y), sums.data(), w, factor);
      ++counted;
    }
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
    row[k] = table[p[0] + p[1] + p[2]];
  }
}

void XELFillRow24(std::uint8_t* row, int n, std::uint32_t colour) {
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
    const int block = std::min(done, n - done);
    std::memcpy(row + 3 * static_cast<std::size_t>(done), row, 3 * static_cast<std::size_t>(block));
    done += block;
  }
}

void XELBlendRow24Half(std::uint8_t* row, int n, std::uint32_t colour) {
  const unsigned b = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, r = colour & 0xFF;
  for (int k = 0; k < n; ++k, row += 3) {
    row[0] = static_cast<std::uint8_t>((row[0] + b) >> 1);
    row[1] = static_cast<std::uint8_t>((row[1] + g) >> 1);
    row[2] = static_cast<std::uint8_t>((row[2] + r) >> 1);
  }
}

void XELBlendRow24Masked(std::uint8_t* row, const std::uint8_t* mask, int n, const std::int32_t* blendTable,
                         std::uint32_t colour) {
  const int c[3] = {static_cast<int>((colour >> 16) & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                    static_cast<int>(colour & 0xFF)};
  for (int k = 0; k < n; ++k, row += 3) {
    const int m = mask[k];
    if (m == 0) continue;
    if (m == 255) {
      row[0] = static_cast<std::uint8_t>(c[0]);
      row[1] = static_cast<std::uint8_t>(c[1]);
      row[2] = static_cast<std::uint8_t>(c[2]);
      continue;
    }
    for (int ch = 0; ch < 3; ++ch) {
      const int p = row[ch];
      const std::int32_t delta = blendTable[(c[ch] - p + 255) * 256 + m];
      row[ch] = static_cast<std::uint8_t>((p * 256 + delta) >> 8);
    }
  }
}

void XELMirrorRow24(std::uint8_t* row, int n) {
  for (int i = 0, j = n - 1; i < j; ++i, --j)
    for (int ch = 0; ch < 3; ++ch) std::swap(row[3 * i + ch], row[3 * j + ch]);
}

void XELBitmapApplyTable(XELBitmapAccess& bitmap, const std::uint8_t* table) {
  if (bitmap.BitsPerPixel() != 24) return;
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
  const int a = static_cast<int>(std::floor(alpha * 255 + 0.5));
  std::uint8_t t1[256], t2[256];
  for (int i = 0; i < 256; ++i) {
    t1[i] = static_cast<std::uint8_t>(std::floor(i * a / 255.0 + 0.5));
    t2[i] = static_cast<std::uint8_t>(std::floor(i * (255 - a) / 255.0 + 0.5));
  }
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* f = first.ScanLine(y);
    const std::uint8_t* s = second.ScanLine(y);
    std::uint8_t* t = target.ScanLine(y);
    for (int i = 0; i < width * 3; ++i) t[i] = static_cast<std::uint8_t>(t1[f[i]] + t2[s[i]]);
  }
}
