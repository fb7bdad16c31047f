#include "XEL_PrintVclCanvas.h"

#include "XELWideString.h"

namespace {

QRect ToQRect(const XEL_PrintRect& r) {
  return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

}  // namespace

void XEL_PrintVclCanvas::SelectFont(const std::string& name, std::int32_t height, std::uint8_t style,
                                    std::uint32_t color) {
  // Font names are ANSI; converting them once per change keeps measuring cheap.
  if (name != fontName_ || canvas_.Font.Name.isEmpty()) {
    fontName_ = name;
    const XELWideString wide = XELWideString::FromAnsiString(name);
    canvas_.Font.Name = QString(reinterpret_cast<const QChar*>(wide.CStr()), wide.Length());
  }
  canvas_.Font.Height = height;  // positive: the cell height
  canvas_.Font.Style = static_cast<vcl::TFontStyles>(style & 0x0F);
  canvas_.Font.Color = color;
}

void XEL_PrintVclCanvas::SetBrush(bool solid, std::uint32_t color) {
  canvas_.Brush.Style = solid ? vcl::bsSolid : vcl::bsClear;
  canvas_.Brush.Color = color;
}

void XEL_PrintVclCanvas::SetPen(std::uint32_t color, std::int32_t width) {
  canvas_.Pen.Color = color;
  canvas_.Pen.Width = width;
}

XEL_PrintSize XEL_PrintVclCanvas::TextExtent(std::u16string_view text) {
  const QSize s = canvas_.TextExtent(text);
  return {s.width(), s.height()};
}

void XEL_PrintVclCanvas::TextOut(std::int32_t x, std::int32_t y, std::u16string_view text) {
  canvas_.TextOut(x, y, text);
}

void XEL_PrintVclCanvas::ExtTextOutClipped(std::int32_t x, std::int32_t y, const XEL_PrintRect& clip,
                                           std::u16string_view text) {
  const QRect r = ToQRect(clip);
  if (r.isEmpty()) return;
  // With a solid brush the platform paints the text's cell too (an opaque
  // background), which is how filled space runs show their colour.
  if (canvas_.Brush.Style == vcl::bsSolid) {
    const QSize cell = canvas_.TextExtent(text);
    const QRect box = QRect(x, y, cell.width(), cell.height()) & r;
    if (!box.isEmpty()) canvas_.FillRect(box);
  }
  canvas_.ExtTextOut(x, y, vcl::ETO_CLIPPED, &r, text);
}

void XEL_PrintVclCanvas::FillRect(const XEL_PrintRect& rect) {
  if (canvas_.Brush.Style != vcl::bsSolid) return;
  const QRect r = ToQRect(rect);
  if (!r.isEmpty()) canvas_.FillRect(r);
}
