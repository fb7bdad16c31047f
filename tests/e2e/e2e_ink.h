// Texts on the screen compared by what they look like: the columns of a
// grabbed control that hold ink against the same text drawn by Qt in the
// same font. A caption in another language (or left in English) inks a
// pattern of other widths, so a few differing columns tell them apart
// without reading the pixels back into letters.
//
// Needs a QGuiApplication in the test, so that the fonts are the ones the
// program gets from the same fontconfig.
#pragma once
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace e2e {

inline int Lum(unsigned long p) {
  return static_cast<int>((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3;
}

// Which columns of a w x h picture hold ink: pixels far from the
// background (the top left pixel), so that a highlighted item counts too.
// "Far" is half the picture's strongest contrast, so that grey text on a
// grey button inks the same columns as black text on white.
// From the first inked column to the last.
inline std::vector<bool> InkColumns(const std::vector<unsigned long>& pixels, int w, int h) {
  std::vector<bool> columns(static_cast<std::size_t>(std::max(w, 0)), false);
  if (pixels.size() < columns.size() * static_cast<std::size_t>(std::max(h, 0)) || pixels.empty()) return {};
  const int background = Lum(pixels[0]);
  int strongest = 0;
  for (unsigned long p : pixels) strongest = std::max(strongest, std::abs(Lum(p) - background));
  const int far = std::max(48, strongest / 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (std::abs(Lum(pixels[static_cast<std::size_t>(y * w + x)]) - background) > far)
        columns[static_cast<std::size_t>(x)] = true;
  std::size_t first = 0;
  while (first < columns.size() && !columns[first]) ++first;
  std::size_t last = columns.size();
  while (last > first && !columns[last - 1]) --last;
  return std::vector<bool>(columns.begin() + static_cast<std::ptrdiff_t>(first),
                           columns.begin() + static_cast<std::ptrdiff_t>(last));
}

// The inked columns of a text drawn black on white in that font (the
// application's font when none is given), as a menu or a label draws it.
inline std::vector<bool> DrawnInk(const QString& text, const QFont& font = QGuiApplication::font()) {
  QImage image(1200, 60, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(10, 40, text);
  }
  std::vector<unsigned long> pixels;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, y) & 0xFFFFFF);
  return InkColumns(pixels, image.width(), image.height());
}

// How many columns differ between two ink patterns, the shorter one padded.
// A column counts only when the other pattern has nothing like it within a
// column either side, at the best of the alignments up to two columns
// apart: the screen places glyphs at fractions of a pixel, which moves a
// stroke or a gap by a column here and there.
inline int Mismatch(const std::vector<bool>& a, const std::vector<bool>& b) {
  const auto at = [](const std::vector<bool>& v, std::ptrdiff_t i) {
    return i >= 0 && i < static_cast<std::ptrdiff_t>(v.size()) && v[static_cast<std::size_t>(i)];
  };
  const auto near = [&](const std::vector<bool>& v, std::ptrdiff_t i, bool value) {
    return at(v, i - 1) == value || at(v, i) == value || at(v, i + 1) == value;
  };
  int best = -1;
  const auto n = static_cast<std::ptrdiff_t>(std::max(a.size(), b.size()));
  for (std::ptrdiff_t shift = -2; shift <= 2; ++shift) {
    int differ = 0;
    for (std::ptrdiff_t i = std::min<std::ptrdiff_t>(0, -shift); i < n + 2; ++i)
      differ += near(b, i + shift, at(a, i)) && near(a, i, at(b, i + shift)) ? 0 : 1;
    if (best < 0 || differ < best) best = differ;
  }
  return best;
}

// An ink pattern as text ('#' inked, '.' blank), for failure messages.
inline std::string InkText(const std::vector<bool>& ink) {
  std::string text;
  for (bool b : ink) text += b ? '#' : '.';
  return text;
}

// A shown text matches the expected one when at most a twentieth of its
// columns (and at least 4) differ, and it is nearer to it than to the
// English one.
inline bool InkMatches(const std::vector<bool>& shown, const std::vector<bool>& expected,
                       const std::vector<bool>& english) {
  const int to = Mismatch(shown, expected);
  return to <= std::max<int>(4, static_cast<int>(expected.size()) / 20) && to < Mismatch(shown, english);
}

// One text of an interface language file ("Window.Key=Text" lines, UTF-8,
// "\n" for a line break); empty when the key is missing.
inline QString LanguageFileText(const std::string& path, const std::string& key) {
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=') {
      QString text = QString::fromUtf8(line.substr(key.size() + 1));
      text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
      return text;
    }
  }
  return {};
}

}  // namespace e2e
