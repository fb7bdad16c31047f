// Character references at a position of a text: numeric, named and percent
// escapes, how far each moves the position, and what a bad number becomes.
#include <gtest/gtest.h>

#include <string>

#include "XEL_References.h"

namespace {

// Table-driven checks of the reference decoders: a row gives a text, a start position and the
// expected outcome, Check walks the rows and Run calls the decoder a row asks for. A row that
// decodes must give its code and leave the position just past the reference; one that does not
// must leave both position and code as they were. The last two tests do without the table: one
// splits code points into UTF-16 units, the other scans a long text the way a caller would,
// stepping on by one wherever nothing decodes.
enum Decoder { Numeric, NumericAndPercent, Named, Either };

struct Case {
  std::u16string text;
  // May lie outside the text: two numeric rows start at -1 and at the text's length, and both must
  // be refused.
  std::int32_t start;
  Decoder decoder;
  bool decoded;
  char32_t code;         // when decoded
  // An index into the text, not a length: "x&#65;y" read from 1 ends at 6, though the reference is
  // five units long.
  std::int32_t advance;  // the position after it, when decoded
};

// Position goes in as the start and comes back moved, so the caller must set it before each call.
bool Run(const Case& c, std::int32_t& position, char32_t& code) {
  const auto* text = c.text.data();
  const auto n = static_cast<std::int32_t>(c.text.size());
  switch (c.decoder) {
    case Numeric:
      return XELDecodeNumericReference(text, n, position, code, false);
    case NumericAndPercent:
      return XELDecodeNumericReference(text, n, position, code, true);
    case Named:
      return XELDecodeNamedReference(text, n, position, code);
    // Leaves the switch for the combined decoder below, which is called with percent escapes
    // allowed.
    case Either:
      break;
  }
  return XELDecodeReference(text, n, position, code, true);
}

// Takes the table by reference so that N comes from the array itself and a new row needs no count.
template <std::size_t N>
void Check(const Case (&cases)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    const Case& c = cases[i];
    std::int32_t position = c.start;
    // A value that no row expects, so a decoder that writes the code and then fails is noticed.
    char32_t code = 0x12345;
    const bool decoded = Run(c, position, code);
    SCOPED_TRACE("case " + std::to_string(i));
    // A mismatch returns from Check, so the rows after it are not run; the index in the trace
    // tells which row it was.
    ASSERT_EQ(decoded, c.decoded);
    if (decoded) {
      EXPECT_EQ(static_cast<std::uint32_t>(code), static_cast<std::uint32_t>(c.code));
      EXPECT_EQ(position, c.advance);
      // Catches a row whose own advance lies past its text, which the comparison above would
      // accept.
      EXPECT_LE(position, static_cast<std::int32_t>(c.text.size()));
    } else {
      EXPECT_EQ(position, c.start);
      EXPECT_EQ(static_cast<std::uint32_t>(code), 0x12345u);
    }
  }
}

TEST(References, NumericReferences) {
  // The semicolon is optional but is taken when present: "&#65;" ends at 5, "&#65 x" at 4, on the
  // space. At least one digit of the right base must follow, so "&#;" and "&#xg;" fail.
  const Case cases[] = {
      {u"&#65;", 0, Numeric, true, U'A', 5},
      {u"&#65 x", 0, Numeric, true, U'A', 4},
      {u"&#65", 0, Numeric, true, U'A', 4},
      {u"x&#65;y", 1, Numeric, true, U'A', 6},
      {u"&#x41;", 0, Numeric, true, U'A', 6},
      {u"&#xfF;", 0, Numeric, true, 0xFF, 6},
      // HTML allows the capital X as well.
      {u"&#X41;", 0, Numeric, true, U'A', 6},
      {u"&#;", 0, Numeric, false, 0, 0},
      {u"&#x;", 0, Numeric, false, 0, 0},
      {u"&#xg;", 0, Numeric, false, 0, 0},
      {u"&#", 0, Numeric, false, 0, 0},
      {u"&#x", 0, Numeric, false, 0, 0},
      {u"&#-5;", 0, Numeric, false, 0, 0},
      {u"& #65;", 0, Numeric, false, 0, 0},
      {u"&amp;", 0, Numeric, false, 0, 0},
      {u"#65;", 0, Numeric, false, 0, 0},
      {u"&#65;", 5, Numeric, false, 0, 0},
      {u"&#65;", -1, Numeric, false, 0, 0},
  };
  Check(cases);
}

// Numbers that are no character: no wrap-around, no lone surrogate, no NUL.
TEST(References, NumbersOutsideTheCharactersBecomeReplacement) {
  // 65601 is 65536 + 65 and 4294967361 is 2^32 + 65: either would read as "A" if the value were
  // cut to 16 or 32 bits. 57343 is 0xDFFF, the last surrogate, while 0xE000 just after it passes.
  // A replaced number still uses up all its digits and the semicolon.
  const Case cases[] = {
      {u"&#65601;", 0, Numeric, true, 0x10041, 8},
      {u"&#128512;", 0, Numeric, true, 0x1F600, 9},
      {u"&#x10FFFF;", 0, Numeric, true, 0x10FFFF, 10},
      {u"&#x110000;", 0, Numeric, true, 0xFFFD, 10},
      {u"&#4294967361;", 0, Numeric, true, 0xFFFD, 13},
      {u"&#99999999999999999999999999;", 0, Numeric, true, 0xFFFD, 29},
      {u"&#0;", 0, Numeric, true, 0xFFFD, 4},
      {u"&#x0000041;", 0, Numeric, true, U'A', 11},
      {u"&#xD800;", 0, Numeric, true, 0xFFFD, 8},
      {u"&#57343;", 0, Numeric, true, 0xFFFD, 8},
      {u"&#xE000;", 0, Numeric, true, 0xE000, 8},
  };
  Check(cases);
}

// Percent escapes only when the caller asks (link targets and file names).
TEST(References, PercentEscapesOnlyWhereAllowed) {
  // %D0%9F gives 0x10 * 64 + 0x1F = 0x41F. Where the bytes form no valid UTF-8, only the first
  // escape is taken and the position moves by 3, which leaves the rest for the next call.
  const Case cases[] = {
      {u"%41", 0, NumericAndPercent, true, U'A', 3},
      {u"%41", 0, Numeric, false, 0, 0},
      {u"100%41", 3, Numeric, false, 0, 0},
      {u"100%41", 3, NumericAndPercent, true, U'A', 6},
      {u"%2f", 0, NumericAndPercent, true, U'/', 3},
      {u"%2F", 0, NumericAndPercent, true, U'/', 3},
      {u"%4", 0, NumericAndPercent, false, 0, 0},
      {u"%", 0, NumericAndPercent, false, 0, 0},
      {u"%4g", 0, NumericAndPercent, false, 0, 0},
      {u"%g4", 0, NumericAndPercent, false, 0, 0},
      {u"%00", 0, NumericAndPercent, true, 0xFFFD, 3},
      // A UTF-8 character written as escapes is that character.
      {u"%D0%9F.html", 0, NumericAndPercent, true, 0x041F, 6},
      {u"%E2%82%AC", 0, NumericAndPercent, true, 0x20AC, 9},
      {u"%F0%9F%98%80", 0, NumericAndPercent, true, 0x1F600, 12},
      // Anything else gives the byte alone.
      {u"%D0x", 0, NumericAndPercent, true, 0xD0, 3},
      {u"%D0%41", 0, NumericAndPercent, true, 0xD0, 3},
      {u"%E2%82", 0, NumericAndPercent, true, 0xE2, 3},
      {u"%C0%80", 0, NumericAndPercent, true, 0xC0, 3},
      {u"%ED%A0%80", 0, NumericAndPercent, true, 0xED, 3},
      {u"%F4%90%80%80", 0, NumericAndPercent, true, 0xF4, 3},
      {u"%9F", 0, NumericAndPercent, true, 0x9F, 3},
  };
  Check(cases);
}

TEST(References, NamedReferences) {
  // The case must match a known spelling: amp and AMP are found, Amp is not. A name ends at a
  // semicolon, a NUL or the end of the text. The explicit length 7 keeps the NUL inside the
  // string, which would otherwise end there.
  const Case cases[] = {
      {u"&amp;", 0, Named, true, U'&', 5},
      {u"&AMP;", 0, Named, true, U'&', 5},
      {u"&lt;b", 0, Named, true, U'<', 4},
      {u"x&nbsp;y", 1, Named, true, 0xA0, 7},
      {u"&thetasym;", 0, Named, true, 0x3D1, 10},
      // A known name running to the end: the position stops at the end.
      {u"&amp", 0, Named, true, U'&', 4},
      {std::u16string(u"&amp\0x;", 7), 0, Named, true, U'&', 4},
      {u"&Amp;", 0, Named, false, 0, 0},
      {u"&am p;", 0, Named, false, 0, 0},
      {u"&amp x;", 0, Named, false, 0, 0},
      {u"&nosuch;", 0, Named, false, 0, 0},
      {u"&;", 0, Named, false, 0, 0},
      {u"&", 0, Named, false, 0, 0},
      {u"&ampamp;", 0, Named, false, 0, 0},
      {u"&thetasymx;", 0, Named, false, 0, 0},
      {u"&#65;", 0, Named, false, 0, 0},
      {u"amp;", 0, Named, false, 0, 0},
  };
  Check(cases);
}

TEST(References, EitherDecoderNumericFirst) {
  const Case cases[] = {
      {u"&#65;", 0, Either, true, U'A', 5}, {u"&quot;", 0, Either, true, U'"', 6}, {u"%22", 0, Either, true, U'"', 3},
      {u"&x", 0, Either, false, 0, 0},      {u"a", 0, Either, false, 0, 0},
  };
  Check(cases);
}

TEST(References, CodePointToUtf16) {
  char16_t units[2] = {0, 0};
  ASSERT_EQ(XELCodePointToUtf16(U'A', units), 1);
  EXPECT_EQ(units[0], u'A');
  ASSERT_EQ(XELCodePointToUtf16(0xFFFF, units), 1);
  EXPECT_EQ(units[0], 0xFFFF);
  // 0x1F600 - 0x10000 is 0xF600; its upper ten bits 0x3D give 0xD83D, its lower ten 0x200 give
  // 0xDE00.
  ASSERT_EQ(XELCodePointToUtf16(0x1F600, units), 2);
  EXPECT_EQ(units[0], 0xD83D);
  EXPECT_EQ(units[1], 0xDE00);
  ASSERT_EQ(XELCodePointToUtf16(0x10FFFF, units), 2);
  EXPECT_EQ(units[0], 0xDBFF);
  EXPECT_EQ(units[1], 0xDFFF);
  ASSERT_EQ(XELCodePointToUtf16(0xD800, units), 1);
  EXPECT_EQ(units[0], 0xFFFD);
  ASSERT_EQ(XELCodePointToUtf16(0x110000, units), 1);
  EXPECT_EQ(units[0], 0xFFFD);
}

// A long text of "&" and letters without a ";": the named decoder gives
// up after the longest name instead of searching to the end each time.
TEST(References, LongRunsWithoutSemicolonEndQuickly) {
  std::u16string text(200000, u'&');
  // Leaves "&" at the 100000 even places; a search to the end from each would read about ten
  // thousand million units.
  for (std::size_t i = 1; i < text.size(); i += 2) text[i] = u'a';
  std::int32_t position = 0, decoded = 0;
  const auto n = static_cast<std::int32_t>(text.size());
  while (position < n) {
    char32_t code = 0;
    if (XELDecodeReference(text.data(), n, position, code, true)) {
      ++decoded;
    } else {
      // A failed decode leaves the position alone, so without this step the loop would not end.
      ++position;
    }
  }
  EXPECT_EQ(decoded, 0);
}

}  // namespace
