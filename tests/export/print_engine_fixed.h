// A canvas for the print engine whose every unit advances half the cell
// height (at least one dot) and whose cell is the font height: layouts become
// exact arithmetic. It records what is drawn.
#pragma once
#include <string>
#include <vector>

#include "XEL_PrintEngine.h"

// Stands in for a real canvas: the engine sets font and brush, asks for extents and draws, and
// each recorded output copies the font height, style and brush in force at that moment. Later
// changes of state therefore do not alter what a test reads from ops.
class FixedCanvas : public XEL_PrintCanvas {
 public:
  struct Op {
    enum Kind { Text, Clipped, Fill, Move, Line } kind;
    std::int32_t x = 0, y = 0;
    std::u16string text;
    // The clip of a Clipped output or the box of a Fill; empty for the other kinds.
    XEL_PrintRect rect;
    std::int32_t height = 0;
    std::uint8_t style = 0;
    bool brushSolid = false;
    std::uint32_t brushColor = 0;
  };
  std::vector<Op> ops;
  std::string fontName;
  std::int32_t height = 10;
  std::uint8_t style = 0;
  std::uint32_t color = 0;
  bool solid = true;
  std::uint32_t brushColor = 0xFFFFFF;

  // Height 10 advances 5 and height 7 advances 3; height 1 would give 0 and is raised to 1, so
  // text never has zero width per unit.
  static std::int32_t Advance(std::int32_t h) { return h / 2 > 0 ? h / 2 : 1; }

  void SelectFont(const std::string& name, std::int32_t h, std::uint8_t s, std::uint32_t c) override {
    fontName = name;
    height = h;
    style = s;
    color = c;
  }
  void SetBrush(bool s, std::uint32_t c) override {
    solid = s;
    brushColor = c;
  }
  bool BrushSolid() const override { return solid; }
  std::uint32_t BrushColor() const override { return brushColor; }
  void SetPen(std::uint32_t, std::int32_t) override {}
  XEL_PrintSize TextExtent(std::u16string_view text) override {
    // Widths simply add up, with no kerning: seven units at height 10 are 35 wide.
    return {static_cast<std::int32_t>(text.size()) * Advance(height), height};
  }
  void TextOut(std::int32_t x, std::int32_t y, std::u16string_view text) override {
    ops.push_back({Op::Text, x, y, std::u16string(text), {}, height, style, solid, brushColor});
  }
  void ExtTextOutClipped(std::int32_t x, std::int32_t y, const XEL_PrintRect& clip, std::u16string_view text) override {
    ops.push_back({Op::Clipped, x, y, std::u16string(text), clip, height, style, solid, brushColor});
  }
  void FillRect(const XEL_PrintRect& r) override {
    // A clear brush paints nothing, so such a fill is not recorded.
    if (solid) ops.push_back({Op::Fill, 0, 0, {}, r, height, style, solid, brushColor});
  }
  void MoveTo(std::int32_t x, std::int32_t y) override { ops.push_back({Op::Move, x, y, {}, {}, 0, 0, false, 0}); }
  void LineTo(std::int32_t x, std::int32_t y) override { ops.push_back({Op::Line, x, y, {}, {}, 0, 0, false, 0}); }
};
