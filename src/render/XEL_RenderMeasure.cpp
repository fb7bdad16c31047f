/*
 * Measures characters on a canvas and keeps the advances in pages of 256 that are made on first
 * use. SetStyle changes the canvas font before CheckFont compares it with the cached one, so
 * CharWidth itself has to check just when no font is known yet.
 */
#include "XEL_RenderMeasure.h"

#include <QFontMetrics>

#include "XEL_CanvasText.h"

void XELCanvasMeasure::Reset() {
  for (auto& style : pages_)
    for (auto& page : style) page.reset();
  haveFont_ = false;
}

void XELCanvasMeasure::CheckFont() {
  vcl::TFont font = canvas_.Font;
  font.Style = 0;
  font.Color = 0;
  if (haveFont_ && font == cachedFont_) return;
  Reset();
  cachedFont_ = font;
  haveFont_ = true;
}

void XELCanvasMeasure::SetStyle(std::uint8_t styleBits, std::int32_t link) {
  XELCanvasSetFontStyle(canvas_, styleBits, link);
  CheckFont();
}

std::int32_t XELCanvasMeasure::CharWidth(char16_t unit) {
  if (!haveFont_) CheckFont();
  // These bits index the four outer rows. The unit U+0416 uses page 0x04, entry 0x16.
  const std::size_t weight = canvas_.Font.Style & (vcl::fsBold | vcl::fsItalic);
  std::unique_ptr<Page>& page = pages_[weight][unit >> 8];
  if (!page) {
    page = std::make_unique<Page>();
    page->fill(-1);
  }
  std::int32_t& width = (*page)[unit & 0xFF];
  if (width < 0) width = canvas_.TextWidth(std::u16string_view(&unit, 1));
  return width;
}

std::int32_t XELCanvasMeasure::FontHeight() {
  return canvas_.Ascent() + canvas_.Descent();
}

std::int32_t XELCanvasMeasure::MaxCharWidth() {
  return QFontMetrics(canvas_.Font.ToQFont()).maxWidth();
}
