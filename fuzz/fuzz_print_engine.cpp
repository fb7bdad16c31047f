// Print engine: texts with in-band commands come from users (button captions,
// dictionary samples). Parsing, every layout mode and the drawing must stay
// within bounds and in time linear in the text, whatever the commands say.
// The first bytes choose the block's settings, the rest is UTF-16 text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../tests/export/print_engine_fixed.h"
#include "XEL_PrintEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  FixedCanvas canvas;
  XEL_PrintEngine engine;
  engine.SetPageSize(400, 300, 96);
  auto* block = new XEL_PrintEngine_Page_Text(engine.AddPage(&canvas));
  block->State.EscapeChar = u'/';
  block->State.Font.Height = 4 + data[0] % 40;
  block->State.LayoutFlags = data[1];
  block->State.Alignment = data[2] & 3;
  block->State.VerticalAlignment = (data[2] >> 2) % 3;
  block->State.DrawMode = (data[2] >> 4) % 3;
  block->State.FrameStyle = (data[2] >> 6) + 1;
  block->State.FrameSides = 0xF;
  const std::int32_t width = 1 + data[3];
  block->FrameRect = {0, 0, width, 100};
  block->TextRect = block->FrameRect;
  std::u16string text;
  for (std::size_t i = 4; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  const int result = block->SetText(text);
  if (result < 0 || result > 3) __builtin_trap();
  if (result == 1 && !block->Words().empty()) __builtin_trap();
  block->Draw();
  for (const auto& w : block->Words()) block->WordAt(w.X, w.Y + block->VerticalOffset);
  // A second text on the same block reuses its state.
  block->SetText(text);
  return 0;
}
