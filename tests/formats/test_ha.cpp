#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/xel_ha.h"
#include "ha_encoder.h"
#include "seq_archive_util.h"

namespace {

using namespace seqtest;

struct Collect : XELByteSink {
  std::string bytes;
  void Put(const std::uint8_t* data, std::uint32_t count) override {
    bytes.append(reinterpret_cast<const char*>(data), count);
    if (bytes.size() > (64u << 20)) throw XELDecodeError{"test", "runaway output"};
  }
};

template <class Decoder>
std::string DecodeStream(const std::string& stream) {
  Decoder decoder;
  Collect sink;
  XELMemorySource source(reinterpret_cast<const std::uint8_t*>(stream.data()),
                         static_cast<std::uint32_t>(stream.size()));
  decoder.Decode(source, sink);
  return sink.bytes;
}
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Streams worked out by hand from the format's rules (interval arithmetic
// of every symbol, renormalisation bits, the final bits), not from the
// encoder.
TEST(HaStreams, HandComputedStreamsDecode) {
  // ASC: literal 'A' (type [0,40) of 81, escape [0,1) of 1, 'A' [65,66) of
  // 256), then the end symbol [120,121) of 121.
  EXPECT_EQ(DecodeStream<XELHaAscDecoder>(Bytes({0x20, 0x96, 0xFF})), "A");
  // ASC: 'A', then a match [80,120) of 121 with position code 0 (distance
  // value 0: the last byte) and length code 0 by escape (3 bytes), then the
  // end symbol [80,81) of 81 in type context 1.
  EXPECT_EQ(DecodeStream<XELHaAscDecoder>(Bytes({0x20, 0x6D, 0x48})), "AAAA");
  // HSC: the first symbol is the escape of the last order, [256,257) of 257.
  EXPECT_EQ(DecodeStream<XELHaHscDecoder>(Bytes({0xFF, 0x7F})), "");
  // HSC: 'A' [65,66) of 257; the escape of the new order-0 context [1,3) of
  // 3 (initial-escape width 2); the escape [255,256) of 256 with 'A' masked.
  EXPECT_EQ(DecodeStream<XELHaHscDecoder>(Bytes({0x41, 0xBD, 0xBF})), "A");
}

TEST(HaStreams, TheTestEncoderWritesTheHandComputedStreams) {
  EXPECT_EQ(hatest::EncodeAsc("A"), Bytes({0x20, 0x96, 0xFF}));
  EXPECT_EQ(hatest::EncodeAsc("AAAA"), Bytes({0x20, 0x6D, 0x48}));
  EXPECT_EQ(hatest::EncodeHsc(""), Bytes({0xFF, 0x7F}));
  EXPECT_EQ(hatest::EncodeHsc("A"), Bytes({0x41, 0xBD, 0xBF}));
}

// Texts that reach the models' limits: a chapter longer than the ASC window,
// every byte value (all escapes used up), long runs (length 786, the code
// 15), a large varied text (HSC: block release, context recycling and the
// drop counter).
std::vector<std::pair<std::string, std::string>> RoundTripTexts() {
  std::vector<std::pair<std::string, std::string>> texts;
  texts.emplace_back("chapter", Expected("chapter.txt"));
  texts.emplace_back("binary", Expected("binary.bin"));
  std::string all;
  for (int round = 0; round < 40; ++round)
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>((c * 7 + round) & 0xFF));
  texts.emplace_back("every byte", all);
  texts.emplace_back("runs", std::string(5000, 'x') + "y" + std::string(2000, 'x') + std::string(800, 'z'));
  texts.emplace_back("large", hatest::SplicedText(Expected("chapter.txt"), 400000));
  return texts;
}

// The large text drives the HSC model through its rare paths: the free
// block pool runs dry (blocks are released), the 10,001st context recycles
// the least recently used one, and after 2,500 recycled order-4 contexts
// no new ones are made.
TEST(HaStreams, LargeTextReachesTheHscModelsLimits) {
  hatest::HscStats stats;
  const std::string text = hatest::SplicedText(Expected("chapter.txt"), 400000);
  const std::string stream = hatest::EncodeHsc(text, &stats);
  EXPECT_GT(stats.releases, 0u);
  EXPECT_GT(stats.recycled, 10000u);
  EXPECT_EQ(stats.highestOrder, 3);
  EXPECT_EQ(DecodeStream<XELHaHscDecoder>(stream), text);
}

TEST(HaStreams, RoundTripsThroughBothMethods) {
  for (const auto& [label, text] : RoundTripTexts()) {
    SCOPED_TRACE(label);
    EXPECT_EQ(DecodeStream<XELHaAscDecoder>(hatest::EncodeAsc(text)), text);
    EXPECT_EQ(DecodeStream<XELHaHscDecoder>(hatest::EncodeHsc(text)), text);
  }
}

// Damaged and cut streams end with an error or wrong bytes, always in
// bounded time and output.
TEST(HaStreams, DamagedAndTruncatedStreamsEnd) {
  const std::string text = Expected("chapter.txt");
  for (const bool asc : {true, false}) {
    const std::string stream = asc ? hatest::EncodeAsc(text) : hatest::EncodeHsc(text);
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, stream.size() / 3, stream.size() * 2 / 3}) {
      SCOPED_TRACE(cut);
      const std::string part = stream.substr(0, cut);
      try {
        const std::string out = asc ? DecodeStream<XELHaAscDecoder>(part) : DecodeStream<XELHaHscDecoder>(part);
        EXPECT_TRUE(out != text);
      } catch (const XELDecodeError&) {
      }
    }
    for (std::size_t at : {std::size_t{5}, stream.size() / 2}) {
      std::string damaged = stream;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
      try {
        const std::string out = asc ? DecodeStream<XELHaAscDecoder>(damaged) : DecodeStream<XELHaHscDecoder>(damaged);
        EXPECT_TRUE(out != text);
      } catch (const XELDecodeError&) {
      }
    }
  }
}

class HaTest : public FolderTest {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = tmp_.Path() + "/" + name;
    Spit(path, bytes);
    return path;
  }
};

TEST_F(HaTest, ListsAndExtractsEveryKindOfEntry) {
  const std::string chapter = Expected("chapter.txt");
  const std::string binary = Expected("binary.bin");
  hatest::Member stored = hatest::Pack(0, "stored.txt", "Stored text.\n");
  hatest::Member ff = hatest::Pack(0, "ff.txt", "Type 0xFF.\n");
  ff.type = 0xFF;
  hatest::Member folder{0x2E, "", "folder", "", 0, 0, ""};
  hatest::Member empty = hatest::Pack(1, "empty.txt", "");
  hatest::Member machine = hatest::Pack(2, "machine.txt", "Machine data.\n");
  machine.machine = std::string("\x01\x02\x03", 3);
  const std::string path =
      Write("all.ha", hatest::Archive({hatest::Pack(1, "chapter.txt", chapter, "books\\"),
                                       hatest::Pack(2, "binary.bin", binary, "data"), stored, ff, folder, empty,
                                       machine, hatest::Pack(2, "c:\\up\\drive.txt", "Drive.\n")}));
  EXPECT_EQ(List<XEL_HA>(path), (std::vector<Entry>{{"books\\chapter.txt", 35149},
                                                    {"data\\binary.bin", 9000},
                                                    {"stored.txt", 13},
                                                    {"ff.txt", 11},
                                                    {"folder", 0},
                                                    {"empty.txt", 0},
                                                    {"machine.txt", 14},
                                                    {"c:\\up\\drive.txt", 7}}));
  const std::string out = Folder("all");
  std::vector<Extracted> all = ExtractAll<XEL_HA>(path, out);
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all[0].data, std::optional<std::string>(chapter));
  EXPECT_EQ(all[0].path, out + "/chapter.txt");
  EXPECT_EQ(all[1].data, std::optional<std::string>(binary));
  EXPECT_EQ(all[2].data, std::optional<std::string>("Stored text.\n"));
  EXPECT_EQ(all[3].data, std::optional<std::string>("Type 0xFF.\n"));
  EXPECT_EQ(all[4].path, "");  // a folder: nothing written, the walk goes on
  EXPECT_EQ(all[5].data, std::optional<std::string>(""));
  EXPECT_EQ(all[6].data, std::optional<std::string>("Machine data.\n"));
  EXPECT_EQ(all[7].path, out + "/drive.txt");
  EXPECT_EQ(all[7].data, std::optional<std::string>("Drive.\n"));
}

TEST_F(HaTest, BadHeadersEndTheWalkAndBadDataFailsTheMember) {
  const std::string chapter = Expected("chapter.txt");
  hatest::Member good = hatest::Pack(2, "good.txt", "Good.\n");
  // An empty member survives only with the CRC of no data (0).
  hatest::Member emptyBadCrc = hatest::Pack(0, "emptybad.txt", "");
  emptyBadCrc.crc = 1;
  hatest::Member damaged = hatest::Pack(1, "damaged.txt", chapter);
  damaged.data[damaged.data.size() / 2] ^= 0x21;
  hatest::Member longer = hatest::Pack(2, "short.txt", chapter);
  longer.unpacked = 100;  // the data decodes to more than the member's size
  hatest::Member version = hatest::Pack(0, "v3.txt", "x");
  version.type = 0x30;
  hatest::Member method = hatest::Pack(0, "m5.txt", "x");
  method.type = 0x25;
  for (const auto& [label, bad] :
       std::vector<std::pair<std::string, hatest::Member>>{{"version", version}, {"method", method}}) {
    SCOPED_TRACE(label);
    const std::string path = Write(label + ".ha", hatest::Archive({good, bad, good}));
    XELArchiveError end = XELArchiveError::None;
    EXPECT_EQ(List<XEL_HA>(path, &end), (std::vector<Entry>{{"good.txt", 6}}));
    EXPECT_NE(end, XELArchiveError::EndOfArchive);
  }
  const std::string path = Write("data.ha", hatest::Archive({emptyBadCrc, damaged, longer, good}));
  std::vector<Extracted> all = ExtractAll<XEL_HA>(path, Folder("data"));
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].error, XELArchiveError::ChecksumMismatch);
  EXPECT_FALSE(all[0].data.has_value());
  EXPECT_FALSE(all[1].data.has_value());
  EXPECT_FALSE(all[2].data.has_value());
  EXPECT_EQ(all[2].error, XELArchiveError::CorruptData);
  EXPECT_EQ(all[3].data, std::optional<std::string>("Good.\n"));

  // Cut inside the second member's data: listed, fails, the walk ends.
  const std::string whole = hatest::Archive({good, hatest::Pack(2, "cut.txt", chapter)});
  all = ExtractAll<XEL_HA>(Write("cut.ha", whole.substr(0, whole.size() - 3000)), Folder("cut"));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].data, std::optional<std::string>("Good.\n"));
  EXPECT_FALSE(all[1].data.has_value());

  // Four bytes or less: nothing to list.
  EXPECT_TRUE(List<XEL_HA>(Write("tiny.ha", "HA\0\0")).empty());
}

}  // namespace
