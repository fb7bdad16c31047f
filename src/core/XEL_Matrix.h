// Typed pixel containers and the row operations of the renderer.
//
// XELVector is a typed one-dimensional buffer; XELMatrix a typed
// two-dimensional array kept as a table of row pointers, which either owns
// its rows or wraps the scan lines of a 24-bit bitmap so that pixel code
// works on the bitmap in place. The row helpers fill, blend, mirror, recolour
// and cross-fade 24-bit rows (blue, green, red) and shrink a bitmap by an
// integer factor with a box filter.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>

// Errors of floating-point results (a domain error, an overflow to infinity)
// are checked where they are computed and thrown as this, with line 37 for
// double precision and 44 for extended precision.
class XELMatrixError : public std::runtime_error {
 public:
  explicit XELMatrixError(int line);
  static const char* Unit() { return "XEL_Matrix"; }
  int Line() const { return line_; }
  static constexpr int kDouble = 37;
  static constexpr int kExtended = 44;

 private:
  int line_;
};

// Returns the value, or throws XELMatrixError when it is not a finite number.
double XELCheckMath(double value);
long double XELCheckMath(long double value);

// Element type codes and their sizes in bytes.
enum XELElementType : std::int8_t {
  kXELExtended = 0,  // 80-bit floating value (10 bytes)
  kXELFloat = 1,     // 32-bit floating value
  kXELPixel24 = 6,   // blue, green, red
  kXELByte = 8,
};
int XELElementSize(std::int8_t type);

// A picture the engine can read and write row by row: 8 or 24 bits per
// pixel, rows of blue, green, red for 24 bits. The window layer's bitmap
// implements it; XELBitmapBuffer is a plain one in memory.
class XELBitmapAccess {
 public:
  virtual ~XELBitmapAccess() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int BitsPerPixel() const = 0;  // 8 or 24
  virtual std::uint8_t* ScanLine(int y) = 0;
  // Changing the size or the format invalidates earlier scan-line pointers.
  virtual void SetSize(int width, int height) = 0;
  virtual void SetBitsPerPixel(int bits) = 0;
};

class XELBitmapBuffer : public XELBitmapAccess {
 public:
  XELBitmapBuffer() = default;
  XELBitmapBuffer(int width, int height, int bits = 24);
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  int BitsPerPixel() const override { return bits_; }
  std::uint8_t* ScanLine(int y) override;
  void SetSize(int width, int height) override;
  void SetBitsPerPixel(int bits) override;
  int Stride() const;

 private:
  void Reallocate();
  int width_ = 0, height_ = 0, bits_ = 24;
  std::unique_ptr<std::uint8_t[]> data_;
};

class XELVector {
 public:
  XELVector() = default;
  XELVector(std::int8_t type, std::int32_t count) { Allocate(type, count); }
  XELVector(const XELVector&) = delete;
  XELVector& operator=(const XELVector&) = delete;
  ~XELVector() { Free(); }

  void Allocate(std::int8_t type, std::int32_t count);
  void Free();

  std::int8_t Type = kXELExtended;
  std::int32_t Count = 0;
  std::int32_t Capacity = 0;
  std::uint8_t* Data = nullptr;

  template <class T>
  T* As() {
    return reinterpret_cast<T*>(Data);
  }
};

class XELMatrix {
 public:
  XELMatrix() = default;
  XELMatrix(const XELMatrix&) = delete;
  XELMatrix& operator=(const XELMatrix&) = delete;
  ~XELMatrix() { Free(); }

  // An owning matrix of that size.
  static void XELMatrixSized(XELMatrix& m, std::int8_t type, std::int32_t height, std::int32_t width);
  // A non-owning matrix of type 6 over the scan lines of a 24-bit bitmap; an
  // empty matrix when the bitmap is not 24-bit.
  static void FromBitmap(XELMatrix& m, XELBitmapAccess& bitmap);

  // On an empty matrix only.
  void Allocate(bool ownsRows, std::int8_t type, std::int32_t height, std::int32_t width);
  void Free();
  void EnsureRows(std::int8_t type);
  void SetWidth(std::int32_t width);
  void SetHeight(std::int32_t height);
  // Every element of the used rows and columns := zero.
  void Clear();

  std::uint8_t* Row(std::int32_t y) { return Rows[y]; }
  template <class T>
  T* RowAs(std::int32_t y) {
    return reinterpret_cast<T*>(Rows[y]);
  }

  std::int8_t Type = kXELExtended;
  std::int32_t ColumnCapacity = 0;
  std::int32_t Width = 0;
  std::int32_t RowCapacity = 0;
  std::int32_t Height = 0;
  bool OwnsRows = true;
  std::uint8_t** Rows = nullptr;

 private:
  // The first BlockRows owned rows lie in one block, allocated with the
  // matrix: a word's image has a row per pixel line, and a page has hundreds
  // of words. Rows added or widened later are blocks of their own.
  std::uint8_t* RowBlock = nullptr;
  std::int32_t BlockRows = 0;
  void FreeRow(std::int32_t y);
};

// Row helpers. Rows are raw byte pointers; n >= 1. A colour is the class
// library's value: red in the lowest byte, then green, then blue.
void XELAddByteSums(const std::uint8_t* row, std::uint32_t* sums, int n, int factor);
void XELSubtractByteSums(const std::uint8_t* row, std::uint32_t* sums, int n, int factor);
void XELAddPixelSums(const std::uint8_t* row, std::uint32_t* sums, int n, int factor);
void XELDivideByteSums(const std::uint32_t* sums, std::uint8_t* row, int n, int rows, int factor);
void XELDividePixelSums(const std::uint32_t* sums, std::uint8_t* row, int n, int rows, int factor);
void XELBitmapDownscale(XELBitmapAccess& source, XELBitmapAccess& target, int factor);
void XELRgbRowToGray(std::uint8_t* row, int n, const std::uint8_t* table);
void XELFillRow24(std::uint8_t* row, int n, std::uint32_t colour);
void XELBlendRow24Half(std::uint8_t* row, int n, std::uint32_t colour);
// Moves pixels x to x + n - 1 of a row of `width` pixels towards the colour,
// each by its coverage m (0-255, mask[0] for pixel x): by (|c - p| * m + 128)
// / 255 rounded down, per byte, exactly the engine's blend table; 0 leaves
// the pixel, 255 gives the colour; x + n <= width. Vector code where the
// processor has it (chosen once at run time) may read and write back
// unchanged other pixels of the row, never beyond it. Every path gives the
// same bytes; XELBlendRow24MaskedOn runs a given one (for tests and
// benches; only a path that XELBlendPathAvailable accepts).
enum class XELBlendPath { Portable, Ssse3, Avx2 };
bool XELBlendPathAvailable(XELBlendPath path);
void XELBlendRow24Masked(std::uint8_t* row, int width, int x, const std::uint8_t* mask, int n, std::uint32_t colour);
void XELBlendRow24MaskedOn(XELBlendPath path, std::uint8_t* row, int width, int x, const std::uint8_t* mask, int n,
                           std::uint32_t colour);
// The same for `count` rows at once (rows[k] with mask masks[k] + maskX): one
// word's rows in one call.
void XELBlendRows24Masked(std::uint8_t* const* rows, int count, int width, int x, const std::uint8_t* const* masks,
                          int maskX, int n, std::uint32_t colour);
void XELBlendRows24MaskedOn(XELBlendPath path, std::uint8_t* const* rows, int count, int width, int x,
                            const std::uint8_t* const* masks, int maskX, int n, std::uint32_t colour);
void XELMirrorRow24(std::uint8_t* row, int n);
void XELBitmapApplyTable(XELBitmapAccess& bitmap, const std::uint8_t* table);
void XELBitmapCrossFade(int width, int height, XELBitmapAccess& first, XELBitmapAccess& target, XELBitmapAccess& second,
                        double alpha);
