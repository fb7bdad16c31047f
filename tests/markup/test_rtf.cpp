// The RTF reader: hand-written documents checked item by item against the
// engine's output stream, and real documents written by other programs
// against golden dumps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "XEL_Import.h"
#include "XEL_ImportDump.h"
#include "XEL_Rtf.h"
#include "platform/win/win_codepage.h"
#include "platform/win/win_text.h"

namespace {

// The output stream of the document, one dump line per item, the leading
// control 11 left out.
std::string Convert(const std::string& rtf, std::int32_t* result = nullptr) {
  win::SetACP(1252);
  XELImport engine;
  XELRtf reader;
  if (reader.OpenMemory(rtf.data(), static_cast<std::int32_t>(rtf.size()))) return "open failed";
  const std::int32_t r = reader.Import(engine);
  if (result != nullptr) *result = r;
  reader.Close();
  std::string dump = XELDumpOutput(engine);
  const std::string head = "control 8 11\n";
  if (dump.rfind(head, 0) != 0) return "no leading control 11:\n" + dump;
  return dump.substr(head.size());
}

std::string Wide(const std::string& utf8) {
  return "wide " + std::to_string(win::Utf8ToUtf16(utf8).size()) + " \"" +
         XELDumpText(XELWideString(win::Utf8ToUtf16(utf8))) + "\"\n";
}

std::string Doc(const std::string& body) {
  return "{\\rtf1\\ansi " + body + "}";
}

TEST(RtfReader, EdgeCases) {
  struct Case {
    const char* name;
    std::string rtf;
    std::string items;
  };
  const Case cases[] = {
      {"unicode swallows its fallback byte", Doc("\\u8212\\'97"), Wide("—")},
      {"uc0 keeps the fallback", Doc("\\uc0\\u8212\\'97"), Wide("——")},
      {"a negative unicode goes through the Symbol map", Doc("\\u-3913?"), Wide("•")},
      {"a letter after the digits ends the parameter", Doc("\\u233e"), Wide("é")},
      {"the same with uc0", Doc("\\uc0\\u233e"), Wide("ée")},
      {"Symbol charset bytes are unknown", "{\\rtf1{\\fonttbl{\\f3\\fcharset2 Symbol;}}\\f3 \\'b7a}", Wide("??")},
      {"a font named Symbol maps through the table", "{\\rtf1{\\fonttbl{\\f3\\fcharset0 Symbol;}}\\f3 \\'b7a}",
       Wide("•α")},
      {"\\ul does not underline", Doc("\\ul x"), Wide("x")},
      {"\\u and \\u1 underline, \\u0 ends", Doc("\\u x\\u0 y\\u1 z"),
       "control 8 5\n" + Wide("x") + "control 8 6\n" + Wide("y") + "control 8 5\n" + Wide("z") + "control 8 6\n"},
      {"\\u9 is a tab", Doc("\\u9 ?x"), Wide("\tx")},
      {"\\b9 is unknown, \\b5 is bold", Doc("\\b9 x\\b5 y"), Wide("x") + "control 8 1\n" + Wide("y") + "control 8 2\n"},
      {"an unknown optional group is skipped", Doc("{\\*\\generator x;}y"), Wide("y")},
      {"a known optional shape group is read", Doc("{\\*\\shpinst t}"), Wide("t")},
      {"a new alignment ends a paragraph", Doc("\\qc A\\qr B\\par"), Wide("A\nB\n")},
      {"after a paragraph end it does not", Doc("\\qc A\\par\\qr B\\par"), Wide("A\nB\n")},
      {"colours are 0x00BBGGRR",
       Doc("{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\\cf1 a\\cf2 b\\cf3 c"),
       "control 12 255\n" + Wide("a") + "control 12 16711680\n" + Wide("bc")},
      {"a closing brace beyond the outermost group", Doc("a}b"), Wide("ab")},
      {"\\bin skips its full 32-bit count", Doc("a\\bin70000 " + std::string(70000, 'x') + "b"), Wide("ab")},
      {"formatting comes before the character and only on change", Doc("\\fs40\\i\\b x{\\b0 y}z\\plain w"),
       "control 8 1\ncontrol 8 3\ncontrol 11 40\n" + Wide("x") + "control 8 2\n" + Wide("y") + "control 8 1\n" +
           Wide("z") + "control 8 4\ncontrol 8 2\ncontrol 11 24\n" + Wide("w")},
      {"footnotes are inline", Doc("a{\\footnote note  }b"), Wide("a {{note}} b")},
      {"upr text is dropped except in ud", Doc("{\\upr{ansi}{\\*\\ud{uni}}}"), Wide("uni")},
      {"shape properties are never text", Doc("{\\sp{\\sn fillColor}{\\sv 0}}x"), Wide("x")},
      {"escaped characters", Doc("\\{\\}\\\\\\_\\~\\-a\\tab\\emdash"), Wide("{}\\-\u00a0a\t—")},
      {"hex pairs in a code page", Doc("\\ansicpg1251 \\'c0\\'e1"), Wide("Аб")},
      {"a hex pair with a bad digit reads 0", Doc("\\'4z"), Wide("@")},
      {"a pict is a picture item", Doc("{\\pict\\pngblip\\picw1 0a0B\r\nc}x"),
       "data 2 PNG 2 \"\" 3 0A 0B C0\n" + Wide("x")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.rtf), c.items) << c.name;
  }
}

TEST(RtfReader, OpenChecksTheSignatureAndSize) {
  XELImport engine;
  XELRtf reader;
  EXPECT_TRUE(reader.OpenMemory("{\\rtf", 4));
  EXPECT_TRUE(reader.OpenMemory("{\\RTF1", 6));
  ASSERT_FALSE(reader.OpenMemory("{\\rtf", 5));
  EXPECT_EQ(reader.Import(engine), 0);
  EXPECT_EQ(XELDumpOutput(engine), "control 8 11\n");
}

TEST(RtfReader, BinPastTheEndFailsKeepingTheText) {
  std::int32_t result = 0;
  EXPECT_EQ(Convert(Doc("ab\\bin99 xy"), &result), Wide("ab"));
  EXPECT_EQ(result, 1);
}

TEST(RtfReader, InfoGivesAuthorAndTitle) {
  XELImport engine;
  XELRtf reader;
  const std::string doc = Doc("{\\info{\\author A. Writer}{\\title Book}{\\operator x}}Text");
  ASSERT_FALSE(reader.OpenMemory(doc.data(), static_cast<std::int32_t>(doc.size())));
  reader.Import(engine);
  EXPECT_EQ(win::Utf16ToUtf8(engine.author.View()), "A. Writer");
  EXPECT_EQ(win::Utf16ToUtf8(engine.bookTitle.View()), "Book");
  const std::string none = Doc("Text");
  engine.author = XELWideString(u"old");
  ASSERT_FALSE(reader.OpenMemory(none.data(), static_cast<std::int32_t>(none.size())));
  reader.Import(engine);
  EXPECT_TRUE(engine.author.IsEmpty());
  EXPECT_TRUE(engine.bookTitle.IsEmpty());
}

TEST(RtfReader, DeepNestingAndHugePicturesAreBounded) {
  const std::int32_t depth = XELRtf::kMaxGroupDepth * 4;
  std::string deep =
      std::string(static_cast<std::size_t>(depth), '{') + "x" + std::string(static_cast<std::size_t>(depth), '}') + "y";
  EXPECT_EQ(Convert(Doc("\\b " + deep)), "control 8 1\n" + Wide("xy") + "control 8 2\n")
      << "the braces beyond the bound still balance";
  // A picture just over the bound is dropped whole; the text after it stays.
  std::string big = "{\\pict\\pngblip ";
  big.append(static_cast<std::size_t>(XELRtf::kMaxPictureBytes) * 2 + 2, 'a');
  big += "}after";
  EXPECT_EQ(Convert(Doc(big)), "data 2 PNG 2 \"\" 0 \n" + Wide("after"));
}

}  // namespace
