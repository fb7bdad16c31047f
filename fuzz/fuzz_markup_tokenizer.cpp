// Documents of any encoding reach the tokenizer: any bytes, in any input
// encoding, cut into chunks anywhere, tokenized with a limit and resumed,
// must decode without a crash or an over-read, every call must end, and the
// tokens made in steps must be those made in one call.
//
// Input: byte 0 picks the encoding (the Unicode forms, a single-byte, a
// double-byte and a missing code page), byte 1 the chunk size and the
// limit; the rest is the document. Byte 0x01 in the document ends a part,
// 0x02 places a picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "XEL_Import.h"
#include "XEL_ImportDump.h"

namespace {

constexpr std::int32_t kEncodings[] = {-1, -2, -3, -4, -5, 1251, 1252, 932, 936, 950, 20866, 99999};

void Check(bool condition) {
  if (!condition) std::abort();
}

void Feed(XELImport& engine, const std::uint8_t* data, std::size_t size, std::size_t chunk) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    const bool marker = i < size && (data[i] == 1 || data[i] == 2);
    if (i < size && !marker && i - start < chunk) continue;
    if (i > start) engine.AppendBytes(data + start, static_cast<std::int32_t>(i - start));
    if (marker && data[i] == 1) engine.AppendControlItem(kXELItemEndOfPart, 0);
    if (marker && data[i] == 2) engine.AppendData(2, kXELBinDataPlace, XELWideString(u"p.png"), data, i);
    start = marker ? i + 1 : i;
  }
}

std::string Run(const std::uint8_t* data, std::size_t size, std::int32_t encoding, std::size_t chunk,
                std::int32_t limit) {
  XELImport engine;
  Feed(engine, data, size, chunk);
  XELSpellCheckCodepage entry;
  if (const XELSpellCheckCodepage* known = engine.detector.FindCodepage(encoding)) {
    entry.number = known->number;
    entry.maxBytesPerChar = known->maxBytesPerChar;
  } else {
    entry.number = encoding;
    entry.maxBytesPerChar = 2;
  }
  const std::int32_t parts = engine.CountParts();
  std::int32_t calls = 0;
  std::int32_t result = XELImport::kTokenizeLimit;
  std::size_t guard = 0;
  while (result != XELImport::kTokenizeFinished) {
    Check(++guard <= 4 * size + 16);  // every run of calls ends
    result = engine.TokenizeStream(&entry, limit);
    if (result == XELImport::kTokenizePart) ++calls;
    if (result == XELImport::kTokenizePart) engine.DiscardConsumed();
  }
  Check(calls <= parts);
  Check(engine.readItem == nullptr);
  std::string tokens = XELDumpTokens(engine);
  // Element mode over what is left of the stream.
  engine.TokenizeItems(&entry);
  Check(engine.elementMode == 0 && engine.firstItem == nullptr);
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int32_t encoding = kEncodings[data[0] % (sizeof kEncodings / sizeof kEncodings[0])];
  const std::size_t chunk = 1 + data[1] % 16 * 300;
  const std::int32_t limit = data[1] / 16 * 7;
  const std::string whole = Run(data + 2, size - 2, encoding, 1 << 20, 0);
  const std::string stepped = Run(data + 2, size - 2, encoding, chunk, limit);
  // Chunking and limits change nothing in the tokens (a run longer than a
  // token is cut at the same places either way).
  Check(whole == stepped);
  return 0;
}
