// The code-page converter on its own: known mappings, its limits, and the
// walk over hand-made and damaged tables.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "XELCodepage.h"
#include "XELCodepageTable.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::u16string Decode(std::int32_t page, const Bytes& bytes) {
  XELCodepageConverterBase c;
  EXPECT_FALSE(c.Open(page, XELCodepageConverterBase::kDecode)) << page;
  std::u16string out(bytes.size(), u'\0');
  out.resize(c.DecodeInto(bytes.data(), static_cast<std::int32_t>(bytes.size()), out.data()));
  return out;
}

Bytes Encode(std::int32_t page, const std::u16string& text) {
  XELCodepageConverterBase c;
  EXPECT_FALSE(c.Open(page, XELCodepageConverterBase::kEncode)) << page;
  Bytes out(text.size() * 4);
  out.resize(c.EncodeInto(text.data(), static_cast<std::int32_t>(text.size()), out.data()));
  return out;
}

TEST(Codepage, TableHasEveryPageOnceAndAnEndEntry) {
  const XELCodepageEntry* list = XELCodepageList();
  int perWidth[5] = {};
  for (int i = 0; i < XELCodepageCount; ++i) {
    const XELCodepageEntry& e = list[i];
    ASSERT_NE(e.number, 0);
    ASSERT_GE(e.maxBytesPerChar, 1);
    ASSERT_LE(e.maxBytesPerChar, 4);
    ++perWidth[e.maxBytesPerChar];
    EXPECT_EQ(XELCodepageFind(e.number), &e) << "duplicate " << e.number;
    ASSERT_GT(e.encodeLength, 1u) << e.number;
    ASSERT_GT(e.decodeLength, 1u) << e.number;
    EXPECT_EQ(e.encodeTable[0], 0xC3) << e.number;
    EXPECT_EQ(e.decodeTable[0], 0x36) << e.number;
    // The tables are placed from the list's offsets alone; the length word
    // the generator wrote after each one must agree.
    const auto storedLength = [](const std::uint8_t* end) {
      return end[0] | (end[1] << 8) | (end[2] << 16) | (std::uint32_t(end[3]) << 24);
    };
    EXPECT_EQ(storedLength(e.encodeTable + e.encodeLength), e.encodeLength) << e.number;
    EXPECT_EQ(storedLength(e.decodeTable + e.decodeLength), e.decodeLength) << e.number;
  }
  EXPECT_EQ(list[XELCodepageCount].number, 0);
  EXPECT_EQ(perWidth[3], 3);
  EXPECT_EQ(perWidth[4], 2);
  for (int n : {954, 11643, 33722}) EXPECT_EQ(XELCodepageFind(n)->maxBytesPerChar, 3);
  for (int n : {964, 54936}) EXPECT_EQ(XELCodepageFind(n)->maxBytesPerChar, 4);
  for (int n : {932, 936, 949, 950}) EXPECT_EQ(XELCodepageFind(n)->maxBytesPerChar, 2);
  EXPECT_STREQ(XELCodepageFind(437)->shortName, "IBM437");
  EXPECT_STREQ(XELCodepageFind(54936)->shortName, "GB18030");
  EXPECT_STREQ(XELCodepageFind(54936)->displayName, "Chinese Simplified GB18030");
  EXPECT_STREQ(XELCodepageFind(932)->displayName, "ANSI/OEM - Japan Shift-JIS");
  EXPECT_STREQ(XELCodepageFind(437)->displayName, "OEM - United States");
}

TEST(Codepage, DecodesKnownSequences) {
  struct Case {
    std::int32_t page;
    Bytes in;
    std::u16string out;
  } cases[] = {
      {437, {0x41, 0x42}, u"AB"},
      {437, {0xC9, 0xCD, 0xBB}, u"╔═╗"},
      {1251, {0x80}, u"\u0402"},
      {1251, {0xC6, 0xE8, 0xE7, 0xED, 0xFC}, u"Жизнь"},
      {936, {0xD6, 0xD0}, u"\u4E2D"},
      {932, {0x41, 0x82}, u"A?"},  // a lone lead byte at the end
      {932, {0x82, 0xA0, 0x82}, u"\u3042?"},
      {932, {0x81, 0x20}, u"? "},                        // lead byte with a bad trail byte
      {54936, {0x81, 0x30, 0x81, 0x30}, u"\u0080"},      // four-byte sequence
      {54936, {0x81, 0x30, 0x81}, u"?0?"},               // incomplete: skip a byte, go on
      {54936, {0x94, 0x39, 0xFC, 0x36}, u"\U0001F600"},  // above the BMP: computed, a surrogate pair
      {54936, {0x90, 0x30, 0x81, 0x30}, u"\U00010000"},
      {54936, {0xE3, 0x32, 0x9A, 0x35}, u"\U0010FFFF"},
      {54936, {0xE3, 0x32, 0x9A, 0x36}, u"?2?6"},  // past the last plane
      {54936, {0x90, 0x30, 0x81}, u"?0?"},
      {954, {0x8F, 0xB0, 0xA1}, u"\u4E02"},     // JIS X 0212 through 8F
      {20932, {0x8F, 0xB0, 0xA1}, u"?\u4E9C"},  // the two-byte form has no 8F sequences
      {964, {0x8E, 0xA2, 0xA1, 0xA1}, u"\u4E42"},
      {11643, {0x8E, 0xA1, 0xA1}, u"\u4E42"},  // plane 2 in three bytes
      {37, {0xC1, 0x40, 0x81}, u"A a"},
      {5471, {0x88, 0x62}, u"\u00CA\u0304"},  // one sequence, two units
      {5471, {0x96, 0xF8}, u"\U000241AC"},    // outside the BMP: a surrogate pair
      {20269, {0xC1, 0x41}, u"\u00C0"},       // accent and letter
      {1252, {0x80, 0x81}, u"\u20AC\u0081"},  // an undefined byte survives as its C1 control
      {1251, {0x98}, u"\u0098"},
      {28594, {0xFF}, u"\u02D9"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.page, c.in), c.out) << c.page;
}

TEST(Codepage, EncodesKnownCharacters) {
  struct Case {
    std::int32_t page;
    std::u16string in;
    Bytes out;
  } cases[] = {
      {1252, u"\u4E00", {0x3F}},
      {936, u"\u4E00", {0xD2, 0xBB}},
      {1251, u"\u0416", {0xC6}},
      {1251, u"", {}},
      {37, u"A\u4E00", {0xC1, 0x6F}},  // EBCDIC's own "?"
      {54936, u"\u0080", {0x81, 0x30, 0x81, 0x30}},
      {54936, u"\U0001F600\U0010FFFF", {0x94, 0x39, 0xFC, 0x36, 0xE3, 0x32, 0x9A, 0x35}},
      {54936, u"\xD84E", {0x3F}},  // a lone high surrogate
      {964, u"\u4E42", {0x8E, 0xA2, 0xA1, 0xA1}},
      {5471, u"\U000241AC", {0x96, 0xF8}},
      {5471, u"\xD84E", {0x3F}},  // a lone high surrogate
      {932, u"\u3042a", {0x82, 0xA0, 0x61}},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(c.page, c.in), c.out) << c.page;
}

// The flat two-byte look-up of multi-byte pages gives what the table walk
// gives, for every byte pair, alone, before more bytes and at an odd start.
TEST(Codepage, FlatPairsDecodeAsTheTablesDo) {
  int pages = 0;
  for (const XELCodepageEntry* page = XELCodepageList(); page->number != 0; ++page) {
    if (page->maxBytesPerChar < 2) continue;
    ++pages;
    XELCodepageConverterBase flat, walk;
    ASSERT_FALSE(flat.Open(page->number, XELCodepageConverterBase::kDecode));
    ASSERT_FALSE(walk.Open(page->number, XELCodepageConverterBase::kDecode));
    walk.SetFlatPairs(false);
    std::uint8_t in[4];
    char16_t a[4], b[4];
    for (int lead = 0; lead < 256; ++lead) {
      for (int trail = 0; trail < 256; ++trail) {
        in[0] = 0x41;
        in[1] = static_cast<std::uint8_t>(lead);
        in[2] = static_cast<std::uint8_t>(trail);
        in[3] = 0x30;
        for (int from : {1, 0}) {
          for (int n : {2, 3}) {
            const std::int32_t na = flat.DecodeInto(in + from, n, a);
            const std::int32_t nb = walk.DecodeInto(in + from, n, b);
            ASSERT_EQ(std::u16string(a, static_cast<std::size_t>(na)), std::u16string(b, static_cast<std::size_t>(nb)))
                << page->number << " " << lead << " " << trail << " " << from << " " << n;
          }
        }
      }
    }
  }
  EXPECT_GE(pages, 20);
}

TEST(Codepage, OpenRefusesWhatIsNotInTheTable) {
  XELCodepageConverterBase c;
  for (int page : {0, 1200, 1201, 65001, 65000, 12000, 99999, -1}) {
    EXPECT_TRUE(c.Open(page, 1)) << page;
    EXPECT_EQ(c.Selected(), nullptr);
  }
  EXPECT_TRUE(c.Open(1251, 2));
  EXPECT_TRUE(c.Open(1251, -1));
  EXPECT_EQ(c.Selected(), nullptr);
  std::int32_t consumed = 7, written = 7;
  std::uint8_t in[2] = {0x41, 0x42}, out[8];
  EXPECT_EQ(c.Convert(10, in, 2, consumed, out, 8, written), 0);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(c.EncodeInto(u"A", 1, out), 0);
  EXPECT_FALSE(c.Open(1251, 1));
  EXPECT_EQ(c.Selected()->number, 1251);
}

TEST(Codepage, ConvertStopsAtTheLimits) {
  XELCodepageConverterBase c;
  ASSERT_FALSE(c.Open(932, 1));
  const std::uint8_t in[] = {0x41, 0x82, 0xA0, 0x42};  // A, あ, B
  std::uint8_t out[16];
  std::int32_t consumed, written;
  EXPECT_EQ(c.Convert(2, in, 4, consumed, out, 16, written), 2);  // maximum characters
  EXPECT_EQ(consumed, 3);
  EXPECT_EQ(written, 4);
  EXPECT_EQ(c.Convert(10, in, 4, consumed, out, 3, written), 1);  // the second unit does not fit
  EXPECT_EQ(consumed, 1);
  EXPECT_EQ(written, 2);
  EXPECT_EQ(c.Convert(10, in, 2, consumed, out, 16, written), 1);  // lone lead byte at the end
  EXPECT_EQ(consumed, 1);
  // Encoding reads whole units only: an odd byte count drops the last byte.
  ASSERT_FALSE(c.Open(1252, 0));
  const char16_t text[] = u"AB";
  EXPECT_EQ(c.Convert(10, text, 3, consumed, out, 16, written), 1);
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(out[0], 0x41);
}

TEST(Codepage, NBytesNeverGiveMoreThanNUnits) {
  std::mt19937 rng(5);
  Bytes noise(3000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  const XELCodepageEntry* list = XELCodepageList();
  for (int i = 0; i < XELCodepageCount; ++i) {
    XELCodepageConverterBase c;
    ASSERT_FALSE(c.Open(list[i].number, 1));
    for (std::int32_t n : {1, 2, 3, 7, 3000}) {
      // One spare unit after the n that DecodeInto may use, to catch overruns.
      std::u16string out(n + 1, u'\xBEEF');
      std::int32_t units = c.DecodeInto(noise.data(), n, out.data());
      ASSERT_LE(units, n) << list[i].number;
      ASSERT_GE(units, 1) << list[i].number;
      ASSERT_EQ(out[n], u'\xBEEF') << list[i].number;
    }
  }
}

// ---------------------------------------------------------------------------
// Hand-made tables: every node type, prefixes, pointers and bound checks.

class TableConverter : public XELCodepageConverterBase {
 public:
  explicit TableConverter(Bytes table) : table_(std::move(table)) {
    entry_ = XELCodepageEntry{1,
                              2,
                              "t",
                              "t",
                              table_.data(),
                              table_.data(),
                              static_cast<std::uint32_t>(table_.size()),
                              static_cast<std::uint32_t>(table_.size())};
    selected_ = &entry_;
    direction_ = kDecode;
  }
  // Output bytes of the walk over `in`, or what Convert stops with.
  Bytes Run(const Bytes& in, std::int32_t* chars = nullptr, std::int32_t* consumed = nullptr) {
    Bytes out(64);
    std::int32_t c = 0, w = 0;
    std::int32_t n = Convert(100, in.data(), static_cast<std::int32_t>(in.size()), c, out.data(), 64, w);
    if (chars) *chars = n;
    if (consumed) *consumed = c;
    out.resize(w);
    return out;
  }

 private:
  Bytes table_;
  XELCodepageEntry entry_;
};

TEST(CodepageWalk, EveryNodeTypeAsStored) {
  struct Case {
    const char* what;
    Bytes table;
    Bytes in;
    Bytes out;
  } cases[] = {
      // type 0: entries 1|d<<1; data byte + input byte
      {"type 0", {0x36, 0, 0x41, 0x42, 0x01, 0x03, 0x10, 0x20}, {0x41, 0x42}, {0x51, 0x62}},
      // type 1: kind k = output bytes; one shared base for 'a'..'b'
      {"type 1", {0x36, 1, 0x61, 0x62, 0x02, 0x02, 0x00, 0x01}, {0x61, 0x62}, {0x61, 0x01, 0x62, 0x01}},
      // type 7: 16-bit entries, a four-byte output (a surrogate pair)
      {"type 7", {0x36, 7, 0x10, 0x10, 0x08, 0x00, 0x3D - 0x10, 0xD8, 0x00, 0xDE}, {0x10}, {0x3D, 0xD8, 0x00, 0xDE}},
  };
  for (const Case& c : cases) {
    TableConverter t(c.table);
    EXPECT_EQ(t.Run(c.in), c.out) << c.what;
  }
}

// Builds "lead byte 0x80 -> child keyed 0x40..0x41" in node type `type`,
// with the child step of kind `childKind` and a pointer of `k` bytes, so that
// every child kind of every type is walked.
Bytes TwoLevel(int type, int childKind, int k) {
  static const int kindBits[8] = {1, 2, 2, 2, 2, 3, 3, 4};
  Bytes t{0x36, static_cast<std::uint8_t>(type), 0x80, 0x80};
  std::uint32_t entry = std::uint32_t(childKind) | (0u << kindBits[type]);
  t.push_back(static_cast<std::uint8_t>(entry));
  if (type == 7) t.push_back(static_cast<std::uint8_t>(entry >> 8));
  // data area: the pointer (value k: the child follows right after it)
  std::size_t pointerAt = t.size();
  for (int i = 0; i < k; ++i) t.push_back(i == 0 ? static_cast<std::uint8_t>(k) : 0);
  EXPECT_EQ(t.size(), pointerAt + k);
  // child: type 1 node over 0x40..0x41, one two-byte output base 0x4E00 - 0x40
  const Bytes child{1, 0x40, 0x41, 0x02, 0x02, 0xC0, 0x4D};  // 0x4DC0 + 0x40 = 0x4E00
  t.insert(t.end(), child.begin(), child.end());
  return t;
}

TEST(CodepageWalk, ChildPointersOfEveryWidth) {
  struct Kind {
    int type, kind, k;
  } kinds[] = {{2, 1, 1}, {3, 1, 1}, {3, 2, 2}, {4, 1, 1}, {4, 2, 2}, {4, 3, 3}, {5, 1, 1},
               {5, 3, 3}, {6, 1, 1}, {6, 4, 4}, {7, 1, 1}, {7, 2, 2}, {7, 3, 3}, {7, 4, 4}};
  for (const Kind& k : kinds) {
    TableConverter t(TwoLevel(k.type, k.kind, k.k));
    std::int32_t chars = 0, consumed = 0;
    EXPECT_EQ(t.Run({0x80, 0x41, 0x80, 0x40}, &chars, &consumed), (Bytes{0x01, 0x4E, 0x00, 0x4E}))
        << "type " << k.type << " kind " << k.kind;
    EXPECT_EQ(chars, 2);
    EXPECT_EQ(consumed, 4);
    EXPECT_EQ(t.Run({0x80, 0x42}), Bytes{}) << "trail byte out of range";
  }
}

TEST(CodepageWalk, OutputKindsOfEveryType) {
  // One node over 0x41 whose only entry is an output of kind `kind`, reading
  // the value 0x04030201 - 0x41 at d = 0.
  struct Kind {
    int type, kind, bytes;
  } kinds[] = {{0, 1, 1}, {1, 1, 1}, {1, 3, 3}, {2, 2, 1}, {2, 3, 2}, {3, 3, 1},  {5, 4, 1}, {5, 7, 4},
               {6, 5, 1}, {6, 7, 3}, {7, 5, 1}, {7, 8, 4}, {7, 9, 0}, {7, 15, 0}, {4, 1, 0}};
  for (const Kind& k : kinds) {
    Bytes t{0x36, static_cast<std::uint8_t>(k.type), 0x41, 0x41, static_cast<std::uint8_t>(k.kind)};
    if (k.type == 7) t.push_back(0);
    std::uint32_t v = 0x04030201u - 0x41u;
    for (int i = 0; i < 4; ++i) t.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    TableConverter c(t);
    Bytes want = Bytes{0x01, 0x02, 0x03, 0x04};
    want.resize(k.bytes);
    if (k.type == 4) want.clear();  // kind 1 of type 4 is a child step: pointer to nowhere
    EXPECT_EQ(c.Run({0x41}), want) << "type " << k.type << " kind " << k.kind;
  }
}

TEST(CodepageWalk, DefaultOutputPrefixCoversAShorterSequence) {
  // Root: 0x41 -> child with prefix "x"; the child maps 0x42 to "y".
  Bytes t{0x36,        2,   0x41, 0x41, 0x01, /*ptr*/ 0x01,
          /*child*/ 8, 'x', 1,    0x42, 0x42, 0x01,         static_cast<std::uint8_t>('y' - 0x42)};
  TableConverter c(t);
  EXPECT_EQ(c.Run({0x41, 0x42}), (Bytes{'y'}));
  std::int32_t chars = 0, consumed = 0;
  EXPECT_EQ(c.Run({0x41, 0x43}, &chars, &consumed), (Bytes{'x'}));
  EXPECT_EQ(consumed, 1);
  EXPECT_EQ(c.Run({0x41}), (Bytes{'x'}));
  // A prefix at the root consumes nothing: it must not be repeated forever.
  TableConverter root({0x36, 8, 'z', 1, 0x50, 0x50, 0x01, 0x00});
  EXPECT_EQ(root.Run({0x41}), Bytes{});
}

TEST(CodepageWalk, DamagedTablesNeverReadPastTheirEnd) {
  // Every prefix of real tables, each in a block of its exact size, so that
  // the sanitizer sees any read beyond it.
  const int pages[] = {437, 932, 54936};
  std::mt19937 rng(11);
  for (int page : pages) {
    const XELCodepageEntry* e = XELCodepageFind(page);
    Bytes input(64);
    for (auto& b : input) b = static_cast<std::uint8_t>(0x80 + rng() % 0x80);
    std::uint32_t step = e->decodeLength > 4000 ? e->decodeLength / 400 : 1;
    for (std::uint32_t len = 0; len <= e->decodeLength; len += step) {
      TableConverter c(Bytes(e->decodeTable, e->decodeTable + len));
      c.Run(input);
    }
  }
  // Wrong kind bytes convert nothing.
  TableConverter wrong({0x37, 1, 0x41, 0x41, 0x01, 0x00});
  EXPECT_EQ(wrong.Run({0x41}), Bytes{});
  // A pointer that leads out of the table ends the character.
  TableConverter far({0x36, 4, 0x41, 0x41, 0x01, 0xFF});
  EXPECT_EQ(far.Run({0x41}), Bytes{});
}

// ---------------------------------------------------------------------------
// Real files written by iconv (see tests/fixtures/codepages/README).

std::string ReadFile(const std::string& name) {
  std::ifstream f(std::string(XEL_TEST_DATA) + "/fixtures/codepages/" + name, std::ios::binary);
  EXPECT_TRUE(f) << name;
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::u16string FromUtf8(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    std::uint32_t cp;
    int n;
    if (c < 0x80)
      cp = c, n = 1;
    else if (c < 0xE0)
      cp = c & 0x1F, n = 2;
    else if (c < 0xF0)
      cp = c & 0x0F, n = 3;
    else
      cp = c & 0x07, n = 4;
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

TEST(Codepage, ReadsAndWritesFilesMadeByIconv) {
  const std::u16string russian = FromUtf8(ReadFile("russian.utf8.txt"));
  const std::u16string chinese = FromUtf8(ReadFile("chinese.utf8.txt"));
  const std::u16string japanese = FromUtf8(ReadFile("japanese.utf8.txt"));
  struct Case {
    const char* file;
    std::int32_t page;
    const std::u16string& text;
  } cases[] = {{"russian.cp1251.txt", 1251, russian}, {"russian.cp866.txt", 866, russian},
               {"russian.koi8r.txt", 20866, russian}, {"chinese.gb18030.txt", 54936, chinese},
               {"chinese.big5.txt", 950, chinese},    {"japanese.cp932.txt", 932, japanese},
               {"japanese.eucjp.txt", 954, japanese}};
  for (const Case& c : cases) {
    std::string raw = ReadFile(c.file);
    Bytes bytes(raw.begin(), raw.end());
    EXPECT_EQ(Decode(c.page, bytes), c.text) << c.file;
    EXPECT_EQ(Encode(c.page, c.text), bytes) << c.file;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The engine's string-facing calls.

namespace {

TEST(CodepageConverter, DecodesAndEncodesEngineStrings) {
  XELCodepageConverter c;
  ASSERT_FALSE(c.Open(936, XELCodepageConverter::kDecode));
  const std::uint8_t gbk[] = {0xD6, 0xD0, 0x41, 0xB9};  // 中, A, a lone lead byte
  XELWideString text = c.Decode(gbk, 4);
  EXPECT_EQ(text.View(), u"\u4E2DA?");
  EXPECT_EQ(c.Direction(), XELCodepageConverter::kDecode);
  EXPECT_TRUE(c.Decode(gbk, 0).IsEmpty());

  XELMem out(5);
  c.Encode(XELWideString(u"\u4E00\u4E2D\U0001F600"), out);  // the last is not in the page
  EXPECT_EQ(c.Direction(), XELCodepageConverter::kEncode);
  const Bytes want{0xD2, 0xBB, 0xD6, 0xD0, 0x3F, 0x3F};
  ASSERT_EQ(out.Size(), want.size());
  EXPECT_EQ(Bytes(out.Data(), out.Data() + out.Size()), want);

  c.Encode(XELWideString(), out);
  EXPECT_EQ(out.Size(), 0u);
  EXPECT_EQ(out.Data(), nullptr);

  ASSERT_TRUE(c.Open(65001, 0));
  c.Encode(XELWideString(u"A"), out);
  EXPECT_EQ(out.Size(), 0u);
  EXPECT_EQ(c.Decode(gbk, 4).View(), u"????") << "no page: every byte unmapped";
}

}  // namespace
