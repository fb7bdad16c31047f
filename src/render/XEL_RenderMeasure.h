// How the layout measures text. Every width of the layout comes from one
// call per character on the reading font at the oversampled size; the layout
// asks through this interface so that it can run on fixed metrics as well as
// on a real font.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "vcl_graphics.h"

class XELRenderMeasure {
 public:
  virtual ~XELRenderMeasure() = default;
  // The style of the characters measured next: the layout's style bits and
  // the link number (a link is drawn underlined).
  virtual void SetStyle(std::uint8_t styleBits, std::int32_t link) = 0;
  // The advance of one UTF-16 unit in the current style.
  virtual std::int32_t CharWidth(char16_t unit) = 0;
  // The cell height (ascent plus descent) of the font.
  virtual std::int32_t FontHeight() = 0;
  // The widest character of the font.
  virtual std::int32_t MaxCharWidth() = 0;
  // The colour words start with.
  virtual vcl::TColor FontColor() = 0;
};

// Measures on a class-library canvas (the engine's text canvas). Advances are
// kept per unit and per weight and slant, since the same characters are
// measured again for every paragraph; the cache is dropped when the canvas's
// font changes in anything but its style.
class XELCanvasMeasure final : public XELRenderMeasure {
 public:
  explicit XELCanvasMeasure(vcl::TCanvas& canvas) : canvas_(canvas) {}

  void SetStyle(std::uint8_t styleBits, std::int32_t link) override;
  std::int32_t CharWidth(char16_t unit) override;
  std::int32_t FontHeight() override;
  std::int32_t MaxCharWidth() override;
  vcl::TColor FontColor() override { return canvas_.Font.Color; }

  vcl::TCanvas& Canvas() { return canvas_; }
  // Forgets every cached advance.
  void Reset();

 private:
  using Page = std::array<std::int32_t, 256>;
  void CheckFont();

  vcl::TCanvas& canvas_;
  vcl::TFont cachedFont_;  // the font the cache belongs to, style cleared
  bool haveFont_ = false;
  // [bold and italic bits][high byte of the unit]; -1 entries not measured.
  std::array<std::array<std::unique_ptr<Page>, 256>, 4> pages_;
};
