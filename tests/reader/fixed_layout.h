// A laid-out book with fixed metrics for the reading window's engine tests:
// every character 10 pixels wide, a space 5, lines 20 high (top gap 1), a
// text area 200 x 100, paragraphs of lines of three 5-letter words.
#pragma once
#include <string>
#include <vector>

#include "../render/render_book.h"
#include "../render/render_gui.h"
#include "XEL_RenderParag.h"

class FixedMeasure : public XELRenderMeasure {
 public:
  void SetStyle(std::uint8_t, std::int32_t) override {}
  std::int32_t CharWidth(char16_t unit) override { return unit == u' ' ? 5 : 10; }
  std::int32_t FontHeight() override { return 16; }
  std::int32_t MaxCharWidth() override { return 10; }
  vcl::TColor FontColor() override { return 0; }
};

struct FixedLayout {
  static constexpr int kH = 100;
  FixedMeasure measure;
  XELRenderParag e;
  TextBook book;

  // `lines[i]` lines for paragraph i.
  explicit FixedLayout(const std::vector<int>& lines) {
    Gui();
    e.Measure = &measure;
    e.Proportional = true;
    e.ReformatText = true;
    e.FirstLineIndent = 0;
    e.Alignment = 1;
    e.WindowWidth = e.SurfaceWidth = 200;
    e.WindowHeight = e.SurfaceHeight = kH;
    std::vector<std::u16string> text;
    for (int n : lines) {
      std::u16string p;
      for (int k = 0; k < 3 * n; ++k) p += std::u16string(k ? u" " : u"") + u"abcde";
      text.push_back(p);
    }
    book.Set(e, text);
    e.Relayout();
  }
  XELRenderLineObject* FirstLine() const { return e.Paragraphs.first != nullptr ? e.Paragraphs.first->first : nullptr; }
  // Moves the text so that the first laid-out line stands at y.
  void PlaceFirstLineAt(int y) {
    XELRenderLineObject* l = FirstLine();
    l->MoveTo(y, true);
  }
  // The laid-out line whose text starts at that position.
  XELRenderLineObject* LineAt(std::int64_t position) const {
    for (XELRenderLineObject* l = FirstLine(); l != nullptr; l = l->Next())
      if (l->StartPos == position) return l;
    return nullptr;
  }
};
