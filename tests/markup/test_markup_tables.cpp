// The markup engine's lookup tables: entities, charset names, language
// codes, the Symbol-font map, entity decoding of metadata texts, and the
// generator that makes the tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "XELCodepageTable.h"
#include "XEL_MarkupTables.h"

namespace {

// Widens each byte to one UTF-16 unit without decoding UTF-8, so it suits the ASCII names used
// here. The cast to unsigned char keeps a byte from 0x80 up at 0x80 to 0xFF; a signed char would
// be sign-extended to 0xFF80 and above.
std::u16string U16(const char* text) {
  std::u16string out;
  for (const char* p = text; *p != 0; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

// Lets a failed look-up be compared and printed like a found name. Building a std::string from a
// null pointer is undefined.
std::string Name(const char* name) {
  return name == nullptr ? std::string("(none)") : std::string(name);
}

TEST(MarkupTables, CountsAndOrderOfTheBuiltInTables) {
  const auto entities = XELEntityTable();
  // An assertion that stops the test, because the indexing and back() below need a filled table.
  ASSERT_EQ(entities.size(), 252u);
  const char* first[] = {"quot", "amp", "lt", "gt", "nbsp"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(entities[i].name, first[i]);
  EXPECT_STREQ(entities.back().name, "diams");
  EXPECT_EQ(entities.back().code, 0x2666);
  // One more than the highest code, 0x2666, so an index by code has a last slot for "diams". The
  // loop below checks that no entry lies above that code.
  EXPECT_EQ(XELHTML_Check_Entities::codeIndexSize, 0x2667);
  for (const auto& e : entities) EXPECT_LE(e.code, entities.back().code) << e.name;

  EXPECT_EQ(XELCharsetTable().size(), 533u);

  const auto codes = XELLangCodeTable();
  ASSERT_EQ(codes.size(), 689u);
  int two = 0, three = 0, other = 0;
  for (const auto& c : codes) {
    // The three counts add up to the table size: 184 + 504 + 1 = 689.
    const std::size_t n = std::strlen(c.code);
    (n == 2 ? two : n == 3 ? three : other)++;
  }
  EXPECT_EQ(two, 184);
  EXPECT_EQ(three, 504);
  EXPECT_EQ(other, 1);  // "QAA-QTZ"
}

// Every entity is found by its name and named by its code point: the sorted
// name list, its capital copies and the reverse index agree with the table.
TEST(MarkupTables, EveryEntityRoundTrips) {
  // Passes only while names and codes pair one to one: if two names shared a code, the reverse
  // look-up could return just one of them and the other would fail.
  for (const auto& e : XELEntityTable()) {
    EXPECT_EQ(XELEntityCodeOfName(U16(e.name)), e.code) << e.name;
    EXPECT_EQ(Name(XELEntityNameOfCode(e.code)), e.name);
  }
}

// Zero means not found. "AMP" is found as the capital copy of "amp", but the mixed "Amp" is not. A
// copy keeps the code of the small name: "EACUTE" gives 0xE9, while "Eacute" is an entity of its
// own with 0xC9. A known name followed by anything else, as in "ampx" or "amp ", does not match.
TEST(MarkupTables, EntityNamesMatchExactlyWithCapitalCopiesOfSmallNames) {
  XELHTML_Check_Entities set;
  struct Case {
    const char* name;
    std::int32_t code;
  } cases[] = {
      {"amp", 0x26},    {"AMP", 0x26},    {"Amp", 0},       {"NBSP", 0xA0},   {"eacute", 0xE9},
      {"EACUTE", 0xE9}, {"Eacute", 0xC9}, {"Alpha", 0x391}, {"ALPHA", 0x3B1}, {"thetasym", 0x3D1},
      {"euro", 0x20AC}, {"ampx", 0},      {"", 0},          {"thetasymx", 0}, {"amp ", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set.CodeOfName(XELWideString(U16(c.name))), c.code) << c.name;
  }
}

TEST(MarkupTables, EntityNameOfCode) {
  XELHTML_Check_Entities set;
  // 0x41 lies inside the index but has no entity, 0x2667 is the first code past its end, and
  // 0xFFFFFFFF would pass an upper bound check made on a signed value, where it is -1.
  struct Case {
    std::uint32_t code;
    const char* name;
  } cases[] = {
      {0xA0, "nbsp"},  {0x22, "quot"},    {0x3C, "lt"},           {0x2666, "diams"}, {0x0152, "OElig"},
      {0x41, nullptr}, {0x2667, nullptr}, {0xFFFFFFFFu, nullptr}, {0, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(Name(set.NameOfCode(c.code)), Name(c.name)) << std::hex << c.code;
}

TEST(MarkupTables, CharsetNamesGiveCodePages) {
  XELHTML_Check_Charset set;
  // Case is ignored, blanks are not: "windows-1251 " gives 0, while "cp1256 " with its trailing
  // blank must give 1256. Trimming the input before the look-up would break the first of these.
  struct Case {
    const char* name;
    std::int32_t page;
  } cases[] = {
      {"Windows-1251", 1251}, {"WINDOWS-1251", 1251}, {"windows-1251", 1251},
      {"cp500", 500},         {"utf-8", 65001},       {"UTF8", 65001},
      {"koi8-u", 21866},      {"koi8-r", 20866},      {"latin1", 28591},
      {"iso-8859-1", 28591},  {"cp866", 866},         {"x-mac-cyrillic", 10007},
      {"Shift_JIS", 932},     {"gb2312", 936},        {"big5", 950},
      {"euc-kr", 51949},      {"us-ascii", 20127},    {"utf-16", 1200},
      {"UTF-16BE", 1201},     {"UTF-32", 12000},      {"iso-8859-15", 28605},
      {"windows-1252", 1252}, {"ibm866", 866},        {"cp1256 ", 1256},
      {"windows-1251 ", 0},   {" windows-1251", 0},   {"", 0},
      {"no-such-charset", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(set.CodePageOfName(XELWideString(U16(c.name))), c.page) << c.name;
  // A name longer than any in the table cannot match.
  EXPECT_EQ(XELCharsetCodePageOfName(std::u16string(200, u'A')), 0);
}

// The names documents commonly declare lead to pages the converter carries
// (or to the Unicode forms, which the engine decodes itself).
TEST(MarkupTables, CommonCharsetsHaveBuiltInCodePages) {
  const char* names[] = {"windows-1250", "windows-1251",   "windows-1252", "windows-1253", "windows-1254",
                         "windows-1255", "windows-1256",   "windows-1257", "koi8-r",       "koi8-u",
                         "iso-8859-1",   "iso-8859-2",     "iso-8859-5",   "iso-8859-15",  "cp866",
                         "ibm437",       "x-mac-cyrillic", "macintosh",    "shift_jis",    "euc-jp",
                         "gb2312",       "GB18030",        "big5",         "euc-kr",       "us-ascii"};
  for (const char* name : names) {
    const std::int32_t page = XELCharsetCodePageOfName(U16(name));
    // Stops the whole test at the first unknown name, so the converter is not asked for page 0. A
    // known name whose page is missing only fails its own check, and the loop goes on.
    ASSERT_NE(page, 0) << name;
    EXPECT_NE(XELCodepageFind(page), nullptr) << name << " -> " << page;
  }
}

TEST(MarkupTables, LanguageCodesGiveEnglishNames) {
  XELHTML_Check_LangCode set;
  // Case is ignored and an unknown code gives an empty name. In a text of more than three units
  // the parts around "/" are tried in order: "ru/en" takes the first, "xx/en" falls back to the
  // second and "/deu" skips the empty one. A hyphen does not separate parts, so "en-US" finds
  // nothing, while "qaa-qtz" matches as a whole.
  struct Case {
    const char* code;
    const char* name;
  } cases[] = {
      {"RUS", "Russian"},
      {"ru", "Russian"},
      {"rus", "Russian"},
      {"ru/en", "Russian"},
      {"xx/en", "English"},
      {"/deu", "German"},
      {"en", "English"},
      {"eng", "English"},
      {"de", "German"},
      {"ger", "German"},
      {"deu", "German"},
      {"fr", "French"},
      {"fre", "French"},
      {"fra", "French"},
      {"uk", "Ukrainian"},
      {"be", "Belarusian"},
      {"bel", "Belarusian"},
      {"el", "Greek, Modern (1453-)"},
      {"gre", "Greek, Modern (1453-)"},
      {"ell", "Greek, Modern (1453-)"},
      {"nb", "Norwegian Bokmal"},
      {"mis", "Uncoded languages"},
      {"mul", "Multiple languages"},
      {"und", "Undetermined"},
      {"zxx", "No linguistic content"},
      {"zbl", "Bliss"},
      {"zza", "Zazaki"},
      {"ady", "Adyghe"},
      {"qaa-qtz", "Reserved for local use"},
      {"xx", ""},
      {"en-US", ""},
      {"mo", ""},
      {"mol", ""},
      {"", ""},
      {"ru/", ""},  // three units or fewer: looked up whole
      {"////", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XELWideString::ToAnsiString(set.NameOfCode(XELWideString(U16(c.code)))), c.name) << c.code;
  }
  // Names are plain ASCII: the dictionaries are named with them.
  for (const auto& c : XELLangCodeTable()) {
    // Where char is signed, a byte above 0x7F would be negative and pass the comparison without
    // the cast.
    for (const char* p = c.englishName; *p != 0; ++p) ASSERT_LT(static_cast<unsigned char>(*p), 128) << c.code;
  }
}

TEST(MarkupTables, SymbolFontMap) {
  // 0xF01F and 0xF100 lie just outside the mapped range and come back unchanged, as do units
  // inside it that have no mapping, such as 0xF07F. A plain 0x0041 stays as it is, though 0xF041
  // becomes 0x0391.
  struct Case {
    char16_t in, out;
  } cases[] = {
      {0xF020, 0x0020}, {0xF022, 0x2200}, {0xF041, 0x0391}, {0xF060, 0xF8E5}, {0xF07F, 0xF07F}, {0xF080, 0xF080},
      {0xF09F, 0xF09F}, {0xF0A0, 0x20AC}, {0xF0B7, 0x2022}, {0xF0E5, 0x2211}, {0xF0F0, 0xF0F0}, {0xF0F1, 0x232A},
      {0xF0FE, 0xF8FE}, {0xF0FF, 0xF0FF}, {0xF01F, 0xF01F}, {0xF100, 0xF100}, {0x0041, 0x0041},
  };
  for (const auto& c : cases) EXPECT_EQ(XELSymbolFontToUnicode(c.in), c.out) << std::hex << int(c.in);
}

// Metadata texts are decoded once: what a reference decodes to is never
// read as a reference again, and what is no reference stays as it stands.
TEST(MarkupTables, DecodeReplacesReferencesOnce) {
  XELHTML_Check_Entities set;
  // Codes below 32 are dropped, so "&#31;" vanishes and "&#32;" is a blank. Zero and surrogates
  // become U+FFFD, and codes from 65536 up become two units. A reference at the very end needs no
  // semicolon, as in "&gt". A bare "&" does not reach for a later semicolon, so "Tom & Jerry; Bob"
  // is unchanged.
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"a &amp; b", u"a & b"},
      {u"&#65;", u"A"},
      {u"&#x41;", u"A"},
      {u"&#9;", u""},
      {u"x&#31;y&#32;z", u"xy z"},
      {u"Tom &amp; Jerry; Bob", u"Tom & Jerry; Bob"},
      {u"Tom & Jerry; Bob", u"Tom & Jerry; Bob"},
      {u"AT&T", u"AT&T"},
      {u"&amp;lt;", u"&lt;"},
      {u"&nosuch; &Amp;", u"&nosuch; &Amp;"},
      {u"&#0;", u"\uFFFD"},
      {u"&#xD800;", u"\uFFFD"},
      {u"&#65536;", u"\U00010000"},
      {u"&#128512;", u"\U0001F600"},
      {u"100%41", u"100%41"},
      {u"&#-5;", u"&#-5;"},
      {u"&eacute;t&eacute;", u"\u00E9t\u00E9"},
      {u"end&", u"end&"},
      {u"&lt;b&gt", u"<b>"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    const XELWideString out = set.Decode(XELWideString(c.in));
    EXPECT_TRUE(out.View() == c.out) << XELWideString::ToAnsiString(XELWideString(c.in));
  }
}

// The generator run on the Debian data present reproduces the committed
// tables byte for byte.
TEST(MarkupTables, GeneratorReproducesCommittedTables) {
  namespace fs = std::filesystem;
  const fs::path source = XEL_SOURCE_DIR;
  const fs::path script = source / "tools/gen_markup_tables/gen_markup_tables.py";
  const fs::path committed = source / "src/markup/generated/XEL_MarkupTables.inc";
  // Either package will do; HTMLlat1.ent alone is looked for as the sign that one is installed.
  const bool entities = fs::exists("/usr/share/sgml/html/entities/HTMLlat1.ent") ||
                        fs::exists("/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-html401-19991224/HTMLlat1.ent");
  if (!entities || !fs::exists("/usr/share/iso-codes/json/iso_639-2.json")) {
    GTEST_SKIP() << "the Debian packages sgml-data (or w3c-sgml-lib) and iso-codes are not installed";
  }
  // Runs an empty program; a shell that cannot find python3 returns a nonzero status, and the test
  // is skipped instead of failing.
  if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";

  // The quotes keep a path with blanks as one argument. Only standard output comes through the
  // pipe, so error messages do not mix with the tables.
  const std::string command = "python3 '" + script.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string generated;
  char buffer[65536];
  // Reads until the generator closes its output; closing the pipe earlier could end it in the
  // middle of a write.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) generated.append(buffer, n);
  const int status = pclose(pipe);
  // Checked before the comparison, so that a generator that broke off is not reported as a
  // difference in the tables.
  ASSERT_EQ(status, 0) << "the generator failed";

  std::ifstream file(committed, std::ios::binary);
  // A file that did not open would otherwise read as empty and look like changed output.
  ASSERT_TRUE(file) << committed;
  std::ostringstream stored;
  stored << file.rdbuf();
  // Compared as a plain truth value, so a mismatch does not print both tables in full.
  EXPECT_TRUE(generated == stored.str()) << "rerun the generator: its output differs from " << committed;
}

}  // namespace
