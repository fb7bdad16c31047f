/*
 * Checks the keyed permutation of 16-bit values, the scrambling and digests built on it, the key
 * store that supplies its seeds, and the random generator. Links reads a whole permutation through
 * Next so that two tables can be compared by value, while ExpectSingleRing walks one to show that
 * it is a single cycle. Built tables are shared and kept across objects, so tests that count
 * builds measure from a starting TableBuilds value and use PushOutKeptTables to force a rebuild. A
 * digest takes Begin, then any number of AddData or AddDataTransform calls, then End. Keys can be
 * loaded only before first use, so that test runs in its own process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/XELCrypt.h"
#include "core/XELKeys.h"
#include "core/XEL_Timing.h"

namespace {

std::vector<std::uint16_t> Links(const XELCrypt& c) {
  std::vector<std::uint16_t> v(XELCrypt::kValues);
  for (std::int32_t x = 0; x < XELCrypt::kValues; ++x)
    v[static_cast<std::size_t>(x)] = c.Next(static_cast<std::uint16_t>(x));
  return v;
}

// Follows Next from 0 until it returns to 0, which must take exactly kValues steps. A shorter
// cycle through 0 ends early; a walk that never meets 0 again is stopped by the bound at kValues +
// 1 steps, and both fail the final check. Prev is checked as the inverse at each step.
void ExpectSingleRing(const XELCrypt& c) {
  std::uint16_t x = 0;
  std::int32_t steps = 0;
  do {
    ASSERT_EQ(c.Prev(c.Next(x)), x);
    x = c.Next(x);
    ++steps;
  } while (x != 0 && steps <= XELCrypt::kValues);
  EXPECT_EQ(steps, XELCrypt::kValues);
}

// Builds kKeptTables tables from seeds no other test uses, so that the
// tables used before them are no longer kept.
void PushOutKeptTables(long double from) {
  for (std::size_t i = 0; i < XELCrypt::kKeptTables; ++i) {
    XELCrypt other;
    // Steps of 0.07 keep the seeds of one call distinct, so each costs a build of its own.
    other.SetSeed(from + 0.07L * static_cast<long double>(i));
  }
}

TEST(XELCrypt, TablesAreOneRingAndDependOnlyOnTheKey) {
  XELCrypt a, b, c;
  a.SetSeed(0.3141592653589793238L);
  b.SetSeed(0.3141592653589793238L);
  c.SetSeed(0.2718281828459045235L);
  ExpectSingleRing(a);
  ExpectSingleRing(c);
  EXPECT_EQ(Links(a), Links(b));
  EXPECT_NE(Links(a), Links(c));

  std::vector<std::uint32_t> values(XELCrypt::kValues);
  std::mt19937 rng(7);
  for (auto& v : values) v = rng();
  XELCrypt d;
  d.SetSeedArray(values.data());
  ExpectSingleRing(d);
  XELCrypt e;
  std::vector<std::uint8_t> bytes(XELCrypt::kTableBytes);
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (int k = 0; k < 4; ++k)
      bytes[4 * i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(values[i] >> (8 * k));
  }
  EXPECT_TRUE(e.SetSeedArrayBytes(bytes.data(), bytes.size()));
  EXPECT_EQ(Links(d), Links(e));
  // An array even one byte short of the full table is refused.
  EXPECT_FALSE(e.SetSeedArrayBytes(bytes.data(), bytes.size() - 1));

  // All-zero values make every step draw a = i: the identity ring stays.
  std::vector<std::uint32_t> zeros(XELCrypt::kValues, 0);
  XELCrypt z;
  z.SetSeedArray(zeros.data());
  for (std::int32_t x = 0; x < XELCrypt::kValues; x += 4097)
    EXPECT_EQ(z.Next(static_cast<std::uint16_t>(x)), (x + 1) & 0xFFFF);
}

// The tables used last outlive their transforms, so a key used book after
// book is built once; one pushed out by kKeptTables others is built again,
// the same as before, and no more than kKeptTables are held.
TEST(XELCrypt, RecentTablesOutliveTheirUsersWithinABound) {
  const long double seed = 0.6180339887498948482L;
  std::vector<std::uint16_t> first;
  {
    XELCrypt a;
    a.SetSeed(seed);
    first = Links(a);
  }
  // The baseline is read after the first user is gone, so an unchanged count below shows that the
  // table outlived it.
  const std::uint64_t builds = XELCrypt::TableBuilds();
  {
    XELCrypt b;
    b.SetSeed(seed);
    EXPECT_EQ(Links(b), first);
  }
  EXPECT_EQ(XELCrypt::TableBuilds(), builds);

  std::vector<std::uint32_t> values(XELCrypt::kValues);
  std::mt19937 rng(11);
  for (auto& v : values) v = rng();
  std::vector<std::uint16_t> fromValues;
  {
    XELCrypt c;
    c.SetSeedArray(values.data());
    fromValues = Links(c);
  }
  {
    XELCrypt c;
    c.SetSeedArray(values.data());
    EXPECT_EQ(Links(c), fromValues);
  }
  // Only the first of the two objects built a table from these values; the second found it kept.
  EXPECT_EQ(XELCrypt::TableBuilds(), builds + 1);

  {
    // A seed one bit away is another key, kept or not.
    XELCrypt near;
    // nextafter changes the last bit of the long double. A key comparison rounded to double would
    // take both seeds for the same key.
    near.SetSeed(std::nextafter(seed, 1.0L));
    EXPECT_NE(Links(near), first);
  }
  PushOutKeptTables(0.11L);
  EXPECT_EQ(XELCrypt::KeptTables(), XELCrypt::kKeptTables);
  // The two extra builds are the table from the value array and the one for the neighbouring seed;
  // the rest come from PushOutKeptTables.
  EXPECT_EQ(XELCrypt::TableBuilds(), builds + 2 + XELCrypt::kKeptTables);
  XELCrypt again;
  again.SetSeed(seed);
  // One more build than before shows that the original seed's table had really been dropped.
  EXPECT_EQ(XELCrypt::TableBuilds(), builds + 3 + XELCrypt::kKeptTables);
  EXPECT_EQ(Links(again), first);
  EXPECT_EQ(XELCrypt::KeptTables(), XELCrypt::kKeptTables);
}

// The schedule runs at full extended precision whatever the caller's control
// word, and hands the control word back unchanged.
TEST(XELCrypt, KeyScheduleKeepsTheCallersControlWord) {
  const long double seed = 0.123456789012345678L;
  std::vector<std::uint16_t> reference;
  {
    XELCrypt c;
    c.SetSeed(seed);
    reference = Links(c);
  }
  PushOutKeptTables(0.41L);  // the table is gone, so the next build really runs
  const std::uint64_t builds = XELCrypt::TableBuilds();
  const std::uint16_t before = XELExtendedPrecision::ControlWord();
  // Bits 8 and 9 of the x87 control word select the precision, and 0x0200 means a 53-bit mantissa.
  // For example, 0x037F becomes 0x027F.
  const std::uint16_t doublePrecision = static_cast<std::uint16_t>((before & ~0x0300) | 0x0200);
  XELExtendedPrecision::SetControlWord(doublePrecision);
  XELCrypt c;
  c.SetSeed(seed);
  // Read before the old word is restored, since it must show what SetSeed left behind. The restore
  // comes ahead of the checks so that they and later tests run at the usual precision.
  const std::uint16_t after = XELExtendedPrecision::ControlWord();
  XELExtendedPrecision::SetControlWord(before);
  // Without a real build here, the comparison with reference would only prove that a kept table
  // was returned.
  EXPECT_EQ(XELCrypt::TableBuilds(), builds + 1);
  EXPECT_EQ(after, doublePrecision);
  EXPECT_EQ(Links(c), reference);
}

TEST(XELCrypt, UnscrambleUndoesScrambleForEveryLength) {
  XELCrypt c = XELKeys::Crypt(XELKeyId::ConfigCurrent);
  std::mt19937 rng(1);
  // Covers odd and even lengths. Scrambling works on 16-bit words, so lengths 0 and 1 stay
  // unchanged.
  for (std::int64_t len = 0; len <= 600; ++len) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(len));
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    auto work = data;
    c.Scramble(work.data(), len);
    if (len >= 2) {
      EXPECT_NE(work, data) << len;
    } else {
      EXPECT_EQ(work, data) << len;
    }
    c.Unscramble(work.data(), len);
    ASSERT_EQ(work, data) << len;
  }
  std::vector<std::uint8_t> data = {1, 2, 3, 4, 5};
  auto work = data;
  // With a round count of zero the data must stay as it is.
  c.Scramble(work.data(), 5, 0);
  EXPECT_EQ(work, data);

  // The bytes 34 12 form the word 0x1234, low byte first, and two bytes get exactly one table
  // lookup.
  std::uint8_t two[2] = {0x34, 0x12};
  c.Scramble(two, 2);
  std::uint16_t w = c.Next(0x1234);
  EXPECT_EQ(two[0], w & 0xFF);
  EXPECT_EQ(two[1], w >> 8);
}

std::vector<std::uint8_t> DigestInPieces(XELCrypt& c, const std::vector<std::uint8_t>& data, std::int32_t block,
                                         bool transform, std::mt19937& rng) {
  c.Begin(block, 1);
  std::size_t at = 0;
  while (at < data.size()) {
    // Pieces are 0 to 39 bytes long, so empty additions and pieces that straddle a block boundary
    // both occur.
    std::size_t n = std::min<std::size_t>(data.size() - at, rng() % 40);
    if (transform) {
      c.AddDataTransform(data.data() + at, static_cast<std::int64_t>(n));
    } else {
      c.AddData(data.data() + at, static_cast<std::int64_t>(n));
    }
    at += n;
  }
  return c.End();
}

TEST(XELCrypt, DigestDoesNotDependOnHowTheDataIsSplit) {
  XELCrypt c = XELKeys::Crypt(XELKeyId::ContainerDigest);
  std::mt19937 rng(3);
  for (std::int32_t block : {8, 16, 32}) {
    // The lengths lie just below, on and above a 16-byte boundary, and the last one exceeds 65536
    // bytes.
    for (std::size_t len : {0u, 1u, 15u, 16u, 17u, 100u, 257u, 70001u}) {
      std::vector<std::uint8_t> data(len);
      for (auto& b : data) b = static_cast<std::uint8_t>(rng());
      for (bool transform : {false, true}) {
        c.Begin(block, 1);
        if (transform) {
          c.AddDataTransform(data.data(), static_cast<std::int64_t>(len));
        } else {
          c.AddData(data.data(), static_cast<std::int64_t>(len));
        }
        auto whole = c.End();
        ASSERT_EQ(whole.size(), static_cast<std::size_t>(block));
        for (int trial = 0; trial < 4; ++trial) {
          EXPECT_EQ(DigestInPieces(c, data, block, transform, rng), whole) << block << " " << len;
        }
        if (len == 0) {
          // With no data there is no run to digest, and the result is a block of zeros.
          EXPECT_EQ(whole, std::vector<std::uint8_t>(static_cast<std::size_t>(block), 0));
        }
      }
    }
  }
}

TEST(XELCrypt, OneFullRunIsDigestedAloneWithoutAPaddedRun) {
  XELCrypt c = XELKeys::Crypt(XELKeyId::ConfigCurrent);
  std::vector<std::uint8_t> run(16);
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<std::uint8_t>(i * 7 + 1);
  c.Begin(16, 1);
  c.AddData(run.data(), 16);
  auto digest = c.End();
  auto expected = run;
  c.Scramble(expected.data(), 16);
  // If End added an empty run after the full one, the digest would no longer equal the run
  // scrambled once.
  EXPECT_EQ(digest, expected);
  // A partial run is padded with zeros.
  c.Begin(16, 1);
  c.AddData(run.data(), 5);
  auto padded = run;
  // Five bytes of data are followed by eleven zeros to fill the run of 16.
  std::fill(padded.begin() + 5, padded.end(), 0);
  c.Scramble(padded.data(), 16);
  EXPECT_EQ(c.End(), padded);
}

TEST(XELCrypt, RefusesUndefinedRoundsAndUseWithoutTable) {
  XELCrypt c;
  // Bad arguments are reported as such even though this object has no table yet.
  EXPECT_THROW(c.Begin(16, 2), std::invalid_argument);
  EXPECT_THROW(c.Begin(0, 1), std::invalid_argument);
  std::uint8_t b[4] = {};
  // No seed was set, so there is no table to look the words up in.
  EXPECT_THROW(c.Scramble(b, 4), std::logic_error);
  EXPECT_THROW(c.End(), std::logic_error);
}

// Stored files carry these digests: a change to the key schedule, the
// generator or the built-in keys would make every existing file unreadable.
TEST(XELCrypt, BuiltInKeysGiveTheStoredDigests) {
  const char text[] = "Velloquintarium";
  struct Case {
    XELKeyId id;
    const char* hex;
  } cases[] = {
      {XELKeyId::ConfigCurrent, "5e22c79dad1ebc60afffdabe3021594a"},
      {XELKeyId::ConfigLegacy, "4ac65954fb5deef3241a31a186cf67de"},
      {XELKeyId::ContainerDigest, "481cc1771ab72f9a3abc9a68a7900af5"},
  };
  for (const auto& k : cases) {
    XELCrypt c = XELKeys::Crypt(k.id);
    c.Begin(16, 1);
    // The terminating zero is left out. The remaining 15 bytes are one short of a run, so these
    // digests also pin down the zero padding.
    c.AddData(text, sizeof text - 1);
    auto d = c.End();
    std::string hex;
    // Two hexadecimal digits and the terminator that snprintf writes.
    char buf[3];
    for (auto b : d) {
      std::snprintf(buf, sizeof buf, "%02x", b);
      hex += buf;
    }
    EXPECT_EQ(hex, k.hex) << XELKeys::Name(k.id);
  }
}

TEST(XELKeys, BookKeyTableIsBuiltOnceAndSharedCryptsAgree) {
  const std::uint32_t* t = XELKeys::BookKeyTable();
  EXPECT_EQ(t, XELKeys::BookKeyTable());
  int distinct = 0;
  // Of 63 entries at least 61 must differ from the first, which allows for a chance repeat but not
  // for a constant table.
  for (int i = 1; i < 64; ++i) distinct += t[i] != t[0];
  EXPECT_GT(distinct, 60);
  XELCrypt a = XELKeys::Crypt(XELKeyId::BookTable);
  XELCrypt b;
  b.SetSeed(XELKeys::Seed(XELKeyId::BookTable));
  EXPECT_EQ(Links(a), Links(b));
  std::string error;
  // The file does not exist, yet the error speaks of keys in use: that check comes before the file
  // is opened. The calls above have already used the keys.
  EXPECT_FALSE(XELKeys::LoadKeyFile("/nonexistent", &error));
  EXPECT_EQ(error, "keys are already in use");
  for (int i = 0; i < static_cast<int>(XELKeyId::Count); ++i) {
    long double s = XELKeys::Seed(static_cast<XELKeyId>(i));
    EXPECT_GE(s, 0.0L);
    EXPECT_LT(s, 1.0L);
  }
  // An x87 extended value has ten significant bytes; the padding a long double may carry in memory
  // is not stored.
  std::uint8_t bytes[10];
  XELKeys::SeedToBytes(0.75L, bytes);
  EXPECT_EQ(XELKeys::SeedFromBytes(bytes), 0.75L);
}

TEST(XELRandom, StaysInRangeRepeatsAndRefusesABadDivisor) {
  // The generator's whole state is in the struct, so a copy must produce the same sequence as the
  // original.
  XELRandomState a{0.5L, 2.5L}, b = a;
  for (int i = 0; i < 10000; ++i) {
    long double x = XELRandom(a);
    ASSERT_GE(x, 0.0L);
    ASSERT_LT(x, 1.0L);
    ASSERT_EQ(x, XELRandom(b));
  }
  long double seed = XELRandomSeed();
  EXPECT_GE(seed, 0.0L);
  EXPECT_LT(seed, 1.0L);
  // A divisor that is zero, negative, NaN or infinite gives -1, which lies outside the normal
  // range, and leaves x untouched.
  for (long double s : {0.0L, -1.0L, static_cast<long double>(NAN), static_cast<long double>(INFINITY)}) {
    XELRandomState bad{0.25L, s};
    EXPECT_EQ(XELRandom(bad), -1.0L);
    EXPECT_EQ(bad.x, 0.25L);
  }
}

}  // namespace

namespace {

// Numbers are 80-bit extended values in hexadecimal, highest byte first. In 3FFE8000000000000000
// the exponent 3FFE is one below the bias 3FFF and the mantissa is 1.0, which gives 0.5. BFFE is
// the same with the sign set, and exponent 7FFF marks infinity or NaN.
TEST(XELKeys, KeyTextIsCheckedLineByLine) {
  struct Case {
    const char* text;
    // Line numbers in the messages start at 1 and count blank lines, as the case with a leading
    // newline shows.
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"", nullptr},
      {"# only a comment\n\n", nullptr},
      {"config-current = 3FFE8000000000000000\r\n", nullptr},
      {"book-key-text = any text\n", nullptr},
      {"config-current 3FFE8000000000000000", "line 1: no '='"},
      {"\nmystery = 3FFE8000000000000000", "line 2: unknown key"},
      {"config-current = 3FFE80", "line 1: not 20 hexadecimal digits"},
      {"config-current = 3FFE80000000000000XY", "line 1: not hexadecimal"},
      {"config-current = 7FFF8000000000000000", "line 1: not a number"},
      {"crypt-divisor = 00000000000000000000", "line 1: must be positive"},
      {"random-increment = BFFE8000000000000000", "line 1: must be positive"},
      {"book-key-text =", "line 1: empty text"},
  };
  for (const auto& c : cases) {
    std::string error;
    bool ok = XELKeys::CheckKeyText(c.text, &error);
    EXPECT_EQ(ok, c.error == nullptr) << c.text;
    if (c.error) {
      EXPECT_EQ(error, c.error) << c.text;
    }
  }
}

// Loading keys is only possible before first use, so it runs in a process
// of its own.
TEST(XELKeysDeathTest, KeyFileReplacesTheBuiltInValues) {
  // The threadsafe style runs the test binary again for the child, which therefore starts with
  // unused keys. A plain fork would inherit keys already used by earlier tests, and LoadKeyFile
  // would refuse.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit status, as its checks cannot reach the parent otherwise.
  // Status 0 needs both listed keys replaced and a key absent from the file not set to the same
  // value.
  EXPECT_EXIT(
      {
        char path[] = "/tmp/xel-keys-XXXXXX";
        int fd = mkstemp(path);
        const char text[] = "config-current = 3FFE8000000000000000\nbook-key-text = other text\n";
        bool wrote = fd >= 0 && write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1);
        close(fd);
        std::string error;
        bool ok = wrote && XELKeys::LoadKeyFile(path, &error);
        unlink(path);
        bool changed = XELKeys::Seed(XELKeyId::ConfigCurrent) == 0.5L && XELKeys::BookKeyText() == "other text" &&
                       XELKeys::Seed(XELKeyId::ConfigLegacy) != 0.5L;
        std::exit(ok && changed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
