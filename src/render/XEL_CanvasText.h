// Small shared helpers around text: measuring and drawing counted strings on
// a canvas (also right to left), the font style of the layout's style bits,
// 8-bit text in the code page of the interface language, normalising the
// texts of the library's edit fields, the size of a shell item-id list, and
// an empty reduced copy of a bitmap.
#pragma once
#include <QRect>
#include <cstdint>
#include <memory>
#include <string>

#include "XELWideString.h"
#include "vcl_graphics.h"

// Style bits of the layout: 1 bold, 2 italic, 4 underline, 8 strike-out
// (16, header, changes no font).
inline constexpr std::uint8_t XELStyleBold = 1, XELStyleItalic = 2, XELStyleUnderline = 4, XELStyleStrikeOut = 8,
                              XELStyleHeader = 16;

// 1251 when the interface language is Russian, 1250 otherwise; a byte that
// cannot be converted becomes "?".
void XELAnsiToWideForLanguage(const std::string& text, XELWideString& out);

std::int32_t XELCanvasTextWidth(vcl::TCanvas& canvas, const XELWideString& text);
std::int32_t XELCanvasTextHeight(vcl::TCanvas& canvas, const XELWideString& text);
void XELCanvasTextSize(vcl::TCanvas& canvas, const XELWideString& text, std::int32_t& width, std::int32_t& height);
bool XELCanvasTextOut(vcl::TCanvas& canvas, const QRect& clip, std::int32_t x, std::int32_t y,
                      const XELWideString& text);
// Each unit in string order is drawn to the left of the one before it: the
// first unit ends at x.
void XELCanvasTextOutRtl(vcl::TCanvas& canvas, const QRect& clip, std::int32_t x, std::int32_t y,
                         const XELWideString& text);
void XELCanvasSetFontStyle(vcl::TCanvas& canvas, std::uint8_t styleBits, std::int32_t linkNumber);

// The field text without blanks (units up to U+0020) at both ends, every "\"
// replaced by "_".
XELWideString XELTrimFieldText(const XELWideString& text);
// One name per line: trimmed, "\" removed, empty and duplicate (ignoring case)
// lines dropped, joined by CR LF without a line break at the end.
XELWideString XELNormaliseNameList(const XELWideString& text);
// One hierarchical name with "\" between its levels and no blanks around them.
XELWideString XELNormaliseHierarchyName(bool stripEnd, const XELWideString& text);
XELWideString XELNormaliseHierarchyList(const XELWideString& text);

// 0 for null; else 2 plus the item sizes up to the terminating 0. `limit`
// bounds the bytes read (a list that does not end within it gives 0).
std::uint32_t XELItemIdListSize(const std::uint8_t* list, std::uint32_t limit = 0xFFFFFFFFu);

// Factor 1 (or less): the bitmap itself. Otherwise a new empty bitmap of
// the same pixel format and the size divided by the factor, which `owned`
// then holds; the caller fills it.
vcl::TBitmap* XELCreateReducedBitmap(vcl::TBitmap& bitmap, std::int32_t factor, std::unique_ptr<vcl::TBitmap>& owned);
