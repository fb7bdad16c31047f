/*
 * Measures and draws counted strings on a canvas, and cleans up names typed into edit fields. The
 * drawing functions pass a view of the string's units to the canvas, so no terminator is needed.
 * The list functions share one path: the text is split into lines, each line is normalised, and
 * the results are joined without empty or repeated lines. The code page conversion keeps its
 * converter between calls, and the last two functions work on raw shell lists and bitmaps.
 */
#include "XEL_CanvasText.h"

#include <vector>

#include "XELChars.h"
#include "XELCodepage.h"
#include "vcl_language.h"

namespace {

std::u16string_view View(const XELWideString& s) {
  return s.View();
}

// Counts control units such as tab as blanks too, but not the no-break space U+00A0.
bool IsBlank(char16_t c) {
  return c <= 32;
}

// Lines of a text: CR LF, CR or LF end a line.
std::vector<std::u16string> SplitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  std::u16string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines.push_back(line);
      line.clear();
      // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  // A last line without a line end still counts, while a text that ends in a line break gets no
  // extra empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::u16string TrimBlanks(std::u16string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return std::u16string(s.substr(a, b - a));
}

// Joins the lines taken (duplicates ignoring case dropped) with CR LF and
// removes every unit below 33 at the end.
XELWideString JoinDistinct(const std::vector<std::u16string>& candidates) {
  // The first spelling wins: "Abc", "abc", "X" become "Abc" CR LF "X".
  std::vector<std::u16string> taken;
  for (const auto& line : candidates) {
    if (line.empty()) continue;
    bool seen = false;
    for (const auto& t : taken)
      if (XELCompareNoCase(t.data(), static_cast<std::int32_t>(t.size()), line.data(),
                           static_cast<std::int32_t>(line.size())) == 0) {
        seen = true;
        break;
      }
    if (!seen) taken.push_back(line);
  }
  std::u16string joined;
  for (const auto& t : taken) joined += t + u"\r\n";
  while (!joined.empty() && joined.back() < 33) joined.pop_back();
  return XELWideString(joined);
}

// Needs a replacement shorter than the text sought. Each search starts again at the front, so
// matches formed by an earlier replacement are found as well.
void ReplaceAll(std::u16string& s, std::u16string_view what, std::u16string_view with) {
  // Each pass shortens the text, so the loop ends.
  for (std::size_t p; (p = s.find(what)) != std::u16string::npos;) s.replace(p, what.size(), with);
}

}  // namespace

void XELAnsiToWideForLanguage(const std::string& text, XELWideString& out) {
  out.Clear();
  if (text.empty()) return;
  static XELCodepageConverter converter;
  const std::int32_t page = vcl::ActiveLanguage() == 2 ? 1251 : 1250;
  // The converter is opened again only when the page or direction differs from the last use, for
  // example after the interface language has changed.
  if (!converter.Selected() || converter.Selected()->number != page ||
      converter.Direction() != XELCodepageConverter::kDecode)
    converter.Open(page, XELCodepageConverter::kDecode);
  out = converter.Decode(text.data(), static_cast<std::int32_t>(text.size()));
}

std::int32_t XELCanvasTextWidth(vcl::TCanvas& canvas, const XELWideString& text) {
  return canvas.TextWidth(View(text));
}

std::int32_t XELCanvasTextHeight(vcl::TCanvas& canvas, const XELWideString& text) {
  return canvas.TextHeight(View(text));
}

void XELCanvasTextSize(vcl::TCanvas& canvas, const XELWideString& text, std::int32_t& width, std::int32_t& height) {
  const QSize s = canvas.TextExtent(View(text));
  width = s.width();
  height = s.height();
}

bool XELCanvasTextOut(vcl::TCanvas& canvas, const QRect& clip, std::int32_t x, std::int32_t y,
                      const XELWideString& text) {
  return canvas.ExtTextOut(x, y, vcl::ETO_CLIPPED, &clip, View(text));
}

void XELCanvasTextOutRtl(vcl::TCanvas& canvas, const QRect& clip, std::int32_t x, std::int32_t y,
                         const XELWideString& text) {
  const vcl::TBrushStyle style = canvas.Brush.Style;
  const vcl::TColor colour = canvas.Brush.Color;
  // The background is filled once here and the brush then cleared, so that drawing one unit does
  // not paint background over its neighbour.
  if (style == vcl::bsSolid) canvas.FillRect(clip);
  canvas.Brush.Style = vcl::bsClear;
  const std::u16string_view units = View(text);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::u16string_view one = units.substr(i, 1);
    // Moves left by the unit's width before drawing: from x = 100, units 10 and 6 wide are drawn
    // at 90 and 84.
    x -= canvas.TextWidth(one);
    canvas.ExtTextOut(x, y, vcl::ETO_CLIPPED, &clip, one);
  }
  canvas.Brush.Style = style;
  if (style == vcl::bsSolid) canvas.Brush.Color = colour;
}

void XELCanvasSetFontStyle(vcl::TCanvas& canvas, std::uint8_t styleBits, std::int32_t linkNumber) {
  vcl::TFontStyles s = 0;
  if (styleBits & XELStyleBold) s |= vcl::fsBold;
  if (styleBits & XELStyleItalic) s |= vcl::fsItalic;
  // A link number of 0 or more underlines the text even without the underline bit; a negative one
  // means no link.
  if ((styleBits & XELStyleUnderline) || linkNumber >= 0) s |= vcl::fsUnderline;
  if (styleBits & XELStyleStrikeOut) s |= vcl::fsStrikeOut;
  canvas.Font.Style = s;
}

XELWideString XELTrimFieldText(const XELWideString& text) {
  std::u16string s = TrimBlanks(View(text));
  for (auto& c : s)
    if (c == u'\\') c = u'_';
  return XELWideString(s);
}

XELWideString XELNormaliseNameList(const XELWideString& text) {
  std::vector<std::u16string> lines;
  for (auto& line : SplitLines(View(text))) {
    std::u16string t = TrimBlanks(line);
    std::erase(t, u'\\');
    lines.push_back(t);
  }
  return JoinDistinct(lines);
}

XELWideString XELNormaliseHierarchyName(bool stripEnd, const XELWideString& text) {
  const std::u16string_view s = View(text);
  std::size_t a = 0, b = s.size();
  while (a < b && (IsBlank(s[a]) || s[a] == u'\\')) ++a;
  while (b > a && (IsBlank(s[b - 1]) || (stripEnd && s[b - 1] == u'\\'))) --b;
  if (a == b) return {};
  std::u16string r(s.substr(a, b - a));
  ReplaceAll(r, u" \\", u"\\");
  ReplaceAll(r, u"\\ ", u"\\");
  ReplaceAll(r, u"\\\\", u"\\");
  return XELWideString(r);
}

XELWideString XELNormaliseHierarchyList(const XELWideString& text) {
  std::vector<std::u16string> lines;
  for (auto& line : SplitLines(View(text)))
    lines.push_back(std::u16string(XELNormaliseHierarchyName(true, XELWideString(line)).View()));
  return JoinDistinct(lines);
}

std::uint32_t XELItemIdListSize(const std::uint8_t* list, std::uint32_t limit) {
  if (!list) return 0;
  std::uint32_t total = 0;
  for (;;) {
    // The first test keeps the unsigned subtraction from wrapping; the second makes sure both size
    // bytes lie within the limit.
    if (total > limit || limit - total < 2) return 0;
    const std::uint16_t size = static_cast<std::uint16_t>(list[total] | (list[total + 1] << 8));
    if (size == 0) return total + 2;
    // The size includes its own two bytes, so it leads straight to the next item: sizes 5 and 0
    // give 5 + 2 = 7.
    total += size;
  }
}

vcl::TBitmap* XELCreateReducedBitmap(vcl::TBitmap& bitmap, std::int32_t factor, std::unique_ptr<vcl::TBitmap>& owned) {
  // Frees what `owned` held before, so `bitmap` must not be that object.
  owned.reset();
  if (factor <= 1) return &bitmap;
  // The division drops the remainder: a width of 101 with factor 4 gives 25.
  owned = std::make_unique<vcl::TBitmap>(bitmap.Width() / factor, bitmap.Height() / factor, bitmap.PixelFormat());
  return owned.get();
}
