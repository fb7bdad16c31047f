/*
 * Passes the print engine's drawing calls on to a class library canvas, converting rectangles and
 * font names on the way. Calls go to the caller's canvas unless BeginDraw has opened a painter on
 * its image; until EndDraw they then go to a temporary canvas on that painter. Font, brush and pen
 * are copied across at both ends, so the switch loses no drawing state.
 */
#include "XEL_PrintVclCanvas.h"

#include "XELWideString.h"

namespace {

// The width is Right - Left because Right lies outside: 10 to 30 is 20 dots.
QRect ToQRect(const XEL_PrintRect& r) {
  return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

}  // namespace

void XEL_PrintVclCanvas::SelectFont(const std::string& name, std::int32_t height, std::uint8_t style,
                                    std::uint32_t color) {
  // Font names are ANSI; converting them once per change keeps measuring cheap.
  if (name != fontName_ || canvas().Font.Name.isEmpty()) {
    fontName_ = name;
    const XELWideString wide = XELWideString::FromAnsiString(name);
    canvas().Font.Name = QString(reinterpret_cast<const QChar*>(wide.CStr()), wide.Length());
  }
  canvas().Font.Height = height;  // positive: the cell height
  // The mask keeps the four bits the canvas knows; superscript, subscript and back fill stay with
  // the engine, so 0x41 becomes 0x01, plain bold.
  canvas().Font.Style = static_cast<vcl::TFontStyles>(style & 0x0F);
  canvas().Font.Color = color;
}

void XEL_PrintVclCanvas::SetBrush(bool solid, std::uint32_t color) {
  canvas().Brush.Style = solid ? vcl::bsSolid : vcl::bsClear;
  canvas().Brush.Color = color;
}

void XEL_PrintVclCanvas::SetPen(std::uint32_t color, std::int32_t width) {
  canvas().Pen.Color = color;
  canvas().Pen.Width = width;
}

XEL_PrintSize XEL_PrintVclCanvas::TextExtent(std::u16string_view text) {
  const vcl::TFont& font = canvas().Font;
  const bool isSpace = text.size() == 1 && text[0] == u' ';
  // The kept width counts only while everything it was measured with is unchanged.
  if (isSpace && space_.valid && space_.height == font.Height && space_.pointSize == font.Size &&
      space_.style == font.Style && space_.antialiased == font.Antialiased && space_.name == font.Name)
    return space_.size;
  const QSize s = canvas().TextExtent(text);
  const XEL_PrintSize size{s.width(), s.height()};
  if (isSpace) space_ = {font.Name, font.Height, font.Size, font.Style, font.Antialiased, size, true};
  return size;
}

void XEL_PrintVclCanvas::TextOut(std::int32_t x, std::int32_t y, std::u16string_view text) {
  canvas().TextOut(x, y, text);
}

void XEL_PrintVclCanvas::ExtTextOutClipped(std::int32_t x, std::int32_t y, const XEL_PrintRect& clip,
                                           std::u16string_view text) {
  const QRect r = ToQRect(clip);
  if (r.isEmpty()) return;
  // With a solid brush the platform paints the text's cell too (an opaque
  // background), which is how filled space runs show their colour.
  if (canvas().Brush.Style == vcl::bsSolid) {
    const QSize cell = canvas().TextExtent(text);
    const QRect box = QRect(x, y, cell.width(), cell.height()) & r;
    if (!box.isEmpty()) canvas().FillRect(box);
  }
  canvas().ExtTextOut(x, y, vcl::ETO_CLIPPED, &r, text);
}

void XEL_PrintVclCanvas::FillRect(const XEL_PrintRect& rect) {
  if (canvas().Brush.Style != vcl::bsSolid) return;
  const QRect r = ToQRect(rect);
  if (!r.isEmpty()) canvas().FillRect(r);
}

void XEL_PrintVclCanvas::BeginDraw() {
  QImage* image = target_.Target();
  // A nested call keeps the painter already open; without a usable image, drawing goes straight to
  // the target.
  if (drawing_ || image == nullptr || image->isNull()) return;
  painter_ = std::make_unique<QPainter>(image);
  drawing_ = std::make_unique<vcl::TCanvas>(painter_.get(), vcl::TCanvas::OwnPainter{});
  drawing_->Font = target_.Font;
  drawing_->Brush = target_.Brush;
  drawing_->Pen = target_.Pen;
}

void XEL_PrintVclCanvas::EndDraw() {
  if (!drawing_) return;
  target_.Font = drawing_->Font;
  target_.Brush = drawing_->Brush;
  target_.Pen = drawing_->Pen;
  // The canvas draws through the painter, so it is released first.
  drawing_.reset();
  painter_.reset();
}
