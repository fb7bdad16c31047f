#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "XEL_Matrix.h"

namespace {

void Fill(XELBitmapAccess& b, std::uint8_t base) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width() * (b.BitsPerPixel() / 8); ++x)
      b.ScanLine(y)[x] = static_cast<std::uint8_t>(base + y * 16 + x);
}

}  // namespace

TEST(Matrix, WidthShrinksAndGrowsKeepingContent) {
  XELMatrix m;
  XELMatrix::XELMatrixSized(m, kXELByte, 3, 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) m.Row(y)[x] = static_cast<std::uint8_t>(y * 10 + x);
  m.SetWidth(2);
  EXPECT_EQ(m.Width, 2);
  EXPECT_EQ(m.ColumnCapacity, 4);
  m.SetWidth(4);
  EXPECT_EQ(m.Row(2)[3], 23);  // within the capacity nothing moved
  m.SetWidth(9);               // beyond it: rows reallocated, old columns kept
  EXPECT_EQ(m.ColumnCapacity, 9);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(m.Row(y)[x], y * 10 + x);
  m.SetHeight(5);
  EXPECT_EQ(m.Height, 5);
  m.Row(4)[8] = 7;  // new rows have the full column capacity
  m.SetHeight(0);
  EXPECT_EQ(m.Rows, nullptr);
  EXPECT_EQ(m.Width, 0);
}

// The rows made with the matrix share one block; rows added later are blocks
// of their own. Every row keeps its own bytes through growing in either
// direction, and the mixed rows are all given back (a row freed twice, or a
// row inside the block freed alone, ends the test).
TEST(Matrix, RowsMadeTogetherAndRowsAddedLaterKeepTheirBytes) {
  XELMatrix m;
  XELMatrix::XELMatrixSized(m, kXELPixel24, 4, 5);
  auto fill = [&m](int rows, int bytes) {
    for (int y = 0; y < rows; ++y) std::memset(m.Row(y), 0x10 + y, static_cast<std::size_t>(bytes));
  };
  auto check = [&m](int rows, int bytes) {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < bytes; ++x) ASSERT_EQ(m.Row(y)[x], 0x10 + y) << "row " << y << " byte " << x;
  };
  fill(4, 15);
  check(4, 15);  // no row runs into the next
  m.SetHeight(7);
  fill(7, 15);
  m.SetHeight(9);  // the table grows again; the first rows stay in their block
  check(7, 15);
  m.SetWidth(8);  // every row moves to a block of its own
  check(7, 15);
  fill(9, 24);
  check(9, 24);
  m.Free();
  EXPECT_EQ(m.Rows, nullptr);
  XELMatrix::XELMatrixSized(m, kXELByte, 3, 2);
  m.Clear();
  EXPECT_EQ(m.Row(2)[1], 0);
}

TEST(Matrix, NonOwningGrowsWithNullRowsAndWrapsBitmaps) {
  XELBitmapBuffer bmp(5, 3);
  XELMatrix m;
  XELMatrix::FromBitmap(m, bmp);
  ASSERT_EQ(m.Type, kXELPixel24);
  EXPECT_FALSE(m.OwnsRows);
  EXPECT_EQ(m.Width, 5);
  EXPECT_EQ(m.Row(2), bmp.ScanLine(2));
  m.Row(1)[0] = 42;  // writes into the bitmap
  EXPECT_EQ(bmp.ScanLine(1)[0], 42);
  m.SetHeight(6);
  EXPECT_EQ(m.Rows[4], nullptr);
  m.Free();
  XELBitmapBuffer gray(4, 4, 8);
  XELMatrix::FromBitmap(m, gray);
  EXPECT_EQ(m.Rows, nullptr);  // only 24-bit bitmaps are wrapped
}

TEST(Matrix, EmptyMatrixRecordsOneSizeAndAllocatesWithTheSecond) {
  XELMatrix m;
  m.SetWidth(3);
  EXPECT_EQ(m.Rows, nullptr);
  EXPECT_EQ(m.Width, 3);
  m.SetHeight(2);  // now both sizes are known: rows of the matrix's type
  ASSERT_NE(m.Rows, nullptr);
  m.EnsureRows(kXELByte);  // rows exist already: nothing changes
  EXPECT_EQ(m.Type, kXELExtended);
  std::memset(m.Row(1), 0x55, 30);
  m.Clear();
  for (int i = 0; i < 30; ++i) EXPECT_EQ(m.Row(1)[i], 0);  // 10-byte zero values
  XELVector v(kXELFloat, 6);
  EXPECT_EQ(v.Count, 6);
  v.Free();
  EXPECT_EQ(v.Data, nullptr);
  XELVector none(kXELFloat, 0);
  EXPECT_EQ(none.Count, 0);
}

TEST(Matrix, DownscaleAveragesOnlyExistingRows) {
  XELBitmapBuffer src(4, 5, 8), dst(2, 3, 8);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 4; ++x) src.ScanLine(y)[x] = static_cast<std::uint8_t>(y * 10 + x);
  XELBitmapDownscale(src, dst, 2);
  EXPECT_EQ(dst.ScanLine(0)[0], (0 + 1 + 10 + 11) / 4);
  EXPECT_EQ(dst.ScanLine(1)[1], (22 + 23 + 32 + 33) / 4);
  EXPECT_EQ(dst.ScanLine(2)[0], (40 + 41) / 2);  // the fifth source row alone

  XELBitmapBuffer rgb(6, 3), out(2, 1);
  Fill(rgb, 0);
  XELBitmapDownscale(rgb, out, 3);
  std::uint32_t sum = 0;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) sum += rgb.ScanLine(y)[3 * x + 2];
  EXPECT_EQ(out.ScanLine(0)[2], sum / 9);

  XELBitmapBuffer before(2, 1);
  Fill(before, 9);
  XELBitmapBuffer t(2, 1);
  Fill(t, 9);
  XELBitmapBuffer big(10, 5);
  XELBitmapDownscale(big, t, 5);  // factor 5 is not handled
  EXPECT_EQ(std::memcmp(t.ScanLine(0), before.ScanLine(0), 6), 0);
  XELBitmapBuffer narrow(3, 4);
  XELBitmapDownscale(narrow, t, 2);  // a source narrower than the target needs is refused, not over-read
  EXPECT_EQ(std::memcmp(t.ScanLine(0), before.ScanLine(0), 6), 0);
}

TEST(Matrix, RowHelpers) {
  std::uint8_t row[9] = {0, 0, 0, 10, 20, 30, 1, 2, 3};
  XELMirrorRow24(row, 3);
  EXPECT_EQ(std::vector<int>(row, row + 9), (std::vector<int>{1, 2, 3, 10, 20, 30, 0, 0, 0}));

  std::uint8_t black[3] = {0, 0, 0};
  XELBlendRow24Half(black, 1, 0xFFFFFF);
  EXPECT_EQ(std::vector<int>(black, black + 3), (std::vector<int>{127, 127, 127}));
  std::uint8_t px[3] = {100, 100, 100};  // blue, green, red
  XELBlendRow24Half(px, 1, 0x0000FF);    // pure red
  EXPECT_EQ(px[2], 177);
  EXPECT_EQ(px[0], 50);

  XELFillRow24(row, 3, 0x102030);  // red 0x30, green 0x20, blue 0x10
  EXPECT_EQ(row[0], 0x10);
  EXPECT_EQ(row[2], 0x30);
  // Every length fills exactly its pixels, whatever the copies in between.
  for (int n : {1, 15, 16, 17, 31, 32, 33, 100, 1920, 1921}) {
    std::vector<std::uint8_t> wide(3 * static_cast<std::size_t>(n) + 3, 0xEE);
    XELFillRow24(wide.data(), n, 0x0A0B0C);
    for (int k = 0; k < n; ++k)
      ASSERT_EQ(std::vector<int>(wide.begin() + 3 * k, wide.begin() + 3 * k + 3), (std::vector<int>{0x0A, 0x0B, 0x0C}))
          << n << " at " << k;
    EXPECT_EQ(wide[3 * static_cast<std::size_t>(n)], 0xEE) << n;
  }

  std::uint8_t p[9] = {10, 20, 30, 10, 20, 30, 10, 20, 30};
  std::uint8_t mask[3] = {0, 255, 128};
  XELBlendRow24Masked(p, 3, 0, mask, 3, 0xC8C8C8);
  EXPECT_EQ(std::vector<int>(p, p + 3), (std::vector<int>{10, 20, 30}));         // 0 keeps
  EXPECT_EQ(std::vector<int>(p + 3, p + 6), (std::vector<int>{200, 200, 200}));  // 255 is the colour
  EXPECT_EQ(p[6], 10 + (190 * 128 + 128) / 255);

  std::uint8_t g[6] = {1, 2, 3, 100, 100, 100};
  std::vector<std::uint8_t> gray(766);
  for (int i = 0; i < 766; ++i) gray[i] = static_cast<std::uint8_t>(i / 3);
  XELRgbRowToGray(g, 2, gray.data());
  EXPECT_EQ(g[0], 2);
  EXPECT_EQ(g[1], 100);
}

TEST(Matrix, CrossFadeAndTables) {
  XELBitmapBuffer a(3, 2), b(3, 2), t(3, 2);
  Fill(a, 40);
  Fill(b, 7);
  XELBitmapCrossFade(3, 2, a, t, b, 1.0);
  EXPECT_EQ(std::memcmp(t.ScanLine(1), a.ScanLine(1), 9), 0);
  XELBitmapCrossFade(3, 2, a, t, b, 0.0);
  EXPECT_EQ(std::memcmp(t.ScanLine(1), b.ScanLine(1), 9), 0);
  XELBitmapCrossFade(3, 2, a, t, b, 0.5);
  for (int i = 0; i < 9; ++i) {
    int x = a.ScanLine(0)[i], y = b.ScanLine(0)[i];
    int want = static_cast<int>(std::floor(x * 128 / 255.0 + 0.5) + std::floor(y * 127 / 255.0 + 0.5));
    EXPECT_EQ(t.ScanLine(0)[i], want);
  }
  // Out-of-range alphas clamp before any conversion (UBSan checks the cast):
  // NaN and below 0 give the second picture, above 1 the first.
  for (double odd : {std::nan(""), -3.0, -1e300}) {
    XELBitmapCrossFade(3, 2, a, t, b, odd);
    EXPECT_EQ(std::memcmp(t.ScanLine(1), b.ScanLine(1), 9), 0) << odd;
  }
  for (double odd : {7.0, 1e300, HUGE_VAL}) {
    XELBitmapCrossFade(3, 2, a, t, b, odd);
    EXPECT_EQ(std::memcmp(t.ScanLine(1), a.ScanLine(1), 9), 0) << odd;
  }
  std::uint8_t invert[256];
  for (int i = 0; i < 256; ++i) invert[i] = static_cast<std::uint8_t>(255 - i);
  XELBitmapApplyTable(a, invert);
  EXPECT_EQ(a.ScanLine(0)[0], 255 - 40);
}

TEST(Matrix, MathErrorsBecomeMatrixErrorsWithTheirLines) {
  try {
    XELCheckMath(std::sqrt(-1.0));
    FAIL();
  } catch (const XELMatrixError& e) {
    EXPECT_EQ(e.Line(), 37);
  }
  try {
    XELCheckMath(std::log(0.0L));
    FAIL();
  } catch (const XELMatrixError& e) {
    EXPECT_EQ(e.Line(), 44);
  }
  EXPECT_EQ(XELCheckMath(2.5), 2.5);
}
