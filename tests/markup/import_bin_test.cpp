// The output stream: how appends share and start chunks, the ends of the
// stream, reading bytes and the read position.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "markup_test_util.h"

namespace {

using markup_test::W;

// Reduces an output item to the three numbers the chunk rules decide. For UTF-16 items used and
// capacity count units, not bytes: 100 + 2 + 3 units give used 105. The defaulted comparison lets
// whole vectors of shapes be compared at once.
struct Shape {
  int kind;
  int used;
  int capacity;
  bool operator==(const Shape&) const = default;
};

std::vector<Shape> Shapes(const XELImport& engine) {
  std::vector<Shape> shapes;
  for (const XELImportBin* item = engine.firstOutput; item != nullptr; item = item->next)
    shapes.push_back({item->kind, item->used, item->capacity});
  return shapes;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Shape; a
// failed comparison then prints items as {1,10,10} rather than as raw bytes.
void PrintTo(const Shape& shape, std::ostream* out) {
  *out << "{" << shape.kind << "," << shape.used << "," << shape.capacity << "}";
}

// One step of a chunk case: bytes, units, a single byte or unit, a control.
struct Step {
  char what;  // 'b' bytes, 'w' units, '1' one byte, 'u' one unit, 'c' control
  // For 'c' this is the control's value, not a repeat count. Block steps may pass zero or a
  // negative count, which must add no item.
  int count;
};

// The steps run in order on a fresh engine, and shapes is the complete expected item list. The
// name becomes part of the test name, so it must be unique and hold only letters, digits or
// underscores.
struct ChunkCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<Shape> shapes;
};

class ChunkRules : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkRules, ItemsAfterAppends) {
  XELImport engine;
  // A block step reads from the start of these buffers, so no step may ask for more than 10000;
  // the largest case uses 9000.
  const std::vector<std::uint8_t> bytes(10000, 'x');
  const std::u16string units(10000, u'y');
  for (const Step& step : GetParam().steps) {
    switch (step.what) {
      case 'b':
        engine.AppendBytes(bytes.data(), step.count);
        break;
      case 'w':
        engine.AppendWideChars(units.data(), step.count);
        break;
      case '1':
        for (int i = 0; i < step.count; ++i) engine.AppendByte('z');
        break;
      case 'u':
        for (int i = 0; i < step.count; ++i) engine.AppendWideChar(u'z');
        break;
      case 'c':
        engine.AppendControl(static_cast<std::uint8_t>(step.count));
        break;
    }
  }
  EXPECT_EQ(Shapes(engine), GetParam().shapes);
  markup_test::CheckAllLists(engine);
}

// A shared chunk has capacity 4096 and is cut to its used size once another item follows it. 4000
// + 96 = 4096 still fits, but 10 + 4095 = 4105 does not, so the first chunk becomes {1,10,10} and
// a new one starts. A block of 4096 or more gets an item of exactly its own size, and the next
// small append opens a fresh chunk.
INSTANTIATE_TEST_SUITE_P(
    Output, ChunkRules,
    ::testing::Values(
        ChunkCase{"Block4095IntoEmpty", {{'b', 4095}}, {{1, 4095, 4096}}},
        ChunkCase{"Block4095AfterSmallStartsNewChunk", {{'b', 10}, {'b', 4095}}, {{1, 10, 10}, {1, 4095, 4096}}},
        ChunkCase{"FillsExactlyToCapacity", {{'b', 4000}, {'b', 96}}, {{1, 4096, 4096}}},
        ChunkCase{"Block4096OwnItemThenNewChunk",
                  {{'b', 10}, {'b', 4096}, {'b', 5}},
                  {{1, 10, 10}, {1, 4096, 4096}, {1, 5, 4096}}},
        ChunkCase{"LargeBlockExactSize", {{'b', 9000}}, {{1, 9000, 9000}}},
        ChunkCase{"SingleBytesStartChunkAt4097", {{'1', 4097}}, {{1, 4096, 4096}, {1, 1, 4096}}},
        ChunkCase{"BytesUnitBytesThreeItems", {{'b', 3}, {'u', 1}, {'b', 3}}, {{1, 3, 3}, {2, 1, 1}, {1, 3, 4096}}},
        ChunkCase{"ControlShrinksAndNextByteStartsChunk",
                  {{'b', 7}, {'c', 1}, {'1', 1}},
                  {{1, 7, 7}, {3, 0, 0}, {1, 1, 4096}}},
        ChunkCase{
            "Units4095And4096", {{'w', 4095}, {'w', 4096}, {'w', 1}}, {{2, 4095, 4095}, {2, 4096, 4096}, {2, 1, 4096}}},
        ChunkCase{"UnitsShareChunk", {{'w', 100}, {'u', 2}, {'w', 3}}, {{2, 105, 4096}}},
        ChunkCase{"EmptyBlocksAddNothing", {{'b', 0}, {'w', 0}, {'b', -5}}, {}}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

TEST(Output, AppendedDataArrivesInOrder) {
  XELImport engine;
  engine.AppendAnsiString("Hello, ");
  engine.AppendBytes("world", 5);
  engine.AppendWideString(W("text"));
  engine.AppendControl(11);
  engine.AppendControlItem(kXELItemEndOfPart, 0);
  engine.AppendControlItem(kXELItemFileStart, 0, W("a/b.html"));
  const std::uint8_t picture[3] = {0xFF, 0xD8, 0xFF};
  engine.AppendData(1, kXELBinDataPlace, W("x.jpg"), picture, 3);
  EXPECT_EQ(XELDumpOutput(engine),
            "bytes 12 48 65 6C 6C 6F 2C 20 77 6F 72 6C 64\n"
            "wide 4 \"text\"\n"
            "control 8 11\n"
            "control 17 0\n"
            "control 16 0 \"a/b.html\"\n"
            "data 1 JPEG 2 \"x.jpg\" 3 FF D8 FF\n");
  // Only the end-of-part control counts here; the file start item adds no part.
  EXPECT_EQ(engine.CountParts(), 1);
}

TEST(Output, LastWideCharPeekAndDrop) {
  XELImport engine;
  char16_t unit = u'?';
  // The result is true when there is no unit to give and false when one was read.
  EXPECT_TRUE(engine.PeekLastWideChar(unit));  // empty stream
  engine.AppendWideChar(u'a');
  EXPECT_FALSE(engine.PeekLastWideChar(unit));
  EXPECT_EQ(unit, u'a');
  engine.DropLastWideChar();  // the only unit: the item goes
  EXPECT_EQ(engine.firstOutput, nullptr);

  engine.AppendWideChars(u"ab", 2);
  engine.AppendControl(3);
  // Reset so that the check below can show that a failed peek leaves the caller's variable alone.
  unit = u'?';
  EXPECT_TRUE(engine.PeekLastWideChar(unit));  // ends with a control
  EXPECT_EQ(unit, u'?');
  engine.DropLastWideChar();  // not a UTF-16 chunk: nothing happens
  engine.AppendBytes("xy", 2);
  engine.DropLastWideChar();
  EXPECT_EQ(XELDumpOutput(engine), "wide 2 \"ab\"\ncontrol 8 3\nbytes 2 78 79\n");
}

TEST(Output, LeadBytes) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint32_t lead;
  };
  // The first byte lands in the lowest eight bits: EF BB BF 41 reads as 0x41BFBBEF and the fifth
  // byte is left out. With fewer than four bytes the upper ones stay zero.
  for (const Case& c : {Case{{0xEF, 0xBB, 0xBF, 0x41, 0x42}, 0x41BFBBEFu}, Case{{0xFF, 0xFE}, 0xFEFFu}, Case{{}, 0u}}) {
    XELImport engine;
    engine.AppendControl(12);  // control items before the text are passed over
    engine.AppendBytes(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
    EXPECT_EQ(engine.PeekLeadBytes(), c.lead);
  }
  // The first bytes spread over two chunks: the second chunk's bytes follow.
  XELImport split;
  split.AppendBytes("\xFF", 1);
  // A 4096-byte block never joins the chunk before it, which guarantees two items here: one byte
  // comes from the first and three from the second.
  split.AppendBytes(std::string(4096, '\xFE').data(), 4096);
  EXPECT_EQ(split.PeekLeadBytes(), 0xFEFEFEFFu);
  // UTF-16 text first gives 0.
  XELImport wide;
  wide.AppendWideChar(u'A');
  wide.AppendBytes("\xEF\xBB\xBF", 3);
  EXPECT_EQ(wide.PeekLeadBytes(), 0u);
}

TEST(Output, ReadBytesStopsAtFirstNonByteChunk) {
  XELImport engine;
  engine.AppendBytes("abc", 3);
  engine.AppendBytes(std::string(4096, 'd').data(), 4096);
  engine.AppendWideChar(u'e');
  engine.AppendBytes("fgh", 3);
  char out[8192] = {};
  // From offset 1 the first item gives "bc" and the second all 4096 bytes. The UTF-16 chunk then
  // ends the read, so "fgh" is not reached although 8000 bytes were asked for.
  EXPECT_EQ(engine.ReadBytes(engine.firstOutput, 1, 8000, out), 2 + 4096);
  EXPECT_EQ(std::string(out, 3), "bcd");
  EXPECT_EQ(engine.ReadBytes(engine.firstOutput, 3, 2, out), 2);  // offset at the end of the first item
  EXPECT_EQ(std::string(out, 2), "dd");
  EXPECT_EQ(engine.ReadBytes(engine.lastOutput->prev, 0, 5, out), 0);  // a UTF-16 chunk
}

TEST(Output, ShrinkAndResize) {
  XELImport engine;
  engine.AppendBytes("abcd", 4);
  XELImportBin* item = engine.lastOutput;
  // Shrink cuts the buffer to the used size, so setting that to zero by hand makes it release the
  // buffer altogether.
  item->used = 0;
  item->Shrink();
  EXPECT_EQ(item->buffer, nullptr);
  EXPECT_EQ(item->capacity, 0);

  XELImportBin* control = engine.AppendControlItem(kXELItemControl, 1);
  control->Shrink();  // no buffer, nothing to do
  control->Resize(10);
  EXPECT_EQ(control->buffer, nullptr);

  XELImportBin* data = engine.AppendData(2, kXELBinDataRegister, W("p.png"), "\x89PNG", 4);
  // Growing raises only the capacity: used stays 4 and the four added bytes are zero. Cutting
  // below the used size, as the next resize does, lowers used as well.
  data->Resize(8);
  EXPECT_EQ(data->capacity, 8);
  EXPECT_EQ(data->used, 4);
  EXPECT_EQ(std::memcmp(data->buffer, "\x89PNG\0\0\0\0", 8), 0);
  data->Resize(2);
  EXPECT_EQ(data->used, 2);
  data->Resize(0);
  EXPECT_EQ(data->buffer, nullptr);
  EXPECT_EQ(data->used, 0);

  engine.AppendWideChars(u"abc", 3);
  // The size is in units. The new chunk had room for 4096, so this cuts it to 5, yet the two units
  // past "abc" must still read as zero. The explicit length in the check keeps those zeros in the
  // comparison.
  engine.lastOutput->Resize(5);
  EXPECT_EQ(std::u16string_view(engine.lastOutput->Units(), 5), std::u16string_view(u"abc\0\0", 5));
}

TEST(Output, ReadPositionAndDiscard) {
  XELImport engine;
  engine.AppendBytes("a", 1);
  engine.AppendControlItem(kXELItemEndOfPart, 0);
  engine.AppendBytes("b", 1);
  engine.AppendControlItem(kXELItemEndOfPart, 0);
  EXPECT_EQ(engine.CountParts(), 2);

  // Deleting the read position's item moves it to the next item.
  engine.readItem = engine.firstOutput->next;
  engine.readOffset = 1;
  // Taken before the delete, since the item's next pointer can't be read afterwards.
  XELImportBin* third = engine.readItem->next;
  delete engine.readItem;
  EXPECT_EQ(engine.readItem, third);

  // The item at the read position itself is kept: "a" goes, while "b" (hex 62) and the control
  // after it stay.
  engine.DiscardConsumed();  // everything before the read position
  EXPECT_EQ(engine.firstOutput, third);
  EXPECT_EQ(XELDumpOutput(engine), "bytes 1 62\ncontrol 17 0\n");

  engine.ClearOutput();  // with the read position set
  EXPECT_EQ(engine.readItem, nullptr);
  EXPECT_EQ(engine.firstOutput, nullptr);

  engine.AppendBytes("c", 1);
  engine.DiscardConsumed();  // unset read position: all of it
  EXPECT_EQ(engine.firstOutput, nullptr);
  EXPECT_EQ(engine.lastOutput, nullptr);
}

}  // namespace
