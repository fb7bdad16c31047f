#include "XEL_Image.h"

#include <algorithm>
#include <cmath>

namespace {

// Catmull-Rom through p1 (t = 0) and p2 (t = 1), evaluated in extended
// precision.
double CatmullRom(long double t, long double p0, long double p1, long double p2, long double p3) {
  const long double t2 = t * t, t3 = t2 * t;
  return static_cast<double>(0.5L * ((-t3 + 2 * t2 - t) * p0 + (3 * t3 - 5 * t2 + 2) * p1 +
                                     (-3 * t3 + 4 * t2 + t) * p2 + (t3 - t2) * p3));
}

// Resamples n values (read through `in`) to N values (written through `out`).
// `table` holds n + 4 floats: the table of one line, with index 0 standing
// for source coordinate -1.
template <class In, class Out>
void ResampleLine(In in, int n, Out out, int N, bool area, float* table) {
  if (area) {
    // Running sums, continued past both ends by the edge values.
    table[0] = -in(0);
    table[1] = 0;
    for (int x = 0; x < n; ++x) table[x + 2] = table[x + 1] + in(x);
    table[n + 2] = table[n + 1] + in(n - 1);
    table[n + 3] = table[n + 1] + 2 * in(n - 1);
  } else {
    table[0] = in(0);
    for (int x = 0; x < n; ++x) table[x + 1] = in(x);
    table[n + 1] = table[n + 2] = table[n + 3] = in(n - 1);
  }
  const double ratio = static_cast<double>(n) / N;
  double previous = 0;  // S(-1) = C(0) = 0
  for (int j = 0; j < N; ++j) {
    // The right edge of destination pixel j in source coordinates.
    const double s = (j + 1) * ratio;
    int i = static_cast<int>(std::floor(s));
    i = std::clamp(i, 0, n);
    const double t = s - i;
    // table[i] is coordinate i - 1.
    const double v = CatmullRom(t, table[i], table[i + 1], table[i + 2], table[i + 3]);
    if (area) {
      out(j, static_cast<float>(v - previous));
      previous = v;
    } else {
      out(j, static_cast<float>(v));
    }
  }
}

std::uint8_t ToByte(double scale, float value) {
  const double v = std::floor(scale * value + 0.5);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Both passes over one plane read and written through accessors.
template <class Get, class Put>
void ResampleTwoPass(int w, int h, int W, int H, bool horizontalArea, bool verticalArea, Get get, Put put) {
  XELMatrix work;
  XELMatrix::XELMatrixSized(work, kXELFloat, h, W);
  XELVector table(kXELFloat, std::max(w, h) + 4);
  float* line = table.As<float>();
  for (int y = 0; y < h; ++y) {
    float* row = work.RowAs<float>(y);
    ResampleLine([&](int x) { return static_cast<float>(get(x, y)); }, w, [&](int j, float v) { row[j] = v; }, W,
                 horizontalArea, line);
  }
  double scale = 1;
  if (horizontalArea) scale *= static_cast<double>(W) / w;
  if (verticalArea) scale *= static_cast<double>(H) / h;
  for (int x = 0; x < W; ++x) {
    ResampleLine([&](int y) { return work.RowAs<float>(y)[x]; }, h,
                 [&](int j, float v) { put(x, j, ToByte(scale, v)); }, H, verticalArea, line);
  }
}

}  // namespace

int XELImage::ResamplePlane(XELMatrix& source, XELMatrix& destination) {
  const int w = source.Width, h = source.Height, W = destination.Width, H = destination.Height;
  if (w < 4 || h < 4 || W < 4 || H < 4 || source.Type != kXELByte || destination.Type != kXELByte) return 1;
  if (!source.Rows || !destination.Rows) return 1;
  ResampleTwoPass(
      w, h, W, H, W < w, H < h, [&](int x, int y) { return source.Row(y)[x]; },
      [&](int x, int y, std::uint8_t v) { destination.Row(y)[x] = v; });
  return 0;
}

int XELImage::ResampleBitmap(XELBitmapAccess& source, XELBitmapAccess& destination) {
  const int w = source.Width(), h = source.Height(), W = destination.Width(), H = destination.Height();
  if (w < 4 || h < 4 || W < 4 || H < 4 || source.BitsPerPixel() != 24 || destination.BitsPerPixel() != 24) return 1;
  // Both passes integrate whatever the sizes, one channel at a time.
  for (int c = 0; c < 3; ++c)
    ResampleTwoPass(
        w, h, W, H, true, true, [&](int x, int y) { return source.ScanLine(y)[3 * x + c]; },
        [&](int x, int y, std::uint8_t v) { destination.ScanLine(y)[3 * x + c] = v; });
  return 0;
}

bool XELImage::ExtractChannel(XELBitmapAccess& bitmap, XELMatrix& plane, int channel) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w < 4 || h < 4 || bitmap.BitsPerPixel() != 24 || channel < 0 || channel > 2) return true;
  XELMatrix::XELMatrixSized(plane, kXELByte, h, w);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = bitmap.ScanLine(y);
    std::uint8_t* dst = plane.Row(y);
    for (int x = 0; x < w; ++x) dst[x] = src[3 * x + channel];
  }
  return false;
}

bool XELImage::InsertChannel(XELMatrix& plane, XELBitmapAccess& bitmap, int channel) {
  const int w = plane.Width, h = plane.Height;
  if (w < 4 || h < 4 || plane.Type != kXELByte || !plane.Rows || channel < 0 || channel > 2) return true;
  if (bitmap.BitsPerPixel() != 24) bitmap.SetBitsPerPixel(24);
  if (bitmap.Width() != w || bitmap.Height() != h) bitmap.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = plane.Row(y);
    std::uint8_t* dst = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x) dst[3 * x + channel] = src[x];
  }
  return false;
}
