// The tokenizer: runs, line breaks, special characters, every input
// encoding, chunk borders, the limit and resuming, parts, pictures, and
// element mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup_test_util.h"

namespace {

using markup_test::Tokens;
using markup_test::W;

// Feeds input to a fresh import engine, tokenizes it with the code-page entry found by number, and
// compares a text dump of the token list with the expected one. Tests queue bytes, wide
// characters, controls or data items first, then call TokenizeStream, or TokenizeItems for element
// mode. The engine keeps its read position and its tokens between calls, so a second call carries
// on where the first stopped and adds to the same list. Where the dump is not enough, tests walk
// the engine's own lists.
const XELSpellCheckCodepage* Entry(XELImport& engine, std::int32_t number) {
  const XELSpellCheckCodepage* entry = engine.detector.FindCodepage(number);
  EXPECT_NE(entry, nullptr) << number;
  return entry;
}

// The length comes from the string object, not from a terminator, so inputs with embedded zero
// bytes arrive whole. The limit of 0 lets one call run to the end.
std::string TokenizeBytes(std::int32_t encoding, const std::string& bytes) {
  XELImport engine;
  engine.AppendBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(engine.TokenizeStream(Entry(engine, encoding), 0), XELImport::kTokenizeFinished);
  return Tokens(engine);
}

std::string TokenizeUnits(const std::u16string& units) {
  XELImport engine;
  engine.AppendWideChars(units.data(), static_cast<std::int32_t>(units.size()));
  engine.TokenizeStream(Entry(engine, -1), 0);
  return Tokens(engine);
}

TEST(Tokenizer, Runs) {
  struct Case {
    std::u16string text;
    std::string tokens;
  };
  // Only CR followed by LF joins into one break; LF then CR gives two. U+0007 vanishes without
  // splitting its word, while U+0085 and NUL split it and become special tokens. A "<" starts a
  // word and a ">" ends one, so "x<<y>>" leaves the first "<" and the last ">" as words of their
  // own.
  const Case cases[] = {
      {u"a<b>c", "word \"a\"\nword \"<b>\"\nword \"c\"\n"},
      {u"<a href=x>", "word \"<a\"\nspace 1\nword \"href=x>\"\n"},
      {u"a   b", "word \"a\"\nspace 3\nword \"b\"\n"},
      {u"\n a", "br\nspace 1\nword \"a\"\n"},
      {u"a\r\nb", "word \"a\"\nbr\nword \"b\"\n"},
      {u"\n\r", "br\nbr\n"},
      {u"\r\r", "br\nbr\n"},
      {u"ab\u0007cd", "word \"abcd\"\n"},
      {u"ab\u0085cd", "word \"ab\"\nspecial 133\nword \"cd\"\n"},
      {std::u16string(u"a\0b", 3), "word \"a\"\nspecial 0\nword \"b\"\n"},
      {u"a\tb", "word \"a\"\ntab\nword \"b\"\n"},
      {u"x<<y>>", "word \"x\"\nword \"<\"\nword \"<y>\"\nword \">\"\n"},
      {u"em\u2014dash\u00ADsoft", "word \"em\\u2014dash\\u00ADsoft\"\n"},  // UTF-16 chunks are taken as they are
  };
  for (const Case& c : cases) EXPECT_EQ(TokenizeUnits(c.text), c.tokens);
}

TEST(Tokenizer, LongRunsSplitAt4096) {
  XELImport engine;
  // 5000 letters are 4096 + 904, and the 4100 spaces below are 4096 + 4, so both kinds of run
  // cross the limit once.
  const std::string letters(5000, 'a');
  engine.AppendBytes(letters.data(), 5000);
  const std::string spaces(4100, ' ');
  engine.AppendBytes(spaces.data(), 4100);
  engine.TokenizeStream(Entry(engine, 1252), 0);
  std::vector<std::string> shape;
  // A word's size is the length of its text, but a run of spaces keeps its count in value, so the
  // shape reads a different member for each.
  for (XELImportItem* item = engine.firstItem; item != nullptr; item = item->next)
    shape.push_back(std::to_string(item->kind) + ":" +
                    std::to_string(item->kind == 1 ? item->text.Length() : item->value));
  EXPECT_EQ(shape, (std::vector<std::string>{"1:4096", "1:904", "2:4096", "2:4"}));
}

TEST(Tokenizer, Encodings) {
  struct Case {
    std::int32_t encoding;
    std::string bytes;
    std::string tokens;
  };
  // Characters above U+FFFF are dropped: the four-byte UTF-8 sequence, and the bytes 0 0 1 0 under
  // -4, which make 0x10000. A stray UTF-8 continuation byte becomes U+FFFD instead. Some literals
  // are split in two because a hex escape would otherwise swallow the "b" or "c" after it.
  const Case cases[] = {
      {-3, "caf\xC3\xA9", "word \"caf\\u00E9\"\n"},
      {-3,
       "a\xA9"
       "b",
       "word \"a\\uFFFFb\"\n"},
      {-3,
       "a\xF0\x9F\x98\x80"
       "b",
       "word \"ab\"\n"},
      {-3, "\xEF\xBB\xBFx\xE2\x80\x94y", "word \"x-y\"\n"},  // BOM dropped, em dash plain
      {-1, std::string("a\0b\0c", 5), "word \"ab\"\n"},      // the odd last byte is skipped
      {-2, std::string("\0a\0b", 4), "word \"ab\"\n"},
      {-4, std::string("a\0\0\0\0\0\1\0b\0\0\0", 12), "word \"ab\"\n"},
      {-5, std::string("\0\0\0a\0\0\0b", 8), "word \"ab\"\n"},
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "word \"\\u041F\\u0440\\u0438\\u0432\\u0435\\u0442\"\n"},
      {1252,
       "a\xAD"
       "b\x97"
       "c",
       "word \"ab-c\"\n"},
      {1252, "\x85", "word \"\\u2026\"\n"},
      {932, "\x82\xA0\x82\xA2", "word \"\\u3042\\u3044\"\n"},
      {-3, "\xEF\x80\xA2", "word \"\\u2200\"\n"},  // Symbol-font U+F022
  };
  for (const Case& c : cases) EXPECT_EQ(TokenizeBytes(c.encoding, c.bytes), c.tokens) << c.encoding << " " << c.bytes;
}

TEST(Tokenizer, UnknownCodePageGivesNothing) {
  XELImport engine;
  engine.AppendBytes("abc", 3);
  // Built by hand because the lookup helper would report a missing entry as a failure. An unusable
  // number still ends as finished, with the text giving no tokens.
  XELSpellCheckCodepage unknown;
  unknown.number = 99999;
  unknown.maxBytesPerChar = 1;
  EXPECT_EQ(engine.TokenizeStream(&unknown, 0), XELImport::kTokenizeFinished);
  EXPECT_EQ(Tokens(engine), "");
}

TEST(Tokenizer, CharacterSplitAcrossChunks) {
  XELImport engine;
  engine.AppendBytes("a\0b", 3);                             // "a", then the first byte of "b"
  engine.AppendBytes(std::string(4096, '\0').data(), 4096);  // the second byte, then 2047 NULs and one byte
  // The first zero completes the pair left open by the chunk before, giving one more NUL; "c" and
  // the last zero then form the final character.
  engine.AppendBytes("\0c\0", 3);
  engine.TokenizeStream(Entry(engine, -1), 0);
  std::string dump = Tokens(engine);
  // Only the first and last tokens are compared, as the NULs between them give tokens of their
  // own. "ab" in one word proves that the halves of "b" were joined across the border.
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "word \"ab\"");
  EXPECT_EQ(dump.substr(dump.rfind("word")), "word \"c\"\n");

  XELImport utf8;
  // C3 A9 is one two-byte character, cut here after its first byte.
  utf8.AppendBytes("x\xC3", 2);
  utf8.AppendBytes("\xA9y", 2);
  utf8.TokenizeStream(Entry(utf8, -3), 0);
  EXPECT_EQ(Tokens(utf8), "word \"x\\u00E9y\"\n");
}

TEST(Tokenizer, LimitAndResume) {
  XELImport engine;
  std::string text;
  // 200 times 5 characters is 1000 units, well past the limit of 256 used below.
  for (int i = 0; i < 200; ++i) text += "word ";
  engine.AppendBytes(text.data(), static_cast<std::int32_t>(text.size()));
  EXPECT_EQ(engine.TokenizeStream(Entry(engine, 1252), 256), XELImport::kTokenizeLimit);
  EXPECT_GE(engine.producedUnits, 256);
  // The limit is not cut to the exact unit: the count may pass 256, but by less than one "word "
  // of 5 units.
  EXPECT_LT(engine.producedUnits, 256 + 5);
  // The read position stays set after a limit stop; the next call starts from it.
  EXPECT_NE(engine.readItem, nullptr);
  EXPECT_EQ(engine.TokenizeStream(Entry(engine, 1252), 0), XELImport::kTokenizeFinished);
  // The two calls together give what one call gives.
  EXPECT_EQ(Tokens(engine), TokenizeBytes(1252, text));
}

TEST(Tokenizer, PartsAndControls) {
  XELImport engine;
  engine.AppendBytes("one", 3);
  engine.AppendControl(kXELCodeBoldOn);
  engine.AppendControlItem(kXELItemFontSize, 24);
  engine.AppendControlItem(kXELItemEndOfPart, 0);
  engine.AppendControlItem(kXELItemFileStart, 0, W("b.html"));
  engine.AppendBytes("two", 3);
  engine.AppendControlItem(kXELItemEndOfPart, 0);
  const XELSpellCheckCodepage* entry = Entry(engine, 1252);
  // The first end of part stops the call because more items follow it. The end token itself is
  // already in the list.
  EXPECT_EQ(engine.TokenizeStream(entry, 0), XELImport::kTokenizePart);
  EXPECT_EQ(Tokens(engine), "word \"one\"\ncontrol 1\nfont 24\nend\n");
  // Discarding drops input that was already read, not the tokens made from it: the last dump of
  // this test still begins with "one".
  engine.DiscardConsumed();
  EXPECT_EQ(XELDumpOutput(engine).substr(0, 10), "control 16");
  // The last item is an end of part: the stream is finished, not another part.
  EXPECT_EQ(engine.TokenizeStream(entry, 0), XELImport::kTokenizeFinished);
  EXPECT_EQ(engine.readItem, nullptr);
  EXPECT_EQ(Tokens(engine), "word \"one\"\ncontrol 1\nfont 24\nend\nfile \"b.html\"\nword \"two\"\nend\n");
}

// A control item of a kind with a side record carries a value the token
// cannot keep (its value names the record): the token starts without one,
// and deleting it touches no record.
TEST(Tokenizer, ControlItemsOfLinkKindsStartWithoutSideRecord) {
  for (const std::uint8_t kind : {kXELItemLineMarker, kXELItemOpenElement, kXELItemStyleSave, kXELItemPicture,
                                  kXELItemAnchor, kXELItemFileStart}) {
    XELImport engine;
    // 0x12345 names no record here, so following it as a link would reach something that does not
    // exist.
    engine.AppendControlItem(kind, 0x12345, W("x.html"));
    engine.TokenizeStream(Entry(engine, 1252), 0);
    ASSERT_NE(engine.firstItem, nullptr) << int(kind);
    EXPECT_EQ(engine.firstItem->kind, kind);
    EXPECT_EQ(engine.firstItem->Link(), nullptr) << int(kind);
    EXPECT_EQ(engine.itemLinks.Live(), 0);
    // Clearing deletes the token, the step that would go wrong if the item's value had been kept
    // as a link.
    engine.Clear();
    EXPECT_EQ(engine.firstLine, nullptr);
  }
}

TEST(Tokenizer, DataItemsRegisterPictures) {
  XELImport engine;
  // Registering stores the picture without a token; placing is what puts one into the text. So the
  // four calls give two tokens.
  engine.AppendData(1, kXELBinDataRegister, W("a.jpg"), "JPEG1", 5);
  // Names match without regard to case, and the token shows the name registered first, "a.jpg".
  engine.AppendData(1, kXELBinDataPlace, W("A.JPG"), "JPEG2", 5);  // same picture: data kept
  // With neither flag set the item leaves no picture and no token.
  engine.AppendData(2, 0, W("ignored.png"), "PNG", 3);
  // A picture without data is still registered, with size 0, and placed.
  engine.AppendData(3, kXELBinDataPlace, W("b.gif"), nullptr, 0);
  engine.TokenizeStream(Entry(engine, 1252), 0);
  EXPECT_EQ(Tokens(engine), "picture \"a.jpg\"\npicture \"b.gif\"\n");
  ASSERT_NE(engine.firstImage, nullptr);
  // The stored bytes are compared by explicit length, as picture data has no terminator to rely
  // on.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(engine.firstImage->data), 5), "JPEG1");
  EXPECT_EQ(engine.firstImage->kind, 1);
  EXPECT_EQ(engine.lastImage->kind, 3);
  EXPECT_EQ(engine.lastImage->size, 0);
  EXPECT_EQ(engine.FindImage(W("ignored.png"), 0), nullptr);
}

TEST(Tokenizer, ElementMode) {
  XELImport engine;
  // The 18 bytes are 14 of markup, a tab, 0x85, CR and LF. Under 1252 the byte 0x85 is an
  // ellipsis, so it comes out as a word, not as a special character.
  engine.AppendBytes("<item id=\"x\"/>\t\x85\r\n", 18);
  engine.AppendControl(1);  // skipped in element mode
  engine.AppendWideString(W("  z"));
  engine.AppendItem(kXELItemWord);  // cleared first
  engine.TokenizeItems(Entry(engine, 1252));
  EXPECT_EQ(engine.firstItem, nullptr);
  std::vector<std::string> elements;
  for (XELImportOEB* element = engine.firstElement; element != nullptr; element = element->next)
    elements.push_back(std::to_string(element->kind) + ":" + XELDumpText(element->text) + ":" +
                       std::to_string(element->value));
  // Kinds are 1 for a word, 2 for spaces with their count in value, 3 for a line break and 4 for a
  // tab. The backslashes before the quotes come from the dump's escaping.
  EXPECT_EQ(elements, (std::vector<std::string>{"1:<item:0", "2::1", "1:id=\\\"x\\\"/>:0", "4::0", "1:\\u2026:0",
                                                "3::0", "2::2", "1:z:0"}));
  // Element mode is switched off again by the time the call returns.
  EXPECT_EQ(engine.elementMode, 0);
}

}  // namespace
