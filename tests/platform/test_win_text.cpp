/*
 * Tests the conversions between UTF-16 and UTF-8 with tables of valid and broken input, then with
 * a round trip over sampled code points. Broken input is not an error: it is replaced by U+FFFD
 * and the conversion goes on.
 */
#include <gtest/gtest.h>

#include "platform/win/win_text.h"

using win::Utf16ToUtf8;
using win::Utf8ToUtf16;

TEST(WinText, Utf16ToUtf8Table) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00e9", "\xC3\xA9"},
      {u"\u4e2d", "\xE4\xB8\xAD"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      // A lone high or low surrogate, at the end and in the middle, becomes U+FFFD.
      {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
      {std::u16string{u'a', char16_t(0xDC00), u'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {std::u16string(1, u'\0'), std::string(1, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
}

TEST(WinText, Utf8ToUtf16Table) {
  const std::u16string R(1, char16_t(0xFFFD));
  // The number of replacements matters. E4 B8 is a valid beginning cut short and counts once, but
  // A0 may not follow ED, so there each byte is replaced separately.
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"\xC3\xA9", u"\u00e9"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC0\xAF", R + R},          // overlong: both bytes are ill-formed
      {"\xED\xA0\x80", R + R + R},  // an encoded surrogate
      {"\xE4\xB8", R},              // truncated sequence: one replacement
      {"\xE4\xB8x", R + u"x"},
      {"\xFF", R},
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
}

TEST(WinText, RoundTripOfEveryScalarValueBlock) {
  std::u16string all;
  for (char32_t c = 1; c < 0x110000; c += 37) {
    // Surrogates are not characters on their own and would come back as U+FFFD.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c >= 0x10000) {
      // For example, U+1F600 less 0x10000 is 0xF600: the upper bits 0x3D give D83D and the lower
      // ten, 0x200, give DE00.
      all.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      all.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      all.push_back(char16_t(c));
    }
  }
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(all)), all);
}
