#include "XEL_Image.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The sample positions and Catmull-Rom weights of one line length change,
// computed once per pass in extended precision: every row (or column) of a
// pass uses the same ones.
struct LinePlan {
  int n = 0, N = 0;
  bool area = false;
  std::vector<int> first;           // table index of the first of the four values
  std::vector<long double> weight;  // four per output

  LinePlan(int n_, int N_, bool area_)
      : n(n_), N(N_), area(area_), first(N_), weight(4 * static_cast<std::size_t>(N_)) {
    const double ratio = static_cast<double>(n) / N;
    for (int j = 0; j < N; ++j) {
      // The right edge of destination pixel j in source coordinates.
      const double s = (j + 1) * ratio;
      const int i = std::clamp(static_cast<int>(std::floor(s)), 0, n);
      const long double t = s - i, t2 = t * t, t3 = t2 * t;
      first[j] = i;  // table[i] stands for coordinate i - 1
      long double* w = &weight[4 * static_cast<std::size_t>(j)];
      w[0] = 0.5L * (-t3 + 2 * t2 - t);
      w[1] = 0.5L * (3 * t3 - 5 * t2 + 2);
      w[2] = 0.5L * (-3 * t3 + 4 * t2 + t);
      w[3] = 0.5L * (t3 - t2);
    }
  }

  // Resamples n values read through `in` to N values written through `out`;
  // `table` holds n + 4 floats, index 0 standing for coordinate -1.
  template <class In, class Out>
  void Run(In in, Out out, float* table) const {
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
    double previous = 0;  // S(-1) = C(0) = 0
    for (int j = 0; j < N; ++j) {
      const float* p = table + first[j];
      const long double* w = &weight[4 * static_cast<std::size_t>(j)];
      const double v = static_cast<double>(w[0] * p[0] + w[1] * p[1] + w[2] * p[2] + w[3] * p[3]);
      if (area) {
        out(j, static_cast<float>(v - previous));
        previous = v;
      } else {
        out(j, static_cast<float>(v));
      }
    }
  }
};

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
  const LinePlan horizontal(w, W, horizontalArea), vertical(h, H, verticalArea);
  for (int y = 0; y < h; ++y) {
    float* row = work.RowAs<float>(y);
    horizontal.Run([&](int x) { return static_cast<float>(get(x, y)); }, [&](int j, float v) { row[j] = v; }, line);
  }
  double scale = 1;
  if (horizontalArea) scale *= static_cast<double>(W) / w;
  if (verticalArea) scale *= static_cast<double>(H) / h;
  // The vertical pass runs row by row over the whole width at once (column
  // by column would walk the work matrix across its rows): the same sums and
  // products per column as a column table would give, in the same order.
  const std::size_t width = static_cast<std::size_t>(W);
  std::vector<float> edges(4 * width, 0.0f);  // table rows that are not rows of the work matrix
  float* before = edges.data();               // coordinate -1
  float* zero = before + width;               // coordinate 0 of the running sums
  float* after1 = zero + width;               // coordinate n + 1
  float* after2 = after1 + width;             // coordinate n + 2
  std::vector<const float*> rows(static_cast<std::size_t>(h) + 4);
  if (verticalArea) {
    const float* first = work.RowAs<float>(0);
    for (std::size_t x = 0; x < width; ++x) before[x] = -first[x];
    std::vector<float> last(work.RowAs<float>(h - 1), work.RowAs<float>(h - 1) + width);
    for (int y = 1; y < h; ++y) {
      const float* above = work.RowAs<float>(y - 1);
      float* row = work.RowAs<float>(y);
      for (std::size_t x = 0; x < width; ++x) row[x] = above[x] + row[x];
    }
    const float* total = work.RowAs<float>(h - 1);
    for (std::size_t x = 0; x < width; ++x) {
      after1[x] = total[x] + last[x];
      after2[x] = total[x] + 2 * last[x];
    }
    rows[0] = before;
    rows[1] = zero;
    for (int y = 0; y < h; ++y) rows[static_cast<std::size_t>(y) + 2] = work.RowAs<float>(y);
    rows[static_cast<std::size_t>(h) + 2] = after1;
    rows[static_cast<std::size_t>(h) + 3] = after2;
  } else {
    rows[0] = work.RowAs<float>(0);
    for (int y = 0; y < h; ++y) rows[static_cast<std::size_t>(y) + 1] = work.RowAs<float>(y);
    for (int k = 1; k <= 3; ++k) rows[static_cast<std::size_t>(h) + k] = work.RowAs<float>(h - 1);
  }
  std::vector<double> previous(width, 0.0);
  for (int j = 0; j < H; ++j) {
    const std::size_t f = static_cast<std::size_t>(vertical.first[static_cast<std::size_t>(j)]);
    const long double* wt = &vertical.weight[4 * static_cast<std::size_t>(j)];
    const float *p0 = rows[f], *p1 = rows[f + 1], *p2 = rows[f + 2], *p3 = rows[f + 3];
    for (std::size_t x = 0; x < width; ++x) {
      const double v = static_cast<double>(wt[0] * p0[x] + wt[1] * p1[x] + wt[2] * p2[x] + wt[3] * p3[x]);
      float out = static_cast<float>(v);
      if (verticalArea) {
        out = static_cast<float>(v - previous[x]);
        previous[x] = v;
      }
      put(static_cast<int>(x), j, ToByte(scale, out));
    }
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
