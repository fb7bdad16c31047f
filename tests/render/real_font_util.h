// Layout on real fonts: a Liberation face on the canvas the layout measures
// on, the same face measured again straight through Qt (so that what the
// layout did can be checked against advances it did not compute), and a
// small book written in a compact mark-up.
#pragma once
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "XEL_RenderParag.h"
#include "render_book.h"
#include "render_gui.h"

namespace realfont {

// A face at a screen size in pixels, measured at f times that size, as the
// layout oversamples. A fixed-width face may be laid out in the fixed-width
// mode, where every character takes the widest advance.
struct Face {
  const char* name;
  int px;
  int f;
  bool proportional = true;
};

inline std::string Describe(const Face& face) {
  return std::string(face.name) + " " + std::to_string(face.px) + "px f=" + std::to_string(face.f) +
         (face.proportional ? "" : " fixed-width");
}

class FontUnderTest {
 public:
  explicit FontUnderTest(const Face& face, bool antialiased = false) : face_(face) {
    Gui();
    vcl::TCanvas& canvas = bitmap_.Canvas();
    canvas.Font.Name = QString::fromLatin1(face.name);
    canvas.Font.Height = -face.px * face.f;
    canvas.Font.Antialiased = antialiased;
    canvas.Font.Color = 0x202020;
    measure = std::make_unique<XELCanvasMeasure>(canvas);
    // The same settings the program's fonts use: no pair kerning (advances
    // add up character by character) and full hinting (whole-pixel advances).
    for (int bold = 0; bold < 2; ++bold) {
      QFont& q = independent_[bold];
      q = QFont(QString::fromLatin1(face.name));
      q.setPixelSize(face.px * face.f);
      q.setBold(bold != 0);
      q.setKerning(false);
      q.setHintingPreference(QFont::PreferFullHinting);
      q.setStyleStrategy(QFont::NoAntialias);
    }
  }

  // Fails the test when the system put another family in the face's place:
  // every expectation below would then be about the wrong font.
  bool IsInstalled() const { return QFontInfo(independent_[0]).family() == QString::fromLatin1(face_.name); }

  // The advance of one unit as the layout places it: the widest character's
  // in the fixed-width mode.
  int Advance(char16_t c, bool bold = false) const {
    const int a = QFontMetrics(independent_[bold ? 1 : 0]).horizontalAdvance(QChar(c));
    return face_.proportional ? a : std::max(a, Widest());
  }
  int Width(std::u16string_view text, bool bold = false) const {
    int sum = 0;
    for (char16_t c : text) sum += c == u' ' ? Space() : Advance(c, bold);
    return sum;
  }
  // The gap between words and the width of an inserted space.
  int Space() const { return face_.proportional ? Advance(u' ') : std::max(Advance(u' '), Widest()); }
  int Widest() const { return QFontMetrics(independent_[0]).maxWidth(); }
  int CellHeight() const { return QFontMetrics(independent_[0]).ascent() + QFontMetrics(independent_[0]).descent(); }

  const Face& face() const { return face_; }
  vcl::TCanvas& canvas() { return bitmap_.Canvas(); }
  std::unique_ptr<XELCanvasMeasure> measure;

 private:
  Face face_;
  vcl::TBitmap bitmap_{8, 8};
  QFont independent_[2];
};

// A book whose paragraphs are written in a small mark-up: words parted by
// single spaces, "\n" the end of a line of the original text inside the
// paragraph (where a hyphen may join), "@n" picture n as a word of its own,
// "*" switching bold on and off, "#" at a paragraph's start the header
// style. One position per unit or atom.
class MarkedBook {
 public:
  struct WordAt {
    std::u16string text;
    std::int64_t start;
    std::int32_t paragraph;
  };

  void Set(XELRenderParag& engine, const std::vector<std::u16string>& paragraphs) {
    atoms_.clear();
    words.clear();
    std::vector<std::int64_t> index;
    std::int64_t pos = 0;
    for (std::size_t n = 0; n < paragraphs.size(); ++n) {
      const std::u16string& p = paragraphs[n];
      index.push_back(pos);
      bool bold = false;
      std::u16string word;
      auto flush = [&] {
        if (word.empty()) return;
        words.push_back({word, pos, static_cast<std::int32_t>(n)});
        Add(XELRenderAtom::Text, 0, 0, word, {}, pos);
        word.clear();
      };
      for (std::size_t i = 0; i < p.size(); ++i) {
        const char16_t c = p[i];
        if (c == u'#' && i == 0) {
          Add(XELRenderAtom::Style, 8, 0, u"", {}, pos);
        } else if (c == u'*') {
          flush();
          bold = !bold;
          Add(XELRenderAtom::Style, bold ? 0 : 1, 0, u"", {}, pos);
        } else if (c == u' ' || c == u'\n') {
          flush();
          Add(c == u' ' ? XELRenderAtom::Spaces : XELRenderAtom::ParagraphEnd, 0, c == u' ' ? 1 : 0, u"", {}, pos);
        } else if (c == u'@' && word.empty() && i + 1 < p.size()) {
          Add(XELRenderAtom::Object, 1, 0, u"", {static_cast<std::uint8_t>(p[++i] - u'0')}, pos);
        } else {
          word.push_back(c);
        }
      }
      flush();
      Add(XELRenderAtom::ParagraphEnd, 0, 0, u"", {}, pos);
    }
    index.push_back(pos);
    ServeAtoms(engine, index, atoms_);
  }

  std::vector<WordAt> words;  // every text atom, in order

 private:
  void Add(int kind, int value, int count, const std::u16string& text, std::vector<std::uint8_t> data,
           std::int64_t& pos) {
    XELRenderAtom a;
    a.kind = kind;
    a.value = value;
    a.count = count;
    a.text = XELWideString(text);
    a.data = std::move(data);
    a.start = pos;
    pos += std::max<std::int64_t>(1, static_cast<std::int64_t>(text.size()));
    a.end = pos;
    atoms_.push_back(std::move(a));
  }
  std::vector<XELRenderAtom> atoms_;
};

// An engine measuring on a real face, for a window of that size.
struct RealEngine {
  FontUnderTest font;
  XELRenderParag e;
  MarkedBook book;

  RealEngine(const Face& face, int width, int height, std::uint8_t alignment, bool antialiased = false)
      : font(face, antialiased) {
    e.WindowWidth = e.SurfaceWidth = width;
    e.WindowHeight = e.SurfaceHeight = height;
    e.Alignment = alignment;
    e.Measure = font.measure.get();
    e.Proportional = face.proportional;
    e.ReformatText = true;
    e.RemoveHyphenation = true;
    e.Oversampling = face.f;
    e.FirstLineIndent = 4;
  }
  void Lay(const std::vector<std::u16string>& paragraphs) {
    book.Set(e, paragraphs);
    e.Relayout();
  }
};

}  // namespace realfont
