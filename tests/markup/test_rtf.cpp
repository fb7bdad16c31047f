// The RTF reader: hand-written documents checked item by item against the
// engine's output stream, and real documents written by other programs
// against golden dumps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
  // OpenMemory returns true on failure. The text returned here equals no expected dump, so the
  // caller's comparison fails and shows it.
  if (reader.OpenMemory(rtf.data(), static_cast<std::int32_t>(rtf.size()))) return "open failed";
  const std::int32_t r = reader.Import(engine);
  if (result != nullptr) *result = r;
  reader.Close();
  // The output items belong to the engine, so they can be dumped after the reader is closed.
  std::string dump = XELDumpOutput(engine);
  const std::string head = "control 8 11\n";
  if (dump.rfind(head, 0) != 0) return "no leading control 11:\n" + dump;
  return dump.substr(head.size());
}

// The count is in UTF-16 units, not bytes: an em dash takes three bytes of UTF-8 but gives "wide
// 1".
std::string Wide(const std::string& utf8) {
  return "wide " + std::to_string(win::Utf8ToUtf16(utf8).size()) + " \"" +
         XELDumpText(XELWideString(win::Utf8ToUtf16(utf8))) + "\"\n";
}

// The space ends the control word \ansi, so a body may start with plain letters without becoming
// part of it.
std::string Doc(const std::string& body) {
  return "{\\rtf1\\ansi " + body + "}";
}

// In the expected items control 8 switches a style (1 and 2 bold on and off, 3 and 4 italic, 5 and
// 6 underline), control 11 sets the font size and control 12 the colour. A style still on at the
// end of the document is closed there, so bold text ends with 8 2 even without \b0.
TEST(RtfReader, EdgeCases) {
  struct Case {
    const char* name;
    // The whole document, not just a body: rows that need a font table right after the header are
    // written out without Doc.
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
      {"plain returns to the default colour", Doc("{\\colortbl;\\red255\\green0\\blue0;}\\cf1 a\\plain b"),
       "control 12 255\n" + Wide("a") + "control 11 24\ncontrol 12 4294967295\n" + Wide("b")},
      {"a closing brace beyond the outermost group", Doc("a}b"), Wide("ab")},
      {"\\bin skips its full 32-bit count", Doc("a\\bin70000 " + std::string(70000, 'x') + "b"), Wide("ab")},
      {"formatting comes before the character and only on change", Doc("\\fs40\\i\\b x{\\b0 y}z\\plain w"),
       "control 8 1\ncontrol 8 3\ncontrol 11 40\n" + Wide("x") + "control 8 2\n" + Wide("y") + "control 8 1\n" +
           Wide("z") + "control 8 4\ncontrol 8 2\ncontrol 11 24\n" + Wide("w")},
      {"footnotes are inline", Doc("a{\\footnote note  }b"), Wide("a {{note}} b")},
      {"an optional footnote with unknown words in it", Doc("a{\\*\\footnote\\chftn\\pard note}b"),
       Wide("a {{note}} b")},
      {"an unknown word after a known optional one", Doc("{\\*\\shpinst\\shpunknown t}"), Wide("t")},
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
  // The size given counts, not the terminator: with 4 only "{\rt" is seen, one byte short of the
  // signature.
  EXPECT_TRUE(reader.OpenMemory("{\\rtf", 4));
  EXPECT_TRUE(reader.OpenMemory("{\\RTF1", 6));
  ASSERT_FALSE(reader.OpenMemory("{\\rtf", 5));
  // The bare signature is a valid empty document: the import returns 0 and leaves just the leading
  // control.
  EXPECT_EQ(reader.Import(engine), 0);
  EXPECT_EQ(XELDumpOutput(engine), "control 8 11\n");
}

TEST(RtfReader, BinPastTheEndFailsKeepingTheText) {
  std::int32_t result = 0;
  // Only "xy}" is left after the count of 99. None of it becomes text, but the "ab" gathered
  // before must still reach the output.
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
  // Author and title now both hold old values, the title still "Book" from the first import; a
  // document without an info group must empty them.
  engine.author = XELWideString(u"old");
  ASSERT_FALSE(reader.OpenMemory(none.data(), static_cast<std::int32_t>(none.size())));
  reader.Import(engine);
  EXPECT_TRUE(engine.author.IsEmpty());
  EXPECT_TRUE(engine.bookTitle.IsEmpty());
}

TEST(RtfReader, DeepNestingAndHugePicturesAreBounded) {
  const std::int32_t depth = XELRtf::kMaxGroupDepth * 4;
  // The "x" sits in the innermost group and the "y" after the last closing brace. Bold is set
  // outside them all, so a brace lost on the way would close the document's group too early and
  // could end the bold before "y".
  std::string deep =
      std::string(static_cast<std::size_t>(depth), '{') + "x" + std::string(static_cast<std::size_t>(depth), '}') + "y";
  EXPECT_EQ(Convert(Doc("\\b " + deep)), "control 8 1\n" + Wide("xy") + "control 8 2\n")
      << "the braces beyond the bound still balance";
  // A picture just over the bound is dropped whole; the text after it stays.
  std::string big = "{\\pict\\pngblip ";
  // Two hex digits make a byte, so the extra 2 is exactly one byte over the bound. The cast comes
  // first so that the doubling is done in size_t.
  big.append(static_cast<std::size_t>(XELRtf::kMaxPictureBytes) * 2 + 2, 'a');
  big += "}after";
  // The picture item itself remains, with a length of 0.
  EXPECT_EQ(Convert(Doc(big)), "data 2 PNG 2 \"\" 0 \n" + Wide("after"));
}

// Every item of the output stream, texts in full (the developer dump cuts
// long ones), pictures by kind, size and a checksum of their bytes.
std::string FullDump(const XELImport& engine) {
  std::string out = "author \"" + XELDumpText(engine.author) + "\"\ntitle \"" + XELDumpText(engine.bookTitle) + "\"\n";
  for (const XELImportBin* item = engine.firstOutput; item != nullptr; item = item->next) {
    if (item->kind == kXELBinWide) {
      out += "wide \"" +
             XELDumpText(XELWideString(std::u16string_view(item->Units(), static_cast<std::size_t>(item->used)))) +
             "\"\n";
    } else if (item->kind == kXELBinControl) {
      out += "control " + std::to_string(item->subCode) + " " + std::to_string(item->value) + "\n";
    } else if (item->kind == kXELBinData) {
      // Unsigned, so the sum may wrap around. It depends on the order: bytes 1, 2 give 33 and
      // bytes 2, 1 give 63.
      std::uint32_t sum = 0;
      for (std::int32_t i = 0; i < item->used; ++i) sum = sum * 31 + item->buffer[i];
      out += "data " + std::to_string(item->subCode) + " " + std::to_string(item->value) + " " +
             std::to_string(item->used) + " " + std::to_string(sum) + "\n";
    } else {
      // An item of another kind still gets its line, so a change in number or order shows in the
      // dump.
      out += "kind " + std::to_string(item->kind) + "\n";
    }
  }
  return out;
}

// Real documents written by other programs, read from their files, against
// golden dumps of the output stream (XEL_UPDATE_GOLDEN=1 rewrites them).
TEST(RtfReader, RealDocumentsMatchTheirGoldenDumps) {
  const std::string folder = std::string(XEL_TEST_DATA) + "/fixtures/rtf/";
  for (const char* name : {"story.pandoc.rtf", "story.libreoffice.rtf", "russian.pandoc.rtf", "russian.libreoffice.rtf",
                           "picture.libreoffice.rtf"}) {
    // Code page, engine and reader are set up anew for each document, so none depends on the one
    // before.
    win::SetACP(1252);
    XELImport engine;
    XELRtf reader;
    ASSERT_FALSE(reader.OpenFile(XELWideString(win::Utf8ToUtf16(folder + name)))) << name;
    EXPECT_EQ(reader.Import(engine), 0) << name;
    reader.Close();
    const std::string actual = FullDump(engine);
    const std::string golden = folder + name + ".items";
    // Written before the golden file is read back, so an update run compares the dump with itself.
    // Without the variable a missing golden file reads as empty and the comparison fails.
    if (const char* update = std::getenv("XEL_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1")
      std::ofstream(golden, std::ios::binary) << actual;
    std::ifstream in(golden, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << name;
    // The dump holds just a checksum of the picture, so its bytes are compared here in full.
    if (std::string(name) == "picture.libreoffice.rtf") {
      // The PNG comes out byte for byte as the picture that went in.
      std::ifstream png(folder + "red.png", std::ios::binary);
      // The extra parentheses around the first iterator keep this from being parsed as a function
      // declaration.
      const std::string original((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
      const XELImportBin* item = engine.firstOutput;
      while (item != nullptr && !(item->kind == kXELBinData && item->subCode == 2)) item = item->next;
      // Must stop the test here, as the item is dereferenced next.
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(item->buffer), static_cast<std::size_t>(item->used)),
                original);
    }
  }
}

TEST(RtfReader, OpenFileRefusesWhatIsNoRtf) {
  // A writable array, because mkdtemp replaces the X's in place with the name it made.
  char folder[] = "/tmp/xel-rtf-open-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string base = folder;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before the reader opens the path.
    std::ofstream(base + "/" + name, std::ios::binary) << bytes;
    return XELWideString(win::Utf8ToUtf16(base + "/" + name));
  };
  XELRtf reader;
  EXPECT_TRUE(reader.OpenFile(write("short.rtf", "{\\rt")));
  EXPECT_TRUE(reader.OpenFile(write("text.rtf", "plain text, not RTF")));
  EXPECT_TRUE(reader.OpenFile(XELWideString(win::Utf8ToUtf16(base + "/missing.rtf"))));
  // Five bytes are enough for a file too; the version digit is not asked for.
  EXPECT_FALSE(reader.OpenFile(write("five.rtf", "{\\rtf")));
  // Closes the file that did open before it is removed.
  reader.Close();
  std::remove((base + "/short.rtf").c_str());
  std::remove((base + "/text.rtf").c_str());
  std::remove((base + "/five.rtf").c_str());
  // rmdir removes only an empty directory, so the three files written must go first; missing.rtf
  // was never created.
  rmdir(folder);
}

}  // namespace
