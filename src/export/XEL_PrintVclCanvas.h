// The print engine's canvas on the class library's canvas: the engine draws
// on the bitmaps and paint boxes of its callers through this.
#pragma once
#include <memory>

#include "XEL_PrintEngine.h"
#include "vcl_graphics.h"

class XEL_PrintVclCanvas : public XEL_PrintCanvas {
 public:
  explicit XEL_PrintVclCanvas(vcl::TCanvas& canvas) : target_(canvas) {}
  ~XEL_PrintVclCanvas() override { EndDraw(); }

  void SelectFont(const std::string& name, std::int32_t height, std::uint8_t style, std::uint32_t color) override;
  void SetBrush(bool solid, std::uint32_t color) override;
  bool BrushSolid() const override { return canvas().Brush.Style == vcl::bsSolid; }
  std::uint32_t BrushColor() const override { return canvas().Brush.Color; }
  void SetPen(std::uint32_t color, std::int32_t width) override;
  XEL_PrintSize TextExtent(std::u16string_view text) override;
  void TextOut(std::int32_t x, std::int32_t y, std::u16string_view text) override;
  void ExtTextOutClipped(std::int32_t x, std::int32_t y, const XEL_PrintRect& clip, std::u16string_view text) override;
  void FillRect(const XEL_PrintRect& rect) override;
  void MoveTo(std::int32_t x, std::int32_t y) override { canvas().MoveTo(x, y); }
  void LineTo(std::int32_t x, std::int32_t y) override { canvas().LineTo(x, y); }
  // On an image, one painter serves the whole block instead of one per
  // text output.
  void BeginDraw() override;
  void EndDraw() override;

 private:
  vcl::TCanvas& canvas() const { return drawing_ ? *drawing_ : target_; }
  vcl::TCanvas& target_;
  std::unique_ptr<QPainter> painter_;
  std::unique_ptr<vcl::TCanvas> drawing_;
  std::string fontName_;
  // A space's width per font: a text is mostly words and space runs, and
  // each run would otherwise be measured again.
  struct SpaceWidth {
    QString name;
    std::int32_t height = 0;
    std::int32_t pointSize = 0;
    vcl::TFontStyles style = 0;
    bool antialiased = true;
    XEL_PrintSize size{};
    bool valid = false;
  };
  SpaceWidth space_;
};
