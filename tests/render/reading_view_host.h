// A host for the reading view until the main window drives it: a laid-out
// book of numbered words with fixed metrics, word images made from the
// word's position (a different pattern per sub-pixel phase), a surface and
// a teleprompter picture.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XEL_ReadingView.h"
#include "render_gui.h"

namespace view_host {

class FixedMeasure : public XELRenderMeasure {
 public:
  void SetStyle(std::uint8_t, std::int32_t) override {}
  std::int32_t CharWidth(char16_t unit) override { return unit == u' ' ? 4 : 6; }
  std::int32_t FontHeight() override { return 12; }
  std::int32_t MaxCharWidth() override { return 6; }
  vcl::TColor FontColor() override { return 0x203040; }
};

class Atoms : public XELRenderAtomSource {
 public:
  Atoms(const std::vector<XELRenderAtom>* atoms, std::int64_t start, std::int64_t end) : all_(atoms) {
    for (std::size_t i = 0; i < atoms->size(); ++i)
      if ((*atoms)[i].start >= start && (*atoms)[i].start < end) picked_.push_back(i);
  }
  bool Next(XELRenderAtom& atom) override {
    if (at_ >= picked_.size()) return false;
    const XELRenderAtom& a = (*all_)[picked_[at_++]];
    atom.kind = a.kind;
    atom.value = a.value;
    atom.count = a.count;
    atom.text = a.text;
    atom.data = a.data;
    atom.start = a.start;
    atom.end = a.end;
    return true;
  }

 private:
  const std::vector<XELRenderAtom>* all_;
  std::vector<std::size_t> picked_;
  std::size_t at_ = 0;
};

// The view's picture as bytes, for comparisons.
inline std::vector<std::uint8_t> Bytes(const QImage& image, const QRect& r) {
  std::vector<std::uint8_t> out;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const std::uint8_t* p = image.constScanLine(y) + 3 * r.left();
    out.insert(out.end(), p, p + 3 * r.width());
  }
  return out;
}

struct Host {
  static constexpr int W = 120, H = 60;
  FixedMeasure measure;
  XELRenderParag e;
  std::vector<XELRenderAtom> atoms;
  XELReadingView view{e};
  QImage surface{W, H, QImage::Format_BGR888};
  QImage tele{W, H, QImage::Format_BGR888};
  vcl::TCanvas surfaceCanvas{&surface};
  vcl::TCanvas teleCanvas{&tele};
  int invalidated = 0;
  int moved = 0;  // sum of the text moves

  // A book of `words` numbered words in one paragraph, placed at the top.
  explicit Host(int words = 160, std::int32_t oversampling = 1) {
    Gui();
    std::int64_t pos = 0;
    for (int i = 0; i < words; ++i) {
      if (i > 0) Add(XELRenderAtom::Spaces, 1, u"", pos);
      const std::string t = "w" + std::to_string(i);
      Add(XELRenderAtom::Text, 0, std::u16string(t.begin(), t.end()), pos);
    }
    e.Measure = &measure;
    e.Proportional = true;
    e.ReformatText = true;
    e.Oversampling = oversampling;
    e.WindowWidth = e.SurfaceWidth = W;
    e.WindowHeight = e.SurfaceHeight = H;
    for (XELParagInfo* index : {&e.ParagraphIndex, &e.LineIndex}) {
      index->Add(0);
      index->Add(pos);
    }
    e.AtomSource = [this](std::int64_t s, std::int64_t t) { return std::make_unique<Atoms>(&atoms, s, t); };
    e.Relayout();
    surfaceCanvas.Brush.Color = 0xE0F0F8;
    surfaceCanvas.Font.Color = 0x102030;
    view.SurfaceCanvas = &surfaceCanvas;
    view.TelePrompterCanvas = &teleCanvas;
    view.ScrollTechnique = 1;
    // The engine's own mover, counted.
    view.MoveText = [this, mover = view.MoveText](std::int32_t dy, bool drop) {
      moved += dy;
      mover(dy, drop);
    };
    // The renderer's steps make the image of the word the view asks for at
    // once; no other word is pending.
    view.RenderPendingWords = [this](std::uint64_t) {
      if (e.RenderWord != nullptr && !e.RenderWord->ImageReady) MakeImage(*e.RenderWord);
      return true;
    };
    view.InvalidateView = [this] { ++invalidated; };
    view.UpdateSurface = [this] { view.PaintReadingSurface(); };
    e.Paragraphs.first->first->MoveTo(0, true);
  }

  void Add(int kind, int count, const std::u16string& text, std::int64_t& pos) {
    XELRenderAtom a;
    a.kind = kind;
    a.count = count;
    a.text = XELWideString(text);
    a.start = pos;
    pos += std::max<std::int64_t>(1, static_cast<std::int64_t>(text.size()));
    a.end = pos;
    atoms.push_back(std::move(a));
  }

  // Coverage made from the word's position, row and column; phase k differs.
  static void MakeImage(XELRenderWordObject& w) {
    XELRenderLineObject* l = w.Line();
    const int f = l->Paragraph()->Engine->Oversampling;
    const int rows = l->TextBottom - l->TextTop, width = std::max(w.Width / f, 1);
    for (int k = 0; k < 4; ++k) {
      XELMatrix& m = w.Images[k];
      m.Free();
      XELMatrix::XELMatrixSized(m, kXELByte, rows, width);
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < width; ++c)
          m.Row(r)[c] = static_cast<std::uint8_t>((w.StartPos * 37 + r * 29 + c * 13 + k * 71) & 0xFF);
      w.ImageValid[k] = true;
    }
    w.PixelX = w.X / f;
    w.ImageReady = true;
  }

  // The whole view rendered afresh into a new picture.
  QImage FullRender(std::int32_t phase = 0, std::int32_t target = 0) {
    QImage out(W, H, QImage::Format_BGR888);
    out.fill(Qt::black);
    vcl::TCanvas c(&out);
    c.Brush = surfaceCanvas.Brush;
    c.Font = surfaceCanvas.Font;
    const std::int32_t ring = view.RingOffset;
    view.RingOffset = 0;
    view.RenderScrollRows(target, c, true, phase, H, 0, 0, QRect(0, 0, W, H));
    view.RingOffset = ring;
    return out;
  }
};

}  // namespace view_host
