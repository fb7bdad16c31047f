/*
 * Checks code page conversion against fixture files and hand-written cases. Two helpers wrap the
 * raw calls in two passes: the first passes no buffer and measures, the second converts into a
 * string of exactly that size, and the two results must agree. The ANSI and OEM pages outlive a
 * call, so a test that changes one saves the old value first and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/win/win_codepage.h"

namespace {

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(XEL_TEST_DATA) + "/fixtures/codepage/" + name, std::ios::binary);
  // This does not stop the test: an unreadable fixture comes back as an empty string, and the
  // comparisons in the caller then fail as well.
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::u16string ToWide(std::uint32_t cp, const std::string& bytes) {
  // The length is passed explicitly instead of -1, so no closing NUL is counted or converted.
  int n = win::MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  // The capacity is exactly the measured n. If the first pass measured too little, the second
  // would fail as a short buffer does and return 0.
  EXPECT_EQ(win::MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
  return out;
}

std::string FromWide(std::uint32_t cp, const std::u16string& text, bool* usedDefault = nullptr) {
  // The measuring pass leaves out the flag, so usedDefault reports on the real conversion only.
  int n = win::WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::string out(static_cast<std::size_t>(n), '\0');
  EXPECT_EQ(win::WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(), n, usedDefault), n);
  return out;
}

}  // namespace

// The built-in tables agree with iconv on every defined byte, both ways.
TEST(WinCodepage, BuiltInTablesMatchIconv) {
  for (std::uint32_t cp : {1252u, 437u, 1251u, 866u}) {
    std::string bytes = ReadFixture("cp" + std::to_string(cp) + ".bin");
    std::string utf16 = ReadFixture("cp" + std::to_string(cp) + ".utf16le");
    std::u16string expected(utf16.size() / 2, u'\0');
    // Joins each pair low byte first, whatever the byte order of the host: 10 04 gives 0x0410. The
    // casts to unsigned char matter, because a negative char would sign-extend and set the upper
    // bits of the result.
    for (std::size_t i = 0; i < expected.size(); ++i)
      expected[i] = static_cast<char16_t>(static_cast<unsigned char>(utf16[2 * i]) |
                                          static_cast<unsigned char>(utf16[2 * i + 1]) << 8);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ToWide(cp, bytes), expected) << cp;
    // Starts as true so that the call has to clear it; a flag left untouched would fail the check
    // below.
    bool usedDefault = true;
    EXPECT_EQ(FromWide(cp, expected, &usedDefault), bytes) << cp;
    EXPECT_FALSE(usedDefault);
  }
}

TEST(WinCodepage, BufferRulesAndUnknownPages) {
  // Four units hold "abc" and its NUL exactly, which the -1 case below needs.
  char16_t out[4];
  EXPECT_EQ(win::MultiByteToWideChar(1252, 0, "abc", 3, nullptr, 0), 3) << "capacity 0 measures";
  EXPECT_EQ(win::MultiByteToWideChar(1252, 0, "abc", 3, out, 2), 0) << "a short buffer fails";
  EXPECT_EQ(win::MultiByteToWideChar(1252, 0, "abc", -1, out, 4), 4) << "-1 converts the NUL too";
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(win::MultiByteToWideChar(1252, 0, "abc", 0, out, 4), 0);
  EXPECT_EQ(win::MultiByteToWideChar(54321, 0, "abc", 3, out, 4), 0);
  EXPECT_FALSE(win::IsValidCodePage(54321));
  EXPECT_TRUE(win::IsValidCodePage(866));

  bool usedDefault = false;
  // U+0416 has no place in page 1252, so it becomes '?' and the flag is raised.
  EXPECT_EQ(FromWide(1252, u"a\u0416b", &usedDefault), "a?b");
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(FromWide(win::CP_UTF8, u"\u0416"), "\xD0\x96");
  // D0 96 is a whole sequence, but FF can never start one. It turns into U+FFFD and does not fail
  // the call.
  EXPECT_EQ(ToWide(win::CP_UTF8, "\xD0\x96\xFF"), u"\u0416\uFFFD");
}

TEST(WinCodepage, AnsiAndOemAreSettings) {
  const std::uint32_t ansi = win::GetACP(), oem = win::GetOEMCP();
  // "ru" and "Russian" select the Cyrillic pair while "rus" does not, so the name is not matched
  // by its first letters alone. Names that are not recognised, the empty one included, get 1252
  // and 437.
  struct Case {
    const char* name;
    std::uint32_t ansi, oem;
  } cases[] = {{"ru", 1251, 866}, {"ru_RU.UTF-8", 1251, 866}, {"Russian", 1251, 866}, {"en_US.UTF-8", 1252, 437},
               {"", 1252, 437},   {"rus", 1252, 437},         {"C", 1252, 437}};
  for (const auto& c : cases) {
    win::CodePagePair pair = win::DefaultCodePages(c.name);
    EXPECT_EQ(pair.ansi, c.ansi) << c.name;
    EXPECT_EQ(pair.oem, c.oem) << c.name;
  }
  win::SetACP(1251);
  win::SetOEMCP(866);
  // The same two bytes are converted under both settings. C0 is U+0410 in 1251 but U+00C0 in 1252,
  // and 80 is U+0410 in 866 but U+00C7 in 437, so a setting that was ignored would show.
  EXPECT_EQ(ToWide(win::CP_ACP, "\xC0"), u"\u0410");
  EXPECT_EQ(ToWide(win::CP_OEMCP, "\x80"), u"\u0410");
  win::SetACP(1252);
  win::SetOEMCP(437);
  EXPECT_EQ(ToWide(win::CP_ACP, "\xC0"), u"\u00C0");
  EXPECT_EQ(ToWide(win::CP_OEMCP, "\x80"), u"\u00C7");
  win::SetACP(ansi);
  win::SetOEMCP(oem);
}

TEST(WinCodepage, PluggedConverterIsAskedFirst) {
  win::CodePageConverter upper{[](std::uint32_t cp, const char* s, int n, char16_t* out, int cap) -> int {
                                 // -1 means "not my page" and sends the call on to the built-in
                                 // tables, while 0 would be taken for a result.
                                 if (cp != 999) return -1;
                                 if (cap == 0) return n;
                                 // ASCII lower case lies 32 above upper case, so 'a' (97) becomes
                                 // 'A' (65). The built-in tables would never do that, which shows
                                 // who answered.
                                 for (int i = 0; i < n; ++i) out[i] = static_cast<char16_t>(s[i] - 32);
                                 return n;
                               },
                               [](std::uint32_t, const char16_t*, int, char*, int, bool*) -> int { return -1; }};
  win::SetCodePageConverter(upper);
  EXPECT_EQ(ToWide(999, "abc"), u"ABC");
  EXPECT_EQ(ToWide(1252, "abc"), u"abc") << "pages it does not know fall through";
  EXPECT_TRUE(win::IsValidCodePage(999));
  // An empty converter unplugs this one; page 999 existed only through it and is unknown again.
  win::SetCodePageConverter({});
  EXPECT_FALSE(win::IsValidCodePage(999));
}

// Every built-in code page serves the ANSI and OEM settings, double-byte
// pages included.
TEST(WinCodepage, AnsiSettingUsesTheBuiltInTables) {
  const std::uint32_t ansi = win::GetACP();
  EXPECT_TRUE(win::IsValidCodePage(932));
  EXPECT_TRUE(win::IsValidCodePage(54936));
  // 1200 stands for UTF-16 itself, which is not a byte encoding to convert from.
  EXPECT_FALSE(win::IsValidCodePage(1200));
  win::SetACP(932);
  // 82 A0 is one double-byte character. The last 82 is a lead byte with nothing after it and
  // becomes '?'.
  EXPECT_EQ(ToWide(win::CP_ACP, "a\x82\xA0\x82"), u"a\u3042?");
  bool usedDefault = true;
  EXPECT_EQ(FromWide(win::CP_ACP, u"\u3042\u4E00", &usedDefault), "\x82\xA0\x88\xEA");
  EXPECT_FALSE(usedDefault);
  // U+0416 is in page 932 as 84 47. U+1F600 is not, and since it takes two UTF-16 units it leaves
  // two question marks.
  EXPECT_EQ(FromWide(win::CP_ACP, u"\u0416\U0001F600", &usedDefault), "\x84\x47??");
  EXPECT_TRUE(usedDefault);
  win::SetACP(ansi);
}
