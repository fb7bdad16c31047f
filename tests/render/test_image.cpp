/*
 * Checks the resampling of 8-bit planes and 24-bit bitmaps, and the copying of one colour channel
 * between the two. Each test fills a small source with values whose result can be worked out by
 * hand, runs one XELImage call and reads pixels back. The resample calls return 0 when done and 1
 * when they refuse, while the channel calls return true on refusal, so success is asserted
 * differently for each.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "XEL_Image.h"

namespace {

// Sizes the matrix as rows by columns, so height goes before width, and fills it row by row, with
// no need for rows to be adjacent in memory. Tests call it again on the same matrix to reshape it.
void MakePlane(XELMatrix& m, int w, int h, std::uint8_t value) {
  XELMatrix::XELMatrixSized(m, kXELByte, h, w);
  for (int y = 0; y < h; ++y) std::memset(m.Row(y), value, static_cast<std::size_t>(w));
}

}  // namespace

TEST(Resample, ConstantPlanesStayConstant) {
  // The sizes cover shrinking, enlarging, narrower but taller (10x7 to 5x13), and unchanged.
  struct Case {
    int w, h, W, H;
  } cases[] = {{8, 8, 4, 4}, {4, 4, 11, 9}, {10, 7, 5, 13}, {6, 6, 6, 6}};
  for (const auto& c : cases) {
    XELMatrix src, dst;
    MakePlane(src, c.w, c.h, 100);
    // Starting at 0 makes any pixel left unwritten differ from 100.
    MakePlane(dst, c.W, c.H, 0);
    ASSERT_EQ(XELImage::ResamplePlane(src, dst), 0);
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) ASSERT_EQ(dst.Row(y)[x], 100) << c.w << "x" << c.h << " to " << c.W << "x" << c.H;
  }
  XELBitmapBuffer a(5, 4), b(12, 9);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      // Three different values, so swapped or mixed channels would show.
      a.ScanLine(y)[3 * x] = 10;
      a.ScanLine(y)[3 * x + 1] = 200;
      a.ScanLine(y)[3 * x + 2] = 77;
    }
  ASSERT_EQ(XELImage::ResampleBitmap(a, b), 0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) {
      EXPECT_EQ(b.ScanLine(y)[3 * x], 10);
      EXPECT_EQ(b.ScanLine(y)[3 * x + 1], 200);
      EXPECT_EQ(b.ScanLine(y)[3 * x + 2], 77);
    }
}

TEST(Resample, SameSizePointSamplingSitsAtTheRightEdge) {
  XELMatrix src, dst;
  MakePlane(src, 6, 4, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) src.Row(y)[x] = static_cast<std::uint8_t>(10 * x);
  MakePlane(dst, 6, 4, 0);
  ASSERT_EQ(XELImage::ResamplePlane(src, dst), 0);
  // Output j is source j + 1, the last value for the last pixel (vertically
  // the rows are equal, so every row shows the same).
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.Row(y)[x], 10 * std::min(x + 1, 5)) << x;
}

TEST(Resample, ShrinkingAveragesAndOvershootIsClamped) {
  XELMatrix src, dst;
  MakePlane(src, 8, 4, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) src.Row(y)[x] = x % 2 ? 200 : 0;  // fine stripes
  // Halving the width makes each output cover one 0 and one 200 on average, hence about 100.
  MakePlane(dst, 4, 4, 0);
  ASSERT_EQ(XELImage::ResamplePlane(src, dst), 0);
  for (int x = 0; x < 4; ++x) EXPECT_NEAR(dst.Row(1)[x], 100, 2) << x;  // averaged, no aliasing

  MakePlane(src, 4, 4, 0);
  for (int y = 0; y < 4; ++y) src.Row(y)[2] = src.Row(y)[3] = 255;  // a sharp edge
  MakePlane(dst, 16, 4, 0);
  ASSERT_EQ(XELImage::ResamplePlane(src, dst), 0);
  // The cubic over- and undershoots beside the edge; the bytes are clamped.
  EXPECT_EQ(dst.Row(0)[0], 0);
  EXPECT_EQ(dst.Row(0)[15], 255);
}

TEST(Resample, TooSmallOrWrongTypeWritesNothing) {
  XELMatrix small, dst;
  MakePlane(small, 3, 8, 1);
  // The 9 differs from the source's 1, so a write to the first pixel would show.
  MakePlane(dst, 8, 8, 9);
  EXPECT_EQ(XELImage::ResamplePlane(small, dst), 1);
  EXPECT_EQ(dst.Row(0)[0], 9);
  XELBitmapBuffer tiny(3, 3), big(8, 8);
  EXPECT_EQ(XELImage::ResampleBitmap(tiny, big), 1);
  XELBitmapBuffer gray(8, 8, 8);
  EXPECT_EQ(XELImage::ResampleBitmap(gray, big), 1);
  XELMatrix plane;
  EXPECT_TRUE(XELImage::ExtractChannel(tiny, plane, 0));
}

TEST(Resample, ChannelsExtractAndInsert) {
  XELBitmapBuffer rgb(5, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c) rgb.ScanLine(y)[3 * x + c] = static_cast<std::uint8_t>(c * 100 + x + y);
  XELMatrix plane;
  ASSERT_FALSE(XELImage::ExtractChannel(rgb, plane, 2));
  EXPECT_EQ(plane.Type, kXELByte);
  // Channel 2 at x 4, y 3: 200 + 4 + 3 = 207.
  EXPECT_EQ(plane.Row(3)[4], 207);

  XELMatrix p10;
  MakePlane(p10, 10, 6, 33);
  // Starts with another size and depth, since the insert must reshape the target to the plane's
  // 10x6 at 24 bits.
  XELBitmapBuffer target(20, 20, 8);
  ASSERT_FALSE(XELImage::InsertChannel(p10, target, 1));
  EXPECT_EQ(target.BitsPerPixel(), 24);
  EXPECT_EQ(target.Width(), 10);
  EXPECT_EQ(target.Height(), 6);
  EXPECT_EQ(target.ScanLine(5)[3 * 9 + 1], 33);
}
