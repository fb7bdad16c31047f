#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/xel_chm.h"
#include "formats/xel_lzx.h"
#include "lzx_oracle.h"

namespace {

using lzxtest::BitWriter;
using lzxtest::Bytes;

TEST(Lzx, InitWindowSizes) {
  XELLZX lzx;
  EXPECT_TRUE(lzx.Init(14));
  EXPECT_TRUE(lzx.Init(22));
  struct Case {
    int bits, slots, symbols;
  };
  for (const Case c : {Case{15, 30, 496}, Case{16, 32, 512}, Case{20, 42, 592}, Case{21, 50, 656}}) {
    ASSERT_FALSE(lzx.Init(c.bits)) << c.bits;
    EXPECT_EQ(lzx.PositionSlots(), c.slots) << c.bits;
    EXPECT_EQ(lzx.MainSymbols(), c.symbols) << c.bits;
    EXPECT_EQ(lzx.WindowSize(), 1u << c.bits);
  }
  std::uint8_t out[4];
  EXPECT_TRUE(lzx.Decompress(nullptr, out, -1, 0));
}

// Uncompressed block header: optional E8 size, type 3, length, the padding
// word, and the three repeated offsets.
void Uncompressed(BitWriter& w, const Bytes& data, bool header, std::uint32_t e8Size) {
  if (header) {
    w.Put(e8Size != 0, 1);
    if (e8Size != 0) {
      w.Put(e8Size >> 16, 16);
      w.Put(e8Size & 0xFFFF, 16);
    }
  }
  w.Put(3, 3);
  w.Put(static_cast<std::uint32_t>(data.size()) >> 8, 16);
  w.Put(static_cast<std::uint32_t>(data.size()) & 0xFF, 8);
  w.AlignUncompressed();
  for (int i = 0; i < 3; ++i) w.Le32(1);
  for (auto b : data) w.Byte(b);
  if (data.size() & 1) w.Byte(0xAA);  // pad byte, never data
}

// Two uncompressed blocks, the first of odd length, carrying E8 calls: with
// a translation size the absolute targets become relative ones, without it
// the bytes stay; a call of 6 bytes or less is never translated.
TEST(Lzx, OddUncompressedBlockAndE8Translation) {
  Bytes first = {'a',  'b',  'c',  0xE8, 100, 0,   0,   0,   'd', 'e', 0xE8,
                 0xFE, 0xFF, 0xFF, 0xFF, 'f', 'g', 'h', 'i', 'j', 'k'};
  ASSERT_EQ(first.size() % 2, 1u);
  const Bytes second = {'X', 'Y', 'Z'};
  for (std::uint32_t size : {0u, 1000u}) {
    BitWriter w;
    Uncompressed(w, first, true, size);
    Uncompressed(w, second, false, 0);
    XELLZX lzx;
    ASSERT_FALSE(lzx.Init(15));
    Bytes out(first.size() + second.size());
    ASSERT_FALSE(
        lzx.Decompress(w.out.data(), out.data(), static_cast<int>(out.size()), static_cast<int>(w.out.size())));
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    if (size != 0) {
      expected[4] = 97;  // 100 - 3
      // -2 at position 10 lies in [-10, size): -2 + size.
      expected[11] = (998 & 0xFF);
      expected[12] = 998 >> 8;
      expected[13] = 0;
      expected[14] = 0;
    }
    EXPECT_EQ(out, expected) << "translation size " << size;
  }
  // Short calls are left alone: the same stream in calls of 6 bytes.
  BitWriter w;
  Uncompressed(w, Bytes(first.begin(), first.begin() + 5), true, 1000);
  XELLZX lzx;
  ASSERT_FALSE(lzx.Init(15));
  Bytes out(5);
  const Bytes input = w.out;
  ASSERT_FALSE(lzx.Decompress(input.data(), out.data(), 5, static_cast<int>(input.size())));
  EXPECT_EQ(out, Bytes(first.begin(), first.begin() + 5));
}

// A main tree of eight 3-bit codes: five literals and three matches.
struct Tree {
  static constexpr int kA = 'A', kE = 'E';
  int symbols;
  int slot5len8, r0len8, r0len4;
  std::vector<std::uint8_t> lengths;
  explicit Tree(int mainSymbols) : symbols(mainSymbols), lengths(mainSymbols, 0) {
    slot5len8 = 256 + 5 * 8 + 6;
    r0len8 = 256 + 0 * 8 + 6;
    r0len4 = 256 + 0 * 8 + 2;
    for (int s : {kA, kA + 1, kA + 2, kA + 3, kE, slot5len8, r0len8, r0len4}) lengths[s] = 3;
  }
  void Symbol(BitWriter& w, int s) const {
    const auto codes = lzxtest::Codes(lengths);
    w.Put(codes[s], lengths[s]);
  }
};

// One verbatim frame of 32768 bytes of "ABCD..." made of literals, a match
// at offset 4 (slot 5, extra bit 0) and repeated-offset matches.
void AbcdFrame(BitWriter& w, const Tree& t, bool literalsFirst) {
  int produced = 0;
  if (literalsFirst) {
    for (int c = 0; c < 4; ++c) t.Symbol(w, Tree::kA + c);
    produced = 4;
  }
  t.Symbol(w, t.slot5len8);
  w.Put(0, 1);
  produced += 8;
  while (produced + 8 <= 32768) {
    t.Symbol(w, t.r0len8);
    produced += 8;
  }
  if (produced < 32768) t.Symbol(w, t.r0len4);
}

// A stream's first frame: the header without E8, a verbatim block (of one
// frame unless told) with fresh trees, and AbcdFrame.
BitWriter AbcdStream(const Tree& tree, bool literalsFirst, std::uint32_t blockLength = 32768) {
  BitWriter w;
  std::vector<std::uint8_t> previousMain(tree.symbols, 0), previousLength(250, 0);
  w.Put(0, 1);
  lzxtest::VerbatimHeader(w, blockLength, tree.lengths, previousMain, previousLength);
  AbcdFrame(w, tree, literalsFirst);
  w.Align();
  return w;
}

Bytes Abcd(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>('A' + i % 4);
  return b;
}

// Two calls of 32768 bytes: after a Reset the second frame brings a new
// header and trees, and its first match reaches back into the first frame,
// whose bytes the window kept. Without the Reset the same input misreads.
TEST(Lzx, ResetBetweenCallsKeepsTheWindow) {
  XELLZX probe;
  ASSERT_FALSE(probe.Init(16));
  const Tree tree(probe.MainSymbols());
  const BitWriter one = AbcdStream(tree, true);
  const BitWriter two = AbcdStream(tree, false);

  for (bool reset : {true, false}) {
    XELLZX lzx;
    ASSERT_FALSE(lzx.Init(16));
    Bytes out(32768);
    ASSERT_FALSE(lzx.Decompress(one.out.data(), out.data(), 32768, static_cast<int>(one.out.size())));
    EXPECT_EQ(out, Abcd(32768));
    if (reset) lzx.Reset();
    const bool failed = lzx.Decompress(two.out.data(), out.data(), 32768, static_cast<int>(two.out.size()));
    if (reset) {
      ASSERT_FALSE(failed);
      EXPECT_EQ(out, Abcd(32768));
    } else {
      EXPECT_TRUE(failed || out != Abcd(32768));
    }
  }
}

// One block of 64 KiB decoded in a single call: the encoder realigns its bit
// stream at the 32 KiB mark and the decoder must follow.
TEST(Lzx, RealignsAtThe32KiBMarkWithinOneCall) {
  XELLZX lzx;
  ASSERT_FALSE(lzx.Init(16));
  const Tree tree(lzx.MainSymbols());
  BitWriter w = AbcdStream(tree, true, 65536);
  // The second half: literals "E" then repeats at offset 1 (slot 0 after a
  // slot-3 match is not needed: R0 is still 4, so copy "ABCD" again).
  AbcdFrame(w, tree, false);
  w.Align();
  Bytes out(65536);
  ASSERT_FALSE(lzx.Decompress(w.out.data(), out.data(), 65536, static_cast<int>(w.out.size())));
  EXPECT_EQ(out, Abcd(65536));
}

// A stream whose declared data ends inside a match (as calibre's LIT
// writer makes them): a failure unless the caller allows the last call to
// cut the match, which then gives exactly the wanted bytes.
TEST(Lzx, LastCallMayEndInsideAMatch) {
  XELLZX probe;
  ASSERT_FALSE(probe.Init(16));
  const Tree tree(probe.MainSymbols());
  const BitWriter w = AbcdStream(tree, true);
  for (bool allow : {false, true}) {
    XELLZX lzx;
    ASSERT_FALSE(lzx.Init(16));
    if (allow) lzx.AllowEndInsideMatch();
    Bytes out(32766);
    const bool failed = lzx.Decompress(w.out.data(), out.data(), 32766, static_cast<int>(w.out.size()));
    EXPECT_EQ(failed, !allow);
    if (allow) {
      EXPECT_EQ(out, Abcd(32766));
    }
  }
}

// A match whose source wrapped round to the window's end and starts just
// ahead of its destination: the first call fills a 32 KiB window with raw
// bytes, the second repeats them at offset 32765 (slot 29, all extra bits
// set), 8 bytes a match, so each source overlaps its destination. The copy
// runs forward byte by byte, as the format means. The stream, framed for
// fuzz_lzx, is fuzz/corpus/lzx/lzx_wrap_overlap (XEL_LZX_WRITE_SEED=path
// writes it again).
Bytes WrapOverlapStream(std::size_t& firstCall) {
  constexpr std::uint32_t kWindow = 32768;
  Bytes raw(kWindow);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i % 251);
  BitWriter w;
  Uncompressed(w, raw, true, 0);
  firstCall = w.out.size();
  XELLZX probe;
  probe.Init(15);
  std::vector<std::uint8_t> main(static_cast<std::size_t>(probe.MainSymbols()), 0);
  const int match = 256 + 29 * 8 + 6;  // slot 29, length 8
  main['A'] = 1;
  main[static_cast<std::size_t>(match)] = 1;
  std::vector<std::uint8_t> previousMain(main.size(), 0), previousLength(250, 0);
  w.Put(0, 1);  // a full window resets the decoder: the stream header comes again
  lzxtest::VerbatimHeader(w, kWindow, main, previousMain, previousLength);
  const auto codes = lzxtest::Codes(main);
  for (std::uint32_t produced = 0; produced < kWindow; produced += 8) {
    w.Put(codes[static_cast<std::size_t>(match)], 1);
    w.Put(8191, 13);  // 24576 - 2 + 8191 = 32765
  }
  w.Align();
  return w.out;
}

TEST(Lzx, MatchOverlappingItsSourceAcrossTheWindowEnd) {
  std::size_t firstCall = 0;
  const Bytes stream = WrapOverlapStream(firstCall);
  XELLZX lzx;
  ASSERT_FALSE(lzx.Init(15));
  Bytes window(32768), out(32768);
  ASSERT_FALSE(lzx.Decompress(stream.data(), window.data(), 32768, static_cast<int>(firstCall)));
  ASSERT_FALSE(
      lzx.Decompress(stream.data() + firstCall, out.data(), 32768, static_cast<int>(stream.size() - firstCall)));
  for (std::size_t pos = 0, from = 3; pos < window.size(); ++pos, from = (from + 1) % window.size())
    window[pos] = window[from];
  EXPECT_EQ(out, window);

  if (const char* seed = std::getenv("XEL_LZX_WRITE_SEED")) {
    // fuzz_lzx's framing: window 15 bits and two calls (first byte 14), no
    // resets; the input is split in the middle, so the second call's input
    // is padded to put the split right after the first call's bytes.
    Bytes framed = {14, 0};
    framed.insert(framed.end(), stream.begin(), stream.end());
    framed.resize(2 + 2 * (firstCall - 1), 0);
    std::FILE* f = std::fopen(seed, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(framed.data(), 1, framed.size(), f);
    std::fclose(f);
  }
}

// Input exhaustion and bad block types fail instead of inventing data.
TEST(Lzx, DamagedStreamsFail) {
  XELLZX lzx;
  Bytes out(32768);
  struct Case {
    const char* what;
    Bytes input;
  };
  BitWriter badType;
  badType.Put(0, 1);
  badType.Put(5, 3);
  badType.Put(0, 24);
  badType.Align();
  BitWriter shortRaw;
  Uncompressed(shortRaw, Bytes(100, 'x'), true, 0);
  shortRaw.out.erase(shortRaw.out.end() - 50, shortRaw.out.end());
  for (const Case& c : {Case{"block type 5", badType.out}, Case{"empty input", {}},
                        Case{"uncompressed block cut short", shortRaw.out}}) {
    ASSERT_FALSE(lzx.Init(15));
    EXPECT_TRUE(lzx.Decompress(c.input.data(), out.data(), 100, static_cast<int>(c.input.size()))) << c.what;
  }
}

// Every LZX folder of the cabinet fixtures, one data block per call, against
// what libmspack extracts: the same bytes, and a failure where it fails.
TEST(Lzx, CabinetStreamsMatchLibmspack) {
#ifndef XEL_HAVE_MSPACK
  GTEST_SKIP() << "libmspack not available";
#else
  const std::string shared = lzxtest::SharedFixtures();
  if (shared.empty()) GTEST_SKIP() << "shared fixtures not found";
  const std::string scratch = testing::TempDir();
  int compared = 0, errors = 0;
  for (const auto& entry : std::filesystem::directory_iterator(shared + "/libarchive-tests")) {
    const std::string path = entry.path().string();
    if (entry.path().extension() != ".cab") continue;
    SCOPED_TRACE(path);
    const auto cab = lzxtest::ParseCab(lzxtest::Slurp(path));
    ASSERT_TRUE(cab.has_value());
    const auto oracle = lzxtest::MspackCab(path, scratch);
    for (std::size_t f = 0; f < cab->folders.size(); ++f) {
      const auto& folder = cab->folders[f];
      if (folder.windowBits == 0) continue;
      XELLZX lzx;
      Bytes data;
      bool failed = lzx.Init(folder.windowBits);
      for (const auto& [packed, unpacked] : folder.blocks) {
        if (failed) break;
        Bytes out(unpacked);
        failed = lzx.Decompress(packed.data(), out.data(), unpacked, static_cast<int>(packed.size()));
        if (!failed) data.insert(data.end(), out.begin(), out.end());
      }
      for (const auto& file : cab->files) {
        if (file.folder != f || !oracle.count(file.name)) continue;
        const auto& expected = oracle.at(file.name);
        const bool ours = !failed || data.size() >= std::size_t{file.offset} + file.size;
        if (!expected.has_value()) {
          EXPECT_FALSE(ours) << file.name << ": libmspack fails, we decode";
          ++errors;
        } else {
          ASSERT_TRUE(ours) << file.name << ": libmspack decodes, we fail";
          EXPECT_TRUE(std::equal(expected->begin(), expected->end(), data.begin() + file.offset)) << file.name;
        }
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 0);
  std::printf("compared %d cabinet members, %d of them errors in both\n", compared, errors);
#endif
}

// The compressed sections of the committed help files against libmspack.
TEST(Lzx, HelpFileSectionsMatchLibmspack) {
#ifndef XEL_HAVE_MSPACK
  GTEST_SKIP() << "libmspack not available";
#else
  const std::string scratch = testing::TempDir();
  for (const char* name : {"with_windows.chm", "system_only.chm", "no_contents.chm"}) {
    const std::string path = std::string(XEL_TEST_DATA) + "/fixtures/chm/" + name;
    SCOPED_TRACE(path);
    const auto oracle = lzxtest::MspackChm(path, scratch);
    ASSERT_FALSE(oracle.empty());
    XEL_CHM chm;
    ASSERT_EQ(chm.Open(XELWideString::FromAnsiString(path)), 0);
    for (const auto& [file, bytes] : oracle) {
      ASSERT_TRUE(bytes.has_value()) << file;
      XEL_CHM_File* ours = chm.FindFile(XELWideString::FromAnsiString(file.substr(file[0] == '/' ? 1 : 0)));
      ASSERT_NE(ours, nullptr) << file;
      Bytes data(ours->length);
      ASSERT_EQ(chm.ReadFile(ours, data.data(), static_cast<std::int64_t>(data.size()), 0),
                static_cast<std::int64_t>(data.size()));
      EXPECT_EQ(data, *bytes) << file;
    }
  }
#endif
}

}  // namespace
