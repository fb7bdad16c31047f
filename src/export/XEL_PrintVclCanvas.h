// The print engine's canvas on the class library's canvas: the engine draws
// on the bitmaps and paint boxes of its callers through this.
#pragma once
#include "XEL_PrintEngine.h"
#include "vcl_graphics.h"

class XEL_PrintVclCanvas : public XEL_PrintCanvas {
 public:
  explicit XEL_PrintVclCanvas(vcl::TCanvas& canvas) : canvas_(canvas) {}

  void SelectFont(const std::string& name, std::int32_t height, std::uint8_t style, std::uint32_t color) override;
  void SetBrush(bool solid, std::uint32_t color) override;
  bool BrushSolid() const override { return canvas_.Brush.Style == vcl::bsSolid; }
  std::uint32_t BrushColor() const override { return canvas_.Brush.Color; }
  void SetPen(std::uint32_t color, std::int32_t width) override;
  XEL_PrintSize TextExtent(std::u16string_view text) override;
  void TextOut(std::int32_t x, std::int32_t y, std::u16string_view text) override;
  void ExtTextOutClipped(std::int32_t x, std::int32_t y, const XEL_PrintRect& clip, std::u16string_view text) override;
  void FillRect(const XEL_PrintRect& rect) override;
  void MoveTo(std::int32_t x, std::int32_t y) override { canvas_.MoveTo(x, y); }
  void LineTo(std::int32_t x, std::int32_t y) override { canvas_.LineTo(x, y); }

 private:
  vcl::TCanvas& canvas_;
  std::string fontName_;
};
